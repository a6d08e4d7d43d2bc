# Run with cmake -P. MODE=host: installs the build in BUILD_DIR into WORK_DIR/prefix, configures
# and builds examples/minimal_host against it in WORK_DIR/build (warnings as errors, as the
# engine's own code) and runs both of its hosts in
# WORK_DIR/run.
# MODE=window: installs the same way, builds examples/window_host with the compiler flags that
# pkg-config gives for the installed zelengine.pc, and runs it on a virtual X server of its own
# (tools/with_xvfb.sh): its frames must reach its X11 window, resized too, and a present after
# the window is destroyed must leave the renderer whole.
# MODE=headers: copies Interface/ alone into WORK_DIR/include and compiles a translation unit per
# header against that folder only, so a header that needs a neighbour it does not include, or
# anything from Engine/ or Platform/, fails.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "headers")
  file(COPY ${SOURCE_DIR}/Interface DESTINATION ${WORK_DIR}/include)
  file(GLOB headers RELATIVE ${WORK_DIR}/include ${WORK_DIR}/include/Interface/*.h)
  if(NOT headers)
    message(FATAL_ERROR "no public headers found")
  endif()
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} name)
    file(WRITE ${WORK_DIR}/${name}.cpp "#include \"${header}\"\n")
    run(${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I ${WORK_DIR}/include
        ${WORK_DIR}/${name}.cpp)
  endforeach()
  list(LENGTH headers count)
  message(STATUS "${count} public headers compile alone")
elseif(MODE STREQUAL "host")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  foreach(file lib/cmake/ZelEngine/ZelEngineConfig.cmake include/ZelEngine/Interface/IRender.h)
    if(NOT EXISTS ${WORK_DIR}/prefix/${file})
      message(FATAL_ERROR "the install lacks ${file}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/minimal_host -B ${WORK_DIR}/build -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_CXX_COMPILER=${CXX}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -Wall -Wextra -Werror" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  # Both hosts: the one that loads the library with dlopen and the one linked against it.
  foreach(host minimal_host linked_host)
    file(MAKE_DIRECTORY ${WORK_DIR}/run/${host})
    execute_process(COMMAND ${WORK_DIR}/build/${host} WORKING_DIRECTORY ${WORK_DIR}/run/${host}
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${host} exited with ${result}\n${out}\n${err}")
    endif()
    if(NOT out MATCHES "renderer deleted")
      message(FATAL_ERROR "${host} did not finish: ${out}")
    endif()
    message(STATUS "${host}: ${out}")
  endforeach()
elseif(MODE STREQUAL "window")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  set(pc ${WORK_DIR}/prefix/lib/pkgconfig)
  foreach(file lib/pkgconfig/zelengine.pc share/ZelEngine/data/Materials)
    if(NOT EXISTS ${WORK_DIR}/prefix/${file})
      message(FATAL_ERROR "the install lacks ${file}")
    endif()
  endforeach()
  if(EXISTS ${BUILD_DIR}/docs/html/index.html AND
     NOT EXISTS ${WORK_DIR}/prefix/share/doc/ZelEngine/api/index.html)
    message(FATAL_ERROR "the API reference was built but not installed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc}
      pkg-config --cflags --libs zelengine xcb
    RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know zelengine: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc}
      pkg-config --variable=datadir zelengine
    OUTPUT_VARIABLE data OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  file(MAKE_DIRECTORY ${WORK_DIR}/run)
  run(${CXX} -std=c++20 -Wall -Wextra -Werror ${extra}
      ${SOURCE_DIR}/examples/window_host/WindowHost.cpp ${flags} -o ${WORK_DIR}/window_host)
  execute_process(COMMAND ${SOURCE_DIR}/tools/with_xvfb.sh ${WORK_DIR}/window_host
      --engine-data ${data}
    WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE result OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "the resized window shows the frame: ok" OR
     NOT out MATCHES "renderer deleted")
    message(FATAL_ERROR "window_host exited with ${result}\n${out}\n${err}")
  endif()
  file(GLOB logs ${WORK_DIR}/run/window_host_tree/bin/EngineLog/Engine_*.log)
  list(GET logs 0 log)
  file(READ "${log}" log)
  if(NOT log MATCHES "The host's window no longer receives frames: the window is gone")
    message(FATAL_ERROR "the failed present was not logged:\n${log}")
  endif()
  message(STATUS "window_host: ${out}")
else()
  message(FATAL_ERROR "MODE must be host, window or headers")
endif()

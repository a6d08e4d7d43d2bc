# zel_add_sources(<target> <folder>): adds every .cpp of a source folder (not its subfolders) to a
# target. Folders keep their own CMakeLists.txt so each area owns its build rules.
function(zel_add_sources target)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    target_sources(${target} PRIVATE ${_srcs})
  endif()
endfunction()

# zel_discover_suites(<program> <labels...>): registers one CTest test per test suite of a
# GoogleTest program, "<program>.<Suite>", each carrying the labels. The suites are listed when
# CTest runs (cmake/ZelSuitesList.cmake), so a build adds and drops them without a new configure.
# The time limit is the suite's: CTest's --timeout applies only to tests without one.
function(zel_discover_suites program)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites_include.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"set(ZEL_PROGRAM [==[$<TARGET_FILE:${program}>]==])
set(ZEL_NAME [==[${program}]==])
set(ZEL_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZEL_LABELS [==[${ARGN}]==])
set(ZEL_TIMEOUT 1500)
set(ZEL_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/ZelSuitesList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# zel_test_program_options(<target>): a test program's own code is compiled without optimisation
# in every build: the engine it drives keeps the build's level, and the tests' many large files
# compile several times faster. In the sanitizer build the test code
# keeps AddressSanitizer (a test that reads what the engine has freed is caught) but not the
# undefined-behaviour checks, which the engine's own code keeps: they cost the test files a third
# of their compile time and judge only the tests' arithmetic. The precompiled test framework
# header takes the same options (a header precompiled with other ones does not load).
function(zel_test_program_options target)
  target_compile_options(${target} PRIVATE -O0)
  if(ZEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# zel_add_test(<name> [SUITES_APART] LABEL <labels...> SOURCES <files...> [LIBS <libs...>]
#              [DEFINES <defs...>])
# One GoogleTest executable registered with CTest, carrying the labels (its folder's, and "host"
# for a program that drives the library through the render interface): one CTest test that runs
# the whole program, or with SUITES_APART one a suite (zel_discover_suites), for a program whose
# suites take minutes between them, so that they spread over the cores (each process pays the
# sanitizers' start and the engine's globals once: a few tenths of a second). The test
# framework's headers come precompiled (tests/CMakeLists.txt); a program with definitions of its
# own (DEFINES) cannot share that header and precompiles its own.
function(zel_add_test name)
  cmake_parse_arguments(T "SUITES_APART" "" "LABEL;SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zel_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  else()
    target_precompile_headers(${name} REUSE_FROM zel_test_pch)
  endif()
  zel_test_program_options(${name})
  # A test program's files share its fixture headers: compiled in batches of a few, the headers
  # and the test framework's templates are compiled once a batch instead of once a file.
  if(ZEL_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(T_SUITES_APART)
    zel_discover_suites(${name} ${T_LABEL})
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 1500)
  endif()
  foreach(label IN LISTS T_LABEL)
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
endfunction()

# zel_add_layer(<target> FOLDERS <folders under Engine/...> [LINKS <libraries...>]): one layer of
# the engine, an object library of the sources its folders add (zel_add_sources). It exposes only
# its own folders, through an include root of its own in the build tree that links to them, and
# links the layers below it (LINKS): an include of a folder of a higher layer finds no file and
# fails to compile, naming the header.
function(zel_add_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;LINKS" ${ARGN})
  add_library(${target} OBJECT)
  set(_root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS L_FOLDERS)
    get_filename_component(_parent ${_root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/Engine/${folder} ${_root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${_root})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  set_property(GLOBAL APPEND PROPERTY ZEL_ENGINE_LAYERS ${target})
  set(_headers "")
  foreach(folder IN LISTS L_FOLDERS)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/Engine
         ${CMAKE_SOURCE_DIR}/Engine/${folder}/*.h)
    list(APPEND _headers ${_found})
  endforeach()
  zel_add_header_check(${target}_headers ${target} ${_headers})
endfunction()

# zel_add_header_check(<target> <library> <headers...>): compiles each header alone, included as
# its users spell it, with the include folders and definitions <library> gives its users. Unity
# batches and a header's usual neighbours hide a missing include or a type used complete where
# only its declaration was seen; a header that does not stand on its own fails here, naming
# itself. Not part of the default build: the target header_check builds every such target.
function(zel_add_header_check target library)
  set(_sources "")
  foreach(header IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${header}" _stem)
    set(_source ${CMAKE_BINARY_DIR}/header_check/${target}/${_stem}.cpp)
    file(CONFIGURE OUTPUT ${_source} CONTENT "#include \"${header}\"\n")
    list(APPEND _sources ${_source})
  endforeach()
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${_sources})
  target_link_libraries(${target} PRIVATE ${library})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  # Only whether the header compiles matters: no code worth optimising, no debug information.
  target_compile_options(${target} PRIVATE -O0 -g0)
  if(NOT TARGET header_check)
    add_custom_target(header_check)
  endif()
  add_dependencies(header_check ${target})
endfunction()

# zel_platform_includes(<target>): the platform layers include one another and the public
# interface headers as "Platform/..." and "Interface/...". They expose an include root that holds
# only those two folders, so the engine's layers above them see no other folder of the source tree
# through them (an include spelled "Engine/..." finds no file).
function(zel_platform_includes target)
  set(_root ${CMAKE_BINARY_DIR}/layers/platform)
  foreach(folder Platform Interface)
    if(NOT EXISTS ${_root}/${folder})
      file(MAKE_DIRECTORY ${_root})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${_root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()

# Run by CTest when it reads a test folder (a TEST_INCLUDE_FILES script that zel_discover_suites
# writes): lists the suites of one GoogleTest program and registers one CTest test per suite,
# named "<program>.<Suite>", that runs the program with "--gtest_filter=<Suite>.*".
#
# One process a suite, not a case: a sanitised test program spends most of a short case starting
# up (the engine's globals, the sanitizers' shadow memory), and the suite's cases share that once.
# A failing case is named in the program's output, which CTest shows on failure.
#
# In: ZEL_PROGRAM, ZEL_NAME, ZEL_WORKDIR, ZEL_LABELS, ZEL_TIMEOUT, ZEL_LIST (the cached script).
if(NOT EXISTS "${ZEL_PROGRAM}")
  add_test("${ZEL_NAME}_NOT_BUILT" "${ZEL_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${ZEL_LIST}" OR "${ZEL_PROGRAM}" IS_NEWER_THAN "${ZEL_LIST}")
  # Listing a sanitised program takes well under a second on an idle machine and many times that
  # on a loaded one, hence the generous limit.
  execute_process(COMMAND "${ZEL_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ZEL_WORKDIR}"
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    message(WARNING "${ZEL_NAME}: listing its tests failed (${_rc}):\n${_out}\n${_err}")
    add_test("${ZEL_NAME}_LIST_FAILED" "${ZEL_PROGRAM}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_script "")
  foreach(_line IN LISTS _lines)
    # A suite's line starts in the first column and ends with its name and a dot; a typed or
    # parameterised suite adds a comment after it. The cases' lines are indented.
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      set(_test "${ZEL_NAME}.${_suite}")
      string(APPEND _script
        "add_test([==[${_test}]==] [==[${ZEL_PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_test}]==] PROPERTIES WORKING_DIRECTORY [==[${ZEL_WORKDIR}]==]"
        " LABELS [==[${ZEL_LABELS}]==] TIMEOUT ${ZEL_TIMEOUT})\n")
    endif()
  endforeach()
  if(_script STREQUAL "")
    set(_script "add_test([==[${ZEL_NAME}_HAS_NO_TESTS]==] [==[${ZEL_NAME}_HAS_NO_TESTS]==])\n")
  endif()
  file(WRITE "${ZEL_LIST}" "${_script}")
endif()
include("${ZEL_LIST}")

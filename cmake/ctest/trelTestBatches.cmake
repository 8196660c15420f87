# Run by CTest (see cmake/testbatches.cmake) for one test program: adds an
# entry for each of its suites that runs the suite's tests in one process,
# and labels the tests it runs "batched". Given: TREL_BATCH_PROGRAM,
# TREL_BATCH_WORKDIR, TREL_BATCH_ALONE_FILE (names of tests that keep their
# own process, a line each), TREL_BATCH_FILTER (the gtest filter of the
# tests the program runs in this build; empty: all of them) and
# TREL_BATCH_PROPERTIES (the properties of every test of the program).
if(NOT EXISTS "${TREL_BATCH_PROGRAM}")
  return()
endif()
set(_list_args --gtest_list_tests)
if(NOT "${TREL_BATCH_FILTER}" STREQUAL "")
  list(APPEND _list_args "--gtest_filter=${TREL_BATCH_FILTER}")
endif()
execute_process(COMMAND "${TREL_BATCH_PROGRAM}" ${_list_args}
                WORKING_DIRECTORY "${TREL_BATCH_WORKDIR}"
                OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0)
  # The program's own entries report what is wrong with it.
  return()
endif()
set(_alone)
if(EXISTS "${TREL_BATCH_ALONE_FILE}")
  file(STRINGS "${TREL_BATCH_ALONE_FILE}" _alone)
endif()
# Timeout of a batch: the tests' own five minutes for each, at most half an
# hour (a batch runs the tests that take seconds).
set(_props ${TREL_BATCH_PROPERTIES})
set(_timeout 300)
list(FIND _props TIMEOUT _at)
if(_at GREATER_EQUAL 0)
  math(EXPR _at "${_at} + 1")
  list(GET _props ${_at} _timeout)
endif()

string(REPLACE "\n" ";" _lines "${_out}")
set(_suites)
set(_suite "")
foreach(_line IN LISTS _lines)
  # "Suite." or "Suite.  # TypeParam = ..." starts a suite; "  Test" or
  # "  Test  # GetParam() = ..." is one of its tests.
  if(_line MATCHES "^([^ #]+)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_tests_${_suite})
  elseif(_line MATCHES "^  ([^ #]+)( .*)?$" AND NOT _suite STREQUAL "")
    set(_test "${CMAKE_MATCH_1}")
    if(NOT _suite MATCHES "(^|/)DISABLED_" AND NOT _test MATCHES "^DISABLED_")
      list(FIND _alone "${_suite}.${_test}" _is_alone)
      if(_is_alone LESS 0)
        list(APPEND _tests_${_suite} "${_suite}.${_test}")
      endif()
    endif()
  endif()
endforeach()

foreach(_suite IN LISTS _suites)
  list(LENGTH _tests_${_suite} _count)
  if(_count LESS 2)
    continue()
  endif()
  list(JOIN _tests_${_suite} ":" _filter)
  math(EXPR _batch_timeout "${_timeout} * ${_count}")
  if(_batch_timeout GREATER 1800)
    set(_batch_timeout 1800)
  endif()
  add_test("${_suite}.*" "${TREL_BATCH_PROGRAM}" "--gtest_filter=${_filter}")
  set_tests_properties("${_suite}.*" PROPERTIES WORKING_DIRECTORY "${TREL_BATCH_WORKDIR}"
                       ${_props} TIMEOUT ${_batch_timeout} LABELS suite)
  set_tests_properties(${_tests_${_suite}} PROPERTIES LABELS batched)
endforeach()

# Test batches. CTest runs each test of a test program in a process of its
# own, and the start and end of an address-sanitizer process (its shadow
# memory, the loader's work on a large program, the leak scan at exit)
# cost about 0.3 CPU-seconds beside what the test does, for each of some
# 1,500 tests. When CTest runs with TREL_CTEST_BATCH set in its environment
# (scripts/test sets it for a whole run of either build's tests), each
# test suite of a program gets one more entry, "<suite>.*", that runs the
# suite's tests in one process, and the tests it runs carry the label
# "batched", so that the run leaves them out (-LE batched). A test named in
# the property TREL_ALONE_TESTS (the long ones, and those the
# ThreadSanitizer run leaves out) keeps its own process and its own entry.
# Without the variable CTest shows and runs every test alone, as before
# (ctest -R <test> picks out one test).
# Tests that judge the whole process (its threads, its open descriptors,
# its descriptor limit): what an earlier test of the process leaves behind
# for a moment (a detached thread still leaving) would change their verdict.
set_property(GLOBAL APPEND PROPERTY TREL_ALONE_TESTS
  trelPortListener.PoolsGoBackToTheirStartSizeAfterAThousandConnectionsAndShutdownEndsEveryThread
  trelPortListener.AProcessOutOfDescriptorsLogsOnceWaitsAndAnswersAgainOnceTheyAreFree
  trelRequestPortWorker.SixtyFourConcurrentClientsOnAPoolOfTenEachGetOneAnswer
)

function(trel_batch_programs)
  get_property(_programs GLOBAL PROPERTY TREL_BATCHED_PROGRAMS)
  get_property(_alone GLOBAL PROPERTY TREL_ALONE_TESTS)
  set(_alone_file ${CMAKE_BINARY_DIR}/trel_alone_tests.txt)
  string(REPLACE ";" "\n" _alone_lines "${_alone}")
  file(WRITE ${_alone_file} "${_alone_lines}\n")
  foreach(_program ${_programs})
    # The gtest filter of a program that runs only some of its tests here.
    get_property(_filter GLOBAL PROPERTY TREL_BATCH_FILTER_${_program})
    set(_script ${CMAKE_BINARY_DIR}/${_program}_batches.cmake)
    file(GENERATE OUTPUT ${_script} CONTENT
"if(DEFINED ENV{TREL_CTEST_BATCH} AND NOT \"\$ENV{TREL_CTEST_BATCH}\" STREQUAL \"\" AND NOT \"\$ENV{TREL_CTEST_BATCH}\" STREQUAL \"0\")
  set(TREL_BATCH_PROGRAM [==[$<TARGET_FILE:${_program}>]==])
  set(TREL_BATCH_WORKDIR [==[${CMAKE_BINARY_DIR}]==])
  set(TREL_BATCH_ALONE_FILE [==[${_alone_file}]==])
  set(TREL_BATCH_FILTER [==[${_filter}]==])
  set(TREL_BATCH_PROPERTIES [==[${TREL_TEST_PROPERTIES}]==])
  include([==[${CMAKE_SOURCE_DIR}/cmake/ctest/trelTestBatches.cmake]==])
endif()
")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL trel_batch_programs)

# The index filter library "trelwiseifilter.so" and the registration program
# "trelregsvr", both written beside the server program. The library shows
# only its C entry points: its own code is hidden and the platform library is
# linked into it privately (the programs export their own symbols).
# trel_ifilter also holds the index service and its query parser, which the
# core library links: the filter, its registration and the service that loads
# it are one folder.
set_target_properties(trel_platform PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(TREL_PROGRAM_DIR ${CMAKE_BINARY_DIR}/hosts)

file(GLOB _ifilter_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/ifilter/*.cpp")
list(FILTER _ifilter_sources EXCLUDE REGEX "_(test|fuzz)\\.cpp$|trelIFilterExports\\.cpp$|trelRegSvrMain\\.cpp$")
add_library(trel_ifilter STATIC ${_ifilter_sources})
target_link_libraries(trel_ifilter PUBLIC trel_platform)
set_target_properties(trel_ifilter PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The fuzz targets' coverage reaches the query parser (cmake/fuzz.cmake).
if(TREL_FUZZ_INSTRUMENTED)
  target_compile_options(trel_ifilter PRIVATE -fsanitize=fuzzer-no-link)
endif()

add_library(trelwiseifilter SHARED ${CMAKE_SOURCE_DIR}/ifilter/trelIFilterExports.cpp)
target_link_libraries(trelwiseifilter PRIVATE trel_ifilter trel_platform)
set_target_properties(trelwiseifilter PROPERTIES PREFIX "" SUFFIX ".so"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${TREL_PROGRAM_DIR}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/ifilter/trelwiseifilter.map)
target_link_options(trelwiseifilter PRIVATE -Wl,--exclude-libs,ALL
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/ifilter/trelwiseifilter.map)

add_executable(trelregsvr ${CMAKE_SOURCE_DIR}/ifilter/trelRegSvrMain.cpp)
target_link_libraries(trelregsvr PRIVATE trel_platform)
set_target_properties(trelregsvr PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TREL_PROGRAM_DIR})

file(GLOB _ifilter_tests CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/ifilter/*_test.cpp")
if(_ifilter_tests AND NOT TREL_TSAN)
  add_executable(ifilter_tests ${_ifilter_tests})
  target_link_libraries(ifilter_tests PRIVATE trel_ifilter trel_testsupport GTest::gtest GTest::gmock)
  trel_test_program(ifilter_tests)
  target_compile_definitions(ifilter_tests PRIVATE
    TREL_IFILTER_PATH="$<TARGET_FILE:trelwiseifilter>" TREL_REGSVR_PATH="$<TARGET_FILE:trelregsvr>")
  add_dependencies(ifilter_tests trelwiseifilter trelregsvr)
  gtest_discover_tests(ifilter_tests DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES ${TREL_TEST_PROPERTIES})
  set_property(GLOBAL APPEND PROPERTY TREL_BATCHED_PROGRAMS ifilter_tests)
endif()

# The catalog indexer's tests run the library and the registration program.
if(TARGET search_tests)
  target_compile_definitions(search_tests PRIVATE
    TREL_IFILTER_PATH="$<TARGET_FILE:trelwiseifilter>" TREL_PROGRAM_DIR="${TREL_PROGRAM_DIR}")
  add_dependencies(search_tests trelwiseifilter trelregsvr)
endif()

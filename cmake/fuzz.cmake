# libFuzzer targets (*_fuzz.cpp in platform/, foundation/, tree/, datamgr/, ifilter/, server/ and network/), built with
# clang as a separate project and run by CTest for a short fixed time each.
# Skipped when clang is not installed or TREL_FUZZ is off.
option(TREL_FUZZ "Build the fuzz targets with clang and run them under CTest" ON)
find_program(TREL_CLANGXX NAMES clang++ clang++-14)
file(GLOB TREL_FUZZ_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/foundation/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/tree/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/network/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/datamgr/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/ifilter/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/server/*_fuzz.cpp)
if(TREL_FUZZ AND TREL_CLANGXX AND TREL_FUZZ_SOURCES AND NOT TREL_TSAN)
  include(ExternalProject)
  set(TREL_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
  set(TREL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
  ExternalProject_Add(trel_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/fuzz
    BINARY_DIR ${TREL_FUZZ_BINARY_DIR}
    CMAKE_ARGS -G Ninja -DCMAKE_CXX_COMPILER=${TREL_CLANGXX} -DCMAKE_BUILD_TYPE=None
               -DTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${TREL_FUZZ_BINARY_DIR} -j 2
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  file(MAKE_DIRECTORY ${TREL_FUZZ_BINARY_DIR}/artifacts)
  foreach(_fuzzer ${TREL_FUZZ_SOURCES})
    get_filename_component(_name ${_fuzzer} NAME_WE)
    set(_dict ${CMAKE_SOURCE_DIR}/cmake/fuzz/${_name}.dict)
    set(_args -max_total_time=${TREL_FUZZ_SECONDS} -max_len=4096 -malloc_limit_mb=64 -rss_limit_mb=1024
              -print_final_stats=1 -artifact_prefix=${TREL_FUZZ_BINARY_DIR}/artifacts/${_name}-)
    if(EXISTS ${_dict})
      list(APPEND _args -dict=${_dict})
    endif()
    add_test(NAME ${_name} COMMAND ${TREL_FUZZ_BINARY_DIR}/${_name} ${_args}
             WORKING_DIRECTORY ${TREL_FUZZ_BINARY_DIR})
    set_tests_properties(${_name} PROPERTIES TIMEOUT 180 LABELS fuzz)
  endforeach()
endif()

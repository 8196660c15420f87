# libFuzzer targets (*_fuzz.cpp in platform/, foundation/, tree/, datamgr/, ifilter/, server/, lifecycle/ and network/), run by
# CTest for a short fixed time each. When the address build itself is made by clang (scripts/test does so), the
# libraries are compiled once with the fuzzer's coverage instrumentation as well and the targets are programs of
# this build; with another compiler they are built by clang as a separate project (cmake/fuzz/).
# Skipped when clang is not installed or TREL_FUZZ is off.
option(TREL_FUZZ "Build the fuzz targets with clang and run them under CTest" ON)
find_program(TREL_CLANGXX NAMES clang++ clang++-14)
file(GLOB TREL_FUZZ_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/foundation/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/tree/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/network/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/datamgr/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/ifilter/*_fuzz.cpp
     ${CMAKE_SOURCE_DIR}/server/*_fuzz.cpp ${CMAKE_SOURCE_DIR}/lifecycle/*_fuzz.cpp)
set(TREL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

# The CTest entry of one fuzz target: a short run from an empty corpus, with its dictionary when it has one.
function(trel_fuzz_test name program workdir)
  set(_dict ${CMAKE_SOURCE_DIR}/cmake/fuzz/${name}.dict)
  set(_args -max_total_time=${TREL_FUZZ_SECONDS} -max_len=4096 -malloc_limit_mb=64 -rss_limit_mb=1024
            -print_final_stats=1 -artifact_prefix=${workdir}/artifacts/${name}-)
  if(EXISTS ${_dict})
    list(APPEND _args -dict=${_dict})
  endif()
  add_test(NAME ${name} COMMAND ${program} ${_args} WORKING_DIRECTORY ${workdir})
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 LABELS fuzz)
endfunction()

if(TREL_FUZZ AND TREL_FUZZ_SOURCES AND CMAKE_BUILD_TYPE STREQUAL "Asan"
   AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # One build for both: the libraries carry the fuzzer's coverage counters (the test programs run them as
  # plain code; the sanitizer runtime supplies the hooks), and each target links them with libFuzzer's main.
  target_compile_options(trel_platform PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(trel_core PRIVATE -fsanitize=fuzzer-no-link)
  # trel_ifilter is made later, by cmake/ifilter.cmake, which reads this.
  set(TREL_FUZZ_INSTRUMENTED ON)
  set(_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
  file(MAKE_DIRECTORY ${_fuzz_dir}/artifacts)
  foreach(_fuzzer ${TREL_FUZZ_SOURCES})
    get_filename_component(_name ${_fuzzer} NAME_WE)
    add_executable(${_name} ${_fuzzer})
    target_compile_options(${_name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_libraries(${_name} PRIVATE trel_core)
    target_link_options(${_name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_fuzz_dir})
    trel_fuzz_test(${_name} ${_fuzz_dir}/${_name} ${_fuzz_dir})
  endforeach()
  # The whole-dispatch targets serve a generated vault.
  foreach(_dispatch trelRequestDispatch_fuzz trelAdminDispatch_fuzz trelDataDispatch_fuzz)
    if(TARGET ${_dispatch})
      target_sources(${_dispatch} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/trelTestVaultGenerator.cpp)
    endif()
  endforeach()
elseif(TREL_FUZZ AND TREL_CLANGXX AND TREL_FUZZ_SOURCES AND NOT TREL_TSAN)
  include(ExternalProject)
  set(TREL_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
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
    trel_fuzz_test(${_name} ${TREL_FUZZ_BINARY_DIR}/${_name} ${TREL_FUZZ_BINARY_DIR})
  endforeach()
endif()

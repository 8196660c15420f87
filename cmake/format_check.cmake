# Checks that the C++ sources keep the house style of .clang-format
# (scripts/format --check names each file that differs). Off until the
# tree has been formatted: -DTREL_FORMAT_CHECK=ON switches it on for one
# build folder, and ON as the default below for every build.
option(TREL_FORMAT_CHECK "Fail the tests on a source file that differs from .clang-format" OFF)
if(TREL_FORMAT_CHECK AND NOT TREL_TSAN)
  add_test(NAME format_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/format --check)
endif()

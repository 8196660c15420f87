# Checks that the C++ sources keep the house style of .clang-format
# (scripts/format --check names each file that differs). On by default;
# -DTREL_FORMAT_CHECK=OFF leaves it out of one build folder.
option(TREL_FORMAT_CHECK "Fail the tests on a source file that differs from .clang-format" ON)
if(TREL_FORMAT_CHECK AND NOT TREL_TSAN)
  add_test(NAME format_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/format --check)
endif()

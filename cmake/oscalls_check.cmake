# Checks that nothing outside platform/ calls the operating system about
# files directly (open, fopen, rename, unlink, opendir, <filesystem>,
# <fstream>): the file-system module is the one place for that.
if(NOT TREL_TSAN)
  add_test(NAME oscalls_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_oscalls ${CMAKE_SOURCE_DIR})
endif()

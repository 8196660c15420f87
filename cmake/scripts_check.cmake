# The project's commands on small planted setups, with stand-ins for the
# package tools and the server so that nothing is installed or built: the
# usage of scripts/run and scripts/test, scripts/deps as a user who is not
# root, and the vault folders scripts/run takes or refuses.
if(NOT TREL_TSAN)
  add_test(NAME scripts_help COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/help_test)
  add_test(NAME scripts_deps COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/deps_test)
  add_test(NAME scripts_run COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run_test)
endif()

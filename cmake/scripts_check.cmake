# The project's commands on small planted setups, with stand-ins for the
# package tools so that nothing is installed or built: the usage of
# scripts/run and scripts/test, and scripts/deps as a user who is not root.
if(NOT TREL_TSAN)
  add_test(NAME scripts_help COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/help_test)
  add_test(NAME scripts_deps COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/deps_test)
endif()

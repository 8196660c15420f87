# Checks that no folder includes a higher one (scripts/check_layers: the
# order of the folders, the two hubs every folder may reach, and the listed
# exceptions in scripts/layers.allowed), and, on a small planted tree, that
# the check fails on an upward include.
if(NOT TREL_TSAN)
  add_test(NAME layers_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layers ${CMAKE_SOURCE_DIR})
  add_test(NAME layers_check_planted COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layers_test)
endif()

# Programs export their symbols, so that a crash report's stack walk can name
# the functions of its frames.
set(CMAKE_ENABLE_EXPORTS ON)
get_property(_trel_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(_trel_target ${_trel_targets})
  get_target_property(_trel_type ${_trel_target} TYPE)
  if(_trel_type STREQUAL "EXECUTABLE")
    set_target_properties(${_trel_target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endforeach()

# Tests that keep their vault in memory-backed storage under CTest (TMPDIR
# set to /dev/shm, where the machine has it). They store a definition
# hundreds of times while other threads read it, and what they check is what
# the readers see, never what reaches the disk; the fsyncs of each store on a
# disk would stretch them to minutes. Run by hand, they use the usual
# temporary folder and take longer.
if(IS_DIRECTORY /dev/shm)
  set(_memory_tests
    StatusVault.ReadersAlwaysSeeOneWholeDefinition
  )
  set(_script ${CMAKE_BINARY_DIR}/trel_memory_tmp_tests.cmake)
  file(WRITE ${_script} "set_tests_properties(${_memory_tests} PROPERTIES ENVIRONMENT TMPDIR=/dev/shm)\n")
  set_property(GLOBAL APPEND PROPERTY TREL_ALONE_TESTS ${_memory_tests})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endif()

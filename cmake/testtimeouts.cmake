# Tests that start the server hundreds of times, one after another: CTest's
# five minutes per test are too few for them on a busy or two-processor
# machine, so they get fifteen.
set(_long_tests
  trelServerStartupFaults.EveryFailedCallOfAFirstStartLeavesAVaultThatStartsCleanly
  # An operation and the start after it, cut short at every file call in turn
  # (sampled ones in child processes), with and without the structure check.
  trelServerRecovery.ProjectCreationEndedAtAnyCallSettlesAsBeforeOrAfterWithAndWithoutValidation
  trelServerRecovery.ATransactionAndATableSetEndedAtAnyCallSettleTogetherWithAndWithoutValidation
  # A status item on a fresh vault for each of its file calls failing in turn.
  trelSetDocStatus.EachFailingFileCallLeavesTheVaultAndMemoryBeforeOrAfterTheItem
  # An archive and a restore on a fresh vault for each of their file calls
  # failing in turn.
  trelArchiveRevisions.EachFailingFileCallLeavesTheVaultBeforeOrAfterAnArchive
  trelArchiveRevisions.EachFailingFileCallLeavesTheVaultBeforeOrAfterARestore
  # A replaced file and a rollback on a fresh vault for each file call failing
  # in turn, alone and with a second failure while it is undone.
  trelReplaceFile.EachFailingFileCallLeavesTheVaultAndPoolBeforeOrAfter
  trelRollbackToRev.EachFailingChangeLeavesTheVaultAndMemoryBeforeOrAfter
  # A check-in on a fresh vault for each of its file calls failing in turn,
  # and ended at each of them.
  trelCheckIn2.EachFailingFileCallLeavesTheVaultAsBeforeOrAsAfter
  trelCheckIn2.ACheckInEndedAtAnyFileCallSettlesAsBeforeOrAsAfter
  # Fifty starts of the server program, each after a kill under load.
  ServerKillRounds.EveryCheckInAnsweredBeforeAKillIsThereAfterTheNextStartWithNothingToRepair
)
set(_script ${CMAKE_BINARY_DIR}/trel_long_tests.cmake)
file(WRITE ${_script} "set_tests_properties(${_long_tests} PROPERTIES TIMEOUT 900)\n")
# They keep a process of their own when suites run as batches.
set_property(GLOBAL APPEND PROPERTY TREL_ALONE_TESTS ${_long_tests})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_script})

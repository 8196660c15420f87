# The ThreadSanitizer build (build type Tsan): every program in it is linked
# with cmake/trelTsanOptions.cpp, which gives ThreadSanitizer its options and
# the suppressions of cmake/tsan.supp, compiled in: a program of this build
# reads nothing of the source tree when it runs (another account, such as
# the service's, may not be let into it). The programs are taken at the end
# of the top folder, once hosts/ has made its own.
if(TREL_TSAN)
  # The suppressions as a string literal, made anew when the file changes.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/cmake/tsan.supp)
  file(READ ${CMAKE_SOURCE_DIR}/cmake/tsan.supp _trel_tsan_supp)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/trel_tsan/trelTsanSuppressions.inc
    CONTENT "R\"trelsupp(${_trel_tsan_supp})trelsupp\"\n" @ONLY)
  add_library(trel_tsan_options OBJECT ${CMAKE_SOURCE_DIR}/cmake/trelTsanOptions.cpp)
  target_include_directories(trel_tsan_options PRIVATE ${CMAKE_BINARY_DIR}/trel_tsan)
  function(trel_tsan_link_programs)
    foreach(_dir ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/hosts)
      get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(_target ${_targets})
        get_target_property(_type ${_target} TYPE)
        if(_type STREQUAL "EXECUTABLE")
          target_link_libraries(${_target} PRIVATE trel_tsan_options)
        endif()
      endforeach()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL trel_tsan_link_programs)

  # Tests left out of this build's run (CTest shows them as disabled), each
  # with its reason; they still run in the address build.
  set(_excluded
    # Starts the server in a fresh process once for every file call of a
    # first start: hundreds of starts, which take longer than CTest's five
    # minutes under ThreadSanitizer. The start's threads are met by the
    # server program's and the server's other tests here.
    trelServerStartupFaults.EveryFailedCallOfAFirstStartLeavesAVaultThatStartsCleanly
    # Crash tests: an operation and the start after it, each cut short at
    # every file call in turn, on one thread (sampled crash points in child
    # processes that run no thread either). Nothing in them can race, and
    # their thousands of cut-short runs would cost many CPU minutes here.
    trelServerRecovery.ProjectCreationEndedAtAnyCallSettlesAsBeforeOrAfterWithAndWithoutValidation
    trelServerRecovery.ATransactionAndATableSetEndedAtAnyCallSettleTogetherWithAndWithoutValidation
    # Stores a status definition once for every file call it makes, on one
    # thread, rewriting the vault each time; the status manager's threads
    # are met by its readers-and-writers test here.
    StatusVault.EachFailingFileCallLeavesFilesAndMemoryBeforeOrAfter
    # Fault loops of the user, group, status, check-in, replace, rollback, archive,
    # restore and attach operations
    # and of the tree rebuild and the compound file: one operation for each
    # of its file calls failing in turn, run on the test's own thread with no
    # other thread started. They start no thread for ThreadSanitizer to watch, and cost
    # minutes of CPU here.
    trelSetDocStatus.EachFailingFileCallLeavesTheVaultAndMemoryBeforeOrAfterTheItem
    trelModifyGroup.EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter
    trelModifyUser.EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter
    trelDeleteGroup.EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter
    trelAddGroup.EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter
    TreeFaultsTest.RebuildWithOneLoop
    trelCompoundFile.AFailingWriteOfTheNewFileLeavesTheOldOne
    trelArchiveRevisions.EachFailingFileCallLeavesTheVaultBeforeOrAfterAnArchive
    trelArchiveRevisions.EachFailingFileCallLeavesTheVaultBeforeOrAfterARestore
    trelAttachments.EachFailingFileCallLeavesTheVaultAndTreeBeforeOrAfterAnAttach
    trelRenameDoc.EachFailingFileCallLeavesTheVaultAndMemoryBeforeOrAfterARename
    trelCheckIn2.EachFailingFileCallLeavesTheVaultAsBeforeOrAsAfter
    trelReplaceFile.EachFailingFileCallLeavesTheVaultAndPoolBeforeOrAfter
    trelRollbackToRev.EachFailingChangeLeavesTheVaultAndMemoryBeforeOrAfter
    # Fault loops of deleting a document and a project (one thread, as the
    # loops above).
    trelDeleteDocument.EachFailingFileCallLeavesTheVaultPoolTreeAndQueuesBeforeOrAfter
    trelDeleteProject.EachFailingFileCallLeavesTheVaultPoolAndTreeBeforeOrAfter
    # A check-in cut short at every file call in turn (sampled ones in child
    # processes that run no thread either), then the start's recovery.
    trelCheckIn2.ACheckInEndedAtAnyFileCallSettlesAsBeforeOrAsAfter
    # A rename cut short the same way, then the start's recovery.
    trelRenameDoc.ARenameEndedAtAnyFileCallSettlesAsBeforeOrAsAfter
    # A document deletion cut short likewise.
    trelDeleteDocument.ADeleteEndedAtAnyFileCallSettlesAsBeforeOrAsAfter
    # Takes, releases, a list take and a move cut short at every file call
    # in turn, the same way.
    OwnershipCrash.ATakeOrAReleaseEndedAtAnyCallSettlesAsBeforeOrAfter
    OwnershipCrash.AListTakeOverTwoProjectsEndedAtAnyCallSettlesAsBeforeOrAfter
    OwnershipCrash.AMoveEndedAtAnyCallSettlesAsBeforeOrAfter
    # A one-document copy for every third of its file calls failing in turn.
    trelCopyProject.EachFailingFileCallLeavesTheCopyWholeOrAbsent
    # Kill rounds: the server program runs as a child process (of this
    # build) and is killed at random moments; the test's own threads are
    # plain socket clients that share nothing but a locked record. What it
    # proves is the vault after a crash, and fifty starts of the server
    # under ThreadSanitizer would cost many CPU minutes; the server's
    # threads under mixed load are met by the load test here.
    ServerKillRounds.EveryCheckInAnsweredBeforeAKillIsThereAfterTheNextStartWithNothingToRepair
    # A three-document copy ended at sampled file calls in child processes
    # that run no thread, each followed by a start on this thread.
    trelCopyProject.AThreeEntryOrderEndedAtAFileCallLeavesEachCopyWholeOrAbsentAfterTheNextStart
    # Walks of large inputs on one thread at a time (a 2,000-document
    # reference chain on a small stack while the test waits; revision
    # schemes of a million labels).
    TreeRebuildTest.LongChainNeedsNoMachineStack
    trelSeqRevManager.DefinitionErrorsFailTheBuildWithTheirCode
  )
  set(_script ${CMAKE_BINARY_DIR}/trel_tsan_excluded.cmake)
  file(WRITE ${_script} "set_tests_properties(${_excluded} PROPERTIES DISABLED TRUE)\n")
  # Left out of the suites' batches as well.
  set_property(GLOBAL APPEND PROPERTY TREL_ALONE_TESTS ${_excluded})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endif()

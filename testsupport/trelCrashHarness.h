#pragma once
// Crash tests: an operation is cut short at its nth file call, as a crash
// there would; the next start then runs on what it left (itself also cut
// short at each of its own calls, and run again), and the vault must be
// exactly as before the operation or as after it, with nothing of the
// operation's journal, backups or temporary files left.
//
// A run is cut short in this process: from its nth file call on every call
// fails without touching the disk (what the run holds in memory is dropped
// or reset afterwards), at a small part of the cost of a child process
// (with the sanitizers, a fork costs some tenths of a second). That leaves
// the files as a crash at that call would, except at a sync inside a call
// (an atomic replace, a folder made): the file-system module then takes
// back its half-made change, as a crash just before the call. Sampled
// crash points therefore run in a child process that the fault hook ends
// on the spot, and the start runs on what the child left.
#include "platform/trelFaultInjection.h"
#include "platform/trelString.h"
#include "testsupport/trelFolderSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

// Runs body in a child process ended at its nth file-system call of the
// kind (every kind by default), counted from the start of body (0: never
// ended). The child's exit code: kTrelFaultExitCode when it was ended
// there, 0 or 1 for body's true or false, -signal when it crashed.
// arm, when given, arms further faults in the child after the end.
int trel_RunChildEndedAt(uint32_t nth, const std::function<bool()>& body, trelFsCall kind = trelFsCall::Any,
                         const std::function<void()>& arm = {});

// Runs body with the disk frozen from its mth file call on: that call and
// every later one fail (error 1117) without touching the disk. True when
// body reached the mth call. arm, when given, arms further faults after
// the freeze (which counts every call all the same).
bool trel_RunFrozenFrom(uint32_t nth, const std::function<bool()>& body, const std::function<void()>& arm = {});

// Lays the folder out as the snapshot holds it: every folder, every file
// with its bytes and time, and nothing else. With current (a snapshot of
// the folder as it is now), only what differs is changed.
void trel_LaySnapshot(trelStringView folder, const trelFolderSnapshot& snapshot,
                      const trelFolderSnapshot* current = nullptr);

// Success when nothing of an operation is left in a vault's snapshot: no
// folder or file below "_temp\_transactions" (but for operation folders
// kept idle, empty), no table backup ("*.trel_") and no temporary file
// (".trel~*").
::testing::AssertionResult trel_NothingOfAnOperationLeft(const trelFolderSnapshot& vault);

// Makes every call on an operation's journal (in the vault's
// "_temp\_transactions") fail from the nth on, counted over all journals
// from now; its id. The first write of a journal makes two (the replace and
// its sync); every later write, its removal and its commit mark fail then.
int trel_FailJournalFrom(uint32_t nth, trelWinError error = kWinErrorIoDevice);

struct trelCrashTest {
    // The vault folder, laid out as before the operation when the test runs.
    trelString vault;
    // The operation.
    std::function<bool()> work;
    // Puts what the process holds in memory back as before the operation
    // (caches, loaded lists); run before each run of work. May be empty.
    std::function<void()> reset;
    // The next start: the recovery (and what else the start does before
    // serving); false when it refuses to serve the vault.
    std::function<bool()> start;
    // Faults the operation meets besides the crash (a journal that cannot
    // be written, a backup that cannot be deleted), armed before each of
    // its runs; may be empty. The start meets none. With them the
    // operation may also fail without a crash: its answer must agree with
    // what the next start keeps (as before when it failed, as after when
    // it succeeded).
    std::function<void()> faults;
    // What the comparisons leave out (files the operation's later steps
    // write outside its transaction); may be empty.
    std::function<trelFolderSnapshot(trelFolderSnapshot)> filter;
    // The operation is cut short at each of its calls in this process (the
    // disk frozen from there on), and at every crash point whose number is
    // a multiple of this in a child process that the fault hook ends there.
    uint32_t childEvery = 1;
    // The start is also cut short at its calls, then run again, after every
    // crash point whose number is a multiple of this (0: never), at every
    // call whose number is a multiple of startCallStride.
    uint32_t endStartEvery = 0;
    uint32_t startCallStride = 1;
    // Of the start's crash points, every this many (counted in stride
    // steps) also runs in a child process that the fault hook ends there,
    // before the start runs again on what it left (0: none).
    uint32_t startChildEvery = 0;
    // Besides, the operation (and the start, where it is cut short) ends in
    // a child at each of its syncs: there alone a crash leaves what a call
    // cut short in this process takes back (a rename made, a temporary
    // file written).
    bool childAtEverySync = false;
    // The start is ended at its syncs after every endStartEvery-th sync of
    // the operation, at its first startSyncLimit ones (0: all; the recovery
    // makes the start's first syncs).
    uint32_t startSyncLimit = 0;
};

struct trelCrashTestCounts {
    uint32_t crashPoints = 0;    // calls of the operation at which it was cut short
    uint32_t children = 0;       // of them, run in a child ended there
    uint32_t startsEnded = 0;    // starts cut short at one of their own calls
    uint32_t startChildren = 0;  // of them, run in a child ended there
    uint32_t syncChildren = 0;   // children ended at a sync of the operation or the start
    uint32_t asBefore = 0;       // crash points that ended as before
    uint32_t asAfter = 0;        // and as after
    bool faultedRunDone = false; // with the faults alone, the operation succeeded
};

// Runs the whole test; failures are reported through EXPECT and ASSERT.
trelCrashTestCounts trel_RunCrashTest(const trelCrashTest& test);

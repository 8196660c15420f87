// Taking and releasing documents, one at a time and in lists, and writing
// history notes, on a small vault written by hand.
#include "datamgr/trelDataManager.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelOwnershipTestVault.h"
#include "testsupport/trelResultParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace trelOwnershipTest;

// Takes the free gear document for bob with no requester and no force, then checks the owner table
// in gear's folder, Alpha's tree-info table, the owner held by the pool (dpGetOwner) and by the
// tree (TreeOwner), and the change stamp.
TEST(SetOwnership, TakingAFreeDocumentWritesBothTablesThenThePoolAndTheTree)
{
    OwnershipVault v;
    const trelError result = trelDataManager().SetOwnership(kGear, u"bob", u"", false);
    EXPECT_EQ(result.GetCode(), 0);
    // "#D1\t1\r\nbob\r\n": one row of one column, no key column.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\owner.trel"),
              std::string("\xFF\xFE\x23\x00\x44\x00\x31\x00\x09\x00\x31\x00\x0D\x00\x0A\x00"
                          "\x62\x00\x6F\x00\x62\x00\x0D\x00\x0A\x00",
                          26));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), TreeInfoWithGearOwner("bob"));
    EXPECT_EQ(v.om.dpGetOwner(kGear), u"bob");
    EXPECT_EQ(v.TreeOwner(kGear), u"bob");
    // IsChangedSince(0) turns true only because the take moved the object manager's change time;
    // the refusal tests below assert it stays false.
    EXPECT_TRUE(v.om.IsChangedSince(0));
    // No history row, and no transaction left behind.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\history.trel")));
    EXPECT_TRUE(trel_NoJournalLeft(v.vault.Sub(u"_temp\\_transactions")));
}

// Each refusal runs on a fresh vault and must leave the projects folder as snapshotted, shaft
// still owned by ann in pool and tree, gear still free and the change stamp untouched.
TEST(SetOwnership, RefusalsChangeNothing)
{
    // One refusal: the document, the new owner, the requester (empty in all but two cases) and the
    // force flag, with the code expected. The rows group by reason: 103 when shaft is already
    // owned by ann, 102 when the taker is a reader or both names are empty on a free document, 23
    // for an unknown user even when forced, 22 for a name not in the pool.
    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* owner;
        const char16_t* requester;
        bool force;
        int code;
    } cases[] = {
        {"the owner takes it again", u"shaft.mbfprt", u"ann", u"", false, 103},
        {"another user's document, no administrator", u"shaft.mbfprt", u"bob", u"", false, 103},
        {"an owner in another letter case counts as the requester", u"shaft.mbfprt", u"ANN", u"", false, 103},
        {"a reader cannot take it", kGear, u"carl", u"", false, 102},
        {"a reader on another user's behalf", kGear, u"ann", u"carl", false, 102},
        {"empty owner and requester, free document", kGear, u"", u"", false, 102},
        {"empty owner and requester, owned document", u"shaft.mbfprt", u"", u"", false, 103},
        {"no such user", kGear, u"nobody", u"", false, 23},
        {"no such user, forced", kGear, u"nobody", u"root", true, 23},
        {"not in the pool", u"none.mbfprt", u"bob", u"", false, 22},
        {"an empty name", u"", u"bob", u"", false, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new vault per case keeps any write made by one case from reaching the next.
        OwnershipVault v;
        // Snapshot of the projects folder before the call; comparing it afterwards detects a
        // change the call made there.
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetOwnership(c.document, c.owner, c.requester, c.force).GetCode(), c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        // Whatever the case, shaft stays with ann and gear stays free, in the pool and in the
        // tree.
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
        EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
}

TEST(SetOwnership, AdministratorsForceAndUnrestrictedDocuments)
{
    {
        // A project administrator takes another user's document.
        OwnershipVault v;
        EXPECT_EQ(trelDataManager().SetOwnership(u"shaft.mbfprt", u"root", u"", false).GetCode(), 0);
        // The owner table now holds root as its one row of one column.
        EXPECT_EQ(v.Read("projects\\Alpha\\shaft_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nroot\r\n"));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"root");
    }
    {
        // Forced, an empty owner frees the document everywhere: the owner
        // file goes.
        OwnershipVault v;
        // carl is refused as a reader in the take cases above, yet with force set, releasing to an
        // empty owner succeeds for him.
        EXPECT_EQ(trelDataManager().SetOwnership(u"shaft.mbfprt", u"", u"carl", true).GetCode(), 0);
        EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\shaft_mbfprt\\owner.trel")));
        // Only shaft's fifth column, the owner, is emptied; its other columns and the whole gear
        // row are written back unchanged.
        EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
                  trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow +
                                      "shaft.mbfprt\tN-2\tShaft\tA\t\t\t0\t0\t0\t0\r\n"));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"");
        EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"");
    }
    {
        // A document without access control is left alone.
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        // Success (0) with an unchanged snapshot: nothing is written for a document without access
        // control.
        EXPECT_EQ(trelDataManager().SetOwnership(u"free.pdf", u"bob", u"", false).GetCode(), 0);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(u"free.pdf"), u"");
    }
    {
        OwnershipVault v;
        // With the server lock refused the take ends with 10; the flag is reset before the vault
        // goes out of scope.
        v.om.RefuseServerLockForTest(true);
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 10);
        v.om.RefuseServerLockForTest(false);
    }
}

TEST(SetOwnership, MissingTablesAndRowsAreRefusedBeforeAnyWrite)
{
    {
        // The document's row is missing from the project's table.
        OwnershipVault v;
        // Tree-info is rewritten with shaft's row alone (row count 1), so gear stays in the pool
        // but has no row; the take then reports 22, the same code as a name not in the pool.
        v.Write("projects\\Alpha\\tvxrc\\treeinfo.trel", std::string("#D1\t10\r\n") + kShaftRow);
        // Clearing the data cache makes the rewritten table the one that is read, not a copy
        // loaded earlier.
        v.om.GetDataCacheManager()->Clear();
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 22);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    }
    {
        // An owner table that cannot be read: 50, and the tree-info table,
        // read first, is not written either.
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        trelFaultScope faults;
        // For the scope's lifetime, every file-system call on a path ending in owner.trel fails
        // with access denied.
        faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, u"*\\owner.trel");
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 50);
        // Faults are cleared while the scope is still alive so that the snapshot comparison's own
        // reads of owner.trel do not fail.
        trel_FaultClearAll();
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
    }
}

// Every file-system call of a take failing in turn: both tables as before
// (and pool and tree unchanged) or both as after.
TEST(SetOwnership, EachFailingFileCallLeavesBothTablesBeforeOrAfter)
{
    const std::string ownerAfter = trel_TableFileBytes("#D1\t1\r\nbob\r\n");
    const std::string treeInfoBefore = trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + kShaftRow);
    // nth selects which file-system call of the take fails with disk full: nth = 1 fails the
    // first, nth = 2 the second, and so on, each run on a fresh vault.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            // The returned id lets Fired report whether the nth call was ever reached.
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode();
            fired = faults.Fired(id);
        }
        // Either outcome is allowed for a given nth; success must show the complete after state
        // and failure the complete before state.
        if (code == 0) {
            EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\owner.trel"), ownerAfter);
            EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), TreeInfoWithGearOwner("bob"));
            EXPECT_EQ(v.om.dpGetOwner(kGear), u"bob");
            EXPECT_EQ(v.TreeOwner(kGear), u"bob");
        } else {
            // 50 and 53 are the only failure codes accepted from a take.
            EXPECT_TRUE(code == 50 || code == 53) << code;
            EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
            EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
            EXPECT_EQ(v.TreeOwner(kGear), u"");
            EXPECT_FALSE(v.om.IsChangedSince(0));
            // Nothing is left for the recovery at the next start.
            EXPECT_TRUE(trel_NoJournalLeft(v.vault.Sub(u"_temp\\_transactions")));
        }
        // When the nth call was never reached, every call of the take has been failed once, so the
        // loop ends.
        if (fired == 0)
            break; // the whole take ran without reaching the nth call
        // Caps the loop at 200 runs so a take that keeps making calls cannot loop forever.
        ASSERT_LT(nth, 200u);
    }
}

TEST(ReleaseOwnership, TheOwnerReleasesAndTheOwnerFileGoes)
{
    OwnershipVault v;
    // The release below needs bob to really own gear, so a failed take stops the test.
    ASSERT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 0);
    ASSERT_TRUE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\owner.trel")));
    // Resetting the change time to 0 makes the later IsChangedSince(0) report the release alone,
    // not the take before it.
    v.om.SetLastChangeTimeForTest(0);
    int code = -1;
    // The owner's name in another letter case is the owner.
    EXPECT_TRUE(trel_ResultParts(trelDataManager().ReleaseOwnership(kGear, u"BOB"), code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\owner.trel")));
    // The tree-info table is back to its initial two rows.
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + kShaftRow));
    EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
    EXPECT_EQ(v.TreeOwner(kGear), u"");
    EXPECT_TRUE(v.om.IsChangedSince(0));
    // A single release writes no history, unlike the list release further down.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\history.trel")));
}

TEST(ReleaseOwnership, ThenTakeChangeOnlyTheNamedDocumentsRowWhateverTheLetterCaseOfItsName)
{
    OwnershipVault v;
    int code = -1;
    // shaft.mbfprt is the second row; the gear's row before it stays as it is.
    EXPECT_TRUE(trel_ResultParts(trelDataManager().ReleaseOwnership(u"SHAFT.MBFPRT", u"ann"), code));
    EXPECT_EQ(code, 0);
    // Only shaft's owner column is emptied; the row keeps its lowercase name although the call
    // used upper case.
    EXPECT_EQ(
        v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
        trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + "shaft.mbfprt\tN-2\tShaft\tA\t\t\t0\t0\t0\t0\r\n"));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\shaft_mbfprt\\owner.trel")));
    // A third spelling of the name finds the same row and writes bob into its owner column.
    EXPECT_EQ(trelDataManager().SetOwnership(u"Shaft.Mbfprt", u"bob", u"", false).GetCode(), 0);
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow +
                                  "shaft.mbfprt\tN-2\tShaft\tA\tbob\t\t0\t0\t0\t0\r\n"));
    EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"bob");
    EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"bob");
}

TEST(ReleaseOwnership, RefusalsChangeNothing)
{
    // One refused release: document, user, expected code, and an optional path pattern whose calls
    // all fail (null for none). Codes: 104 when the user is not the owner, administrators
    // included; 22 for an unknown or empty name; 1 when either table cannot be read.
    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* user;
        int code;
        const char* faultPattern; // a table that cannot be read
    } cases[] = {
        {"another user", u"shaft.mbfprt", u"bob", 104, nullptr},
        {"a project administrator is no owner", u"shaft.mbfprt", u"root", 104, nullptr},
        {"a free document", kGear, u"bob", 104, nullptr},
        {"not in the pool", u"none.mbfprt", u"ann", 22, nullptr},
        {"an empty name", u"", u"ann", 22, nullptr},
        // The tree-info table is readable and would be emptied first: it
        // must stay as it was while the owner file cannot be read.
        {"the owner table cannot be read", u"shaft.mbfprt", u"ann", 1, "*\\owner.trel"},
        {"the tree-info table cannot be read", u"shaft.mbfprt", u"ann", 1, "*\\treeinfo.trel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnershipVault v;
        // Cache cleared so the tables are read from disk, where the fault pattern can reach them.
        v.om.GetDataCacheManager()->Clear();
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        {
            trelFaultScope faults;
            // The pattern is widened char by char, which keeps these ASCII patterns unchanged.
            if (c.faultPattern)
                faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied,
                                  trelString(c.faultPattern, c.faultPattern + std::strlen(c.faultPattern)));
            // Every case must report not done, with the case's code.
            EXPECT_FALSE(trel_ResultParts(trelDataManager().ReleaseOwnership(c.document, c.user), code));
        }
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
    {
        // Unrestricted: not done, and no code for it.
        OwnershipVault v;
        // 77 is a sentinel: the expected 0 shows the call writes a code even when it reports not
        // done.
        int code = 77;
        EXPECT_FALSE(trel_ResultParts(trelDataManager().ReleaseOwnership(u"free.pdf", u"bob"), code));
        EXPECT_EQ(code, 0);
        // With the lock refused a release of an owned document is not done and reports 10.
        v.om.RefuseServerLockForTest(true);
        EXPECT_FALSE(trel_ResultParts(trelDataManager().ReleaseOwnership(u"shaft.mbfprt", u"ann"), code));
        EXPECT_EQ(code, 10);
        v.om.RefuseServerLockForTest(false);
    }
}

// Every file-system call of a release failing in turn: both tables and the
// pool and tree as before, or all as after.
TEST(ReleaseOwnership, EachFailingFileCallLeavesBothTablesBeforeOrAfter)
{
    // Same loop as the take's; a release's outcome is read from the returned flag rather than from
    // the code.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        bool released = false;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            released = trel_ResultParts(trelDataManager().ReleaseOwnership(u"shaft.mbfprt", u"ann"), code);
            fired = faults.Fired(id);
        }
        if (released) {
            EXPECT_EQ(code, 0);
            EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\shaft_mbfprt\\owner.trel")));
            EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
                      trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow +
                                          "shaft.mbfprt\tN-2\tShaft\tA\t\t\t0\t0\t0\t0\r\n"));
            EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"");
            EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"");
        } else {
            // A failed release always reports 1 here, not the 50 or 53 of a take.
            EXPECT_EQ(code, 1);
            EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
            EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
            EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"ann");
            EXPECT_FALSE(v.om.IsChangedSince(0));
            EXPECT_TRUE(trel_NoJournalLeft(v.vault.Sub(u"_temp\\_transactions")));
        }
        if (fired == 0)
            break;
        ASSERT_LT(nth, 200u);
    }
}

TEST(AddNote, AppendsToTheHistoryOfTheDocumentInItsPoolProject)
{
    OwnershipVault v;
    trelHistoryData::SetClock([]() -> int64_t { return 1500000000; }); // 07/14/2017 02:40:00 UTC
    int code = -1;
    // Empty project and action: the note goes to gear's pool project Alpha with the action "Add
    // Note" and the text.
    EXPECT_TRUE(trel_ResultParts(trelDataManager::AddNote(kGear, u"", u"", u"first", u"bob"), code));
    EXPECT_EQ(code, 0);
    // A project named by the caller does not move the note elsewhere.
    EXPECT_TRUE(trel_ResultParts(trelDataManager::AddNote(kGear, u"Open", u"Own", u"", u"ann"), code));
    EXPECT_EQ(code, 0);
    // The clock is reset so later tests use the real time.
    trelHistoryData::SetClock(nullptr);
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes("#D2\t4\r\n07/14/2017 02:40:00\tbob\tAdd Note\tfirst\r\n"
                                  "07/14/2017 02:40:00\tann\tOwn\t\r\n"));
    // No folder is created for gear under Open.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Open\\gear_mbfprt")));
}

TEST(AddNote, RefusalsAndDocumentsWithoutHistory)
{
    OwnershipVault v;
    const trelFolderSnapshot before = v.Projects();
    int code = -1;
    // Naming a project does not help an unknown or empty document: both are refused with 22.
    EXPECT_FALSE(trel_ResultParts(trelDataManager::AddNote(u"none.mbfprt", u"Alpha", u"", u"x", u"bob"), code));
    EXPECT_EQ(code, 22);
    code = -1;
    EXPECT_FALSE(trel_ResultParts(trelDataManager::AddNote(u"", u"Alpha", u"", u"x", u"bob"), code));
    EXPECT_EQ(code, 22);
    // A document of a project without revision management: nothing
    // written, and no code.
    code = 77;
    // loose.pdf in Open is reported done with code 0, and the snapshot check below confirms
    // nothing was written.
    EXPECT_TRUE(trel_ResultParts(trelDataManager::AddNote(u"loose.pdf", u"Open", u"", u"x", u"bob"), code));
    EXPECT_EQ(code, 0);
    v.om.RefuseServerLockForTest(true);
    EXPECT_FALSE(trel_ResultParts(trelDataManager::AddNote(kGear, u"", u"", u"x", u"bob"), code));
    EXPECT_EQ(code, 10);
    v.om.RefuseServerLockForTest(false);
    // The refusals and loose.pdf above together leave the projects folder as it was.
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));

    // A write that fails leaves the history as it was.
    ASSERT_TRUE(trel_ResultParts(trelDataManager::AddNote(kGear, u"", u"", u"kept", u"bob"), code));
    const std::string history = v.Read("projects\\Alpha\\gear_mbfprt\\history.trel");
    {
        trelFaultScope faults;
        // Only Replace calls fail; reads and other calls go through, so the note is refused with
        // 50 when the history file would be replaced.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull);
        code = -1;
        EXPECT_FALSE(trel_ResultParts(trelDataManager::AddNote(kGear, u"", u"", u"lost", u"bob"), code));
        EXPECT_EQ(code, 50);
    }
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"), history);
}

namespace {

// History rows that a list take and a list release write for bob, at the time the fixed clock
// gives.
const char kOwnNote[] = "07/14/2017 02:40:00\tbob\tOwn\t\r\n";
const char kDisownNote[] = "07/14/2017 02:40:00\tbob\tDisown\t\r\n";

// Six names: gear, bolt from project Beta, an unrestricted file, shaft owned by ann, an unknown
// name, and gear again in upper case.
trelStringArray ListTakenByBob()
{
    return {kGear, u"bolt.mbfprt", u"free.pdf", u"shaft.mbfprt", u"none.mbfprt", u"GEAR.MBFPRT"};
}

} // namespace

TEST(ArrayOwnership, AListOverTwoProjectsTakesTheFreeOnesAndReleasesThemAgain)
{
    OwnershipVault v;
    // While it lives, FixedHistoryClock makes every history row carry the same time, so the
    // expected bytes can be spelled out.
    FixedHistoryClock clock;
    int code = -1;
    // gear (Alpha) and bolt (Beta) are taken; free.pdf (no access control),
    // an unknown name and gear listed again are skipped silently; shaft is
    // owned by ann: 6.
    EXPECT_TRUE(trel_ResultParts(trelDataManager().ArraySetOwnership(ListTakenByBob(), u"bob"), code));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nbob\r\n"));
    EXPECT_EQ(v.Read("projects\\Beta\\bolt_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nbob\r\n"));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), TreeInfoWithGearOwner("bob"));
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes("#D1\t10\r\nbolt.mbfprt\tN-3\tBolt\tA\tbob\t\t0\t0\t0\t0\r\n"));
    // Unlike a single take, a list take appends an "Own" note to each taken document's history.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes(std::string("#D1\t4\r\n") + kOwnNote));
    EXPECT_EQ(v.Read("projects\\Beta\\bolt_mbfprt\\history.trel"),
              trel_TableFileBytes(std::string("#D1\t4\r\n") + kOwnNote));
    // shaft's owner file keeps ann and it gets no history, although it was in the list.
    EXPECT_EQ(v.Read("projects\\Alpha\\shaft_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\shaft_mbfprt\\history.trel")));
    for (const char16_t* d : {kGear, u"bolt.mbfprt"}) {
        EXPECT_EQ(v.om.dpGetOwner(d), u"bob");
        EXPECT_EQ(v.TreeOwner(d), u"bob");
    }
    EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
    EXPECT_TRUE(v.om.IsChangedSince(0));

    // Releasing the same list: shaft belongs to ann (6); the rest is
    // released, the owner files go and "Disown" follows "Own".
    code = -1;
    EXPECT_TRUE(trel_ResultParts(trelDataManager().ArrayReleaseOwnership(ListTakenByBob(), u"bob"), code));
    EXPECT_EQ(code, 6);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\owner.trel")));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Beta\\bolt_mbfprt\\owner.trel")));
    // Both tree-info tables return to their initial rows.
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + kShaftRow));
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D1\t10\r\n") + kBoltRow));
    EXPECT_EQ(v.Read("projects\\Beta\\bolt_mbfprt\\history.trel"),
              trel_TableFileBytes(std::string("#D2\t4\r\n") + kOwnNote + kDisownNote));
    for (const char16_t* d : {kGear, u"bolt.mbfprt"}) {
        EXPECT_EQ(v.om.dpGetOwner(d), u"");
        EXPECT_EQ(v.TreeOwner(d), u"");
    }
    EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
}

TEST(ArrayOwnership, RefusedAndSkippedDocumentsChangeNothing)
{
    struct Case {
        const char* what;
        bool take;
        trelStringArray documents;
        const char16_t* user;
        int code;
    } cases[] = {
        {"an empty list", true, {}, u"bob", 0},
        {"only documents skipped silently", true, {u"free.pdf", u"none.mbfprt", u""}, u"bob", 0},
        {"the owner takes it again", true, {u"shaft.mbfprt"}, u"ann", 6},
        {"an administrator cannot take an owned one", true, {u"shaft.mbfprt"}, u"root", 6},
        {"a reader", true, {kGear}, u"carl", 6},
        {"nobody owns it", false, {kGear}, u"bob", 0},
        {"another user's", false, {u"shaft.mbfprt"}, u"bob", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        trelDataManager dm;
        // Every case reports done, even those that refuse with 6.
        EXPECT_TRUE(c.take ? trel_ResultParts(dm.ArraySetOwnership(c.documents, c.user), code)
                           : trel_ResultParts(dm.ArrayReleaseOwnership(c.documents, c.user), code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
    {
        OwnershipVault v;
        // With the lock refused the whole list is not done and reports 10.
        v.om.RefuseServerLockForTest(true);
        int code = -1;
        EXPECT_FALSE(trel_ResultParts(trelDataManager().ArraySetOwnership({kGear}, u"bob"), code));
        EXPECT_EQ(code, 10);
        v.om.RefuseServerLockForTest(false);
    }
}

TEST(ArrayOwnership, ADocumentWhoseOwnerTableCannotBeReadKeepsItsRow)
{
    OwnershipVault v;
    int code = -1;
    {
        trelFaultScope faults;
        // Only gear's owner table fails; bolt's is readable.
        faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, u"*\\gear_mbfprt\\owner.trel");
        EXPECT_TRUE(trel_ResultParts(trelDataManager().ArraySetOwnership({kGear, u"bolt.mbfprt"}, u"bob"), code));
    }
    // 6 for gear's refusal, yet bolt is still taken: one refused document does not stop the rest
    // of the list.
    EXPECT_EQ(code, 6);
    // Alpha's tree-info keeps gear's row unowned, and gear gets no history note.
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + kShaftRow));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\history.trel")));
    EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
    EXPECT_EQ(v.om.dpGetOwner(u"bolt.mbfprt"), u"bob");
}

// Every file-system call of a two-project list take, and of its release,
// failing in turn. A table that cannot be read refuses its document alone
// (6); whatever happens, each document is whole as before or whole as
// after: its owner file, its tree-info row, its history, the pool and the
// tree agree.
TEST(ArrayOwnership, EachFailingFileCallLeavesEachDocumentBeforeOrAfter)
{
    // Runs the nth-call loop for a list take and then for a list release of the same two
    // documents.
    for (bool take : {true, false}) {
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << (take ? "take " : "release ") << nth);
            OwnershipVault v;
            FixedHistoryClock clock;
            const trelStringArray list = {kGear, u"bolt.mbfprt"};
            int code = -1;
            // The setup take runs before the fault scope exists, so nth counts only calls of the
            // release under test.
            if (!take)
                ASSERT_TRUE(trel_ResultParts(trelDataManager().ArraySetOwnership(list, u"bob"), code));
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
                trelDataManager dm;
                EXPECT_TRUE(take ? trel_ResultParts(dm.ArraySetOwnership(list, u"bob"), code)
                                 : trel_ResultParts(dm.ArrayReleaseOwnership(list, u"bob"), code));
                fired = faults.Fired(id);
            }
            // Under any failure a list reports 6 or 0, never a list-wide refusal.
            EXPECT_TRUE(code == 0 || code == 6) << code;
            // Per-document expectations: pool name, document folder, tree-info path, and a
            // function building that table's bytes for a given owner.
            struct Doc {
                const char16_t* name;
                const char* folder;
                const char* treeInfo;
                std::string (*treeInfoBytes)(const std::string& owner);
            } docs[] = {{kGear, "projects\\Alpha\\gear_mbfprt\\", "projects\\Alpha\\tvxrc\\treeinfo.trel",
                         &TreeInfoWithGearOwner},
                        {u"bolt.mbfprt", "projects\\Beta\\bolt_mbfprt\\", "projects\\Beta\\tvxrc\\treeinfo.trel",
                         [](const std::string& owner) {
                             return trel_TableFileBytes("#D1\t10\r\nbolt.mbfprt\tN-3\tBolt\tA\t" + owner +
                                                        "\t\t0\t0\t0\t0\r\n");
                         }}};
            for (const Doc& d : docs) {
                SCOPED_TRACE(testing::Message() << d.folder);
                // The pool's owner decides which state the document is in; owner file, tree-info
                // row, history and tree must all agree with it.
                const trelString owner = v.om.dpGetOwner(d.name);
                // changed means the document reached the after state: owned after a take, free
                // after a release.
                const bool changed = take ? !owner.empty() : owner.empty();
                if (code == 0)
                    EXPECT_TRUE(changed);
                EXPECT_EQ(v.TreeOwner(d.name), owner);
                EXPECT_EQ(trelFileSystem::Exists(v.Sub(std::string(d.folder) + "owner.trel")), !owner.empty());
                // A document's owner is bob or empty; e.g. a released gear expects Alpha's table
                // with an empty owner in gear's row and shaft's row as before.
                EXPECT_EQ(v.Read(d.treeInfo), d.treeInfoBytes(owner.empty() ? "" : "bob"));
                // A take adds "Own" only if it changed; a release starts from the setup's "Own"
                // and adds "Disown" if it changed, e.g. an unchanged release expects one row.
                std::string notes;
                if (!take || changed)
                    notes += kOwnNote;
                if (!take && changed)
                    notes += kDisownNote;
                // Counting newlines gives the row count for the header, e.g. two notes give
                // "#D2\t4".
                const int rows = static_cast<int>(std::count(notes.begin(), notes.end(), '\n'));
                if (rows == 0)
                    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(std::string(d.folder) + "history.trel")));
                else
                    EXPECT_EQ(v.Read(std::string(d.folder) + "history.trel"),
                              trel_TableFileBytes("#D" + std::to_string(rows) + "\t4\r\n" + notes));
            }
            // A refusal leaves nothing for the recovery (a committed journal
            // whose removal failed is the next start's to delete).
            if (code != 0)
                ExpectNoJournalLeft(v);
            if (fired == 0)
                break;
            // Capped at 400 runs, since a list over two projects makes more calls than a single
            // take.
            ASSERT_LT(nth, 400u);
        }
    }
}

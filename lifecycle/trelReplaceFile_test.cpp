// Replacing a revision's stored file over a real temporary vault: the cases
// of one request as a table, the times the revision keeps, and every file
// call failing in turn (also a second one while the first is undone).
#include "lifecycle/trelReplaceFile.h"

#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "lifecycle/trelReplaceFileInfo.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelHistoryData.h"
#include "records/trelResponseCheckInInfo.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelRevisionVault.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<trelString>>;
// The staged file's modified time, set by Stage; after a replacement without UseOldTime it becomes
// the stored file's time, the pool's time and the revision row's modified time (1600000000 in the
// expected revisions table).
constexpr int64_t kStagedTime = 1600000000;
constexpr char16_t kAsm[] = u"asm.mbfasm";

// The cells of a table file as it stands on disk.
Rows Cells(trelRevisionVault& v, trelStringView relative)
{
    // Opens the table with trelUse::Compact and reads every cell as a string, row by row; when the
    // file cannot be used the EXPECT fails and the loops see whatever row and column counts the
    // table then reports.
    trelFileData table;
    EXPECT_TRUE(table.Use(v.Sub(relative), trelUse::Compact));
    Rows rows;
    for (int r = 0; r < table.GetRowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < table.GetColCount(); ++c)
            rows.back().push_back(table.GetCellString(r, c));
    }
    return rows;
}

// Writes the bytes to the document's staging path and gives the file kStagedTime, so a test can
// tell the new file's time from the revision's recorded kFileTime.
void Stage(trelRevisionVault& v, trelStringView document, const std::string& bytes = "the new file")
{
    ASSERT_TRUE(trel_WriteTestFile(v.Sub(trelRevisionVault::Staged(document)), bytes));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(v.Sub(trelRevisionVault::Staged(document)), kStagedTime), 0u);
}

// Builds the request as the client form does, with ModTime -1, runs a fresh operation and returns
// only the answer's code; Execute always returns the answer it made, so the dereference holds.
int32_t Replace(trelStringView document, trelStringView revision, trelStringView user, bool useOldTime = false,
                trelStringView note = u"new tolerances")
{
    const trelReplaceFileInfo request(document, revision, user, note, -1, useOldTime);
    trelReplaceFile operation;
    return operation.Execute(&request)->GetErrorCode();
}

std::string Bytes(trelRevisionVault& v, trelStringView relative)
{
    std::string bytes;
    EXPECT_EQ(trelFileSystem::ReadFile(v.Sub(relative), bytes), 0u);
    return bytes;
}

int64_t ModifiedTime(trelRevisionVault& v, trelStringView relative)
{
    trelFileInfo info;
    EXPECT_EQ(trelFileSystem::GetInfo(v.Sub(relative), info), 0u);
    return info.modifiedTime;
}

TEST(trelReplaceFile, RefusedRequestsAnswerTheirCodeAndTouchNothing)
{
    // One refused request per row: each runs on a new vault, and the snapshots before and after
    // must match, so a refusal leaves no file, journal or history row behind.
    struct Case {
        const char* name;
        trelString document;
        trelString revision;
        trelString user;
        bool staged;
        int32_t code;
    };
    // The unsafe names answer 13 because CheckRequest tests them before it looks anything up; the
    // staged-file and missing-revision cases answer 50 only after the owner and project checks
    // passed.
    const std::vector<Case> cases = {
        {"a user who does not own the document", kAsm, u"A-02", u"carol", true, 102},
        {"a document outside the vault", u"nowhere.mbfprt", u"A", u"ann", true, 22},
        {"a document that is not a part, assembly or drawing", u"o.pdf", u"A", u"ann", true, 13},
        {"no staged file", kAsm, u"A-02", u"ann", false, 50},
        {"a revision the document does not have", kAsm, u"Z-99", u"ann", true, 50},
        {"a document name that climbs out of the staging folder", u"..\\asm.mbfasm", u"A-02", u"ann", true, 13},
        {"a document name with a separator", u"a/b.mbfasm", u"A-02", u"ann", true, 13},
        {"a reserved device name", u"CON", u"A-02", u"ann", true, 13},
        {"an empty document name", u"", u"A-02", u"ann", true, 13},
        {"a revision label that climbs out of the document", kAsm, u"../../x", u"ann", true, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trelRevisionVault v;
        if (c.staged)
            Stage(v, kAsm);
        // Taken after staging, so the staged file itself must still be there when the request is
        // refused.
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        EXPECT_EQ(Replace(c.document, c.revision, c.user), c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
    }
}

// The owner is "ann" and the request names "ANN": the owner check compares without regard to case,
// while the history row keeps the name as sent.
TEST(trelReplaceFile, TheOwnerReplacesAnOlderRevisionsFileAndItsRowTakesTheNewFilesTime)
{
    trelRevisionVault v;
    Stage(v, kAsm);
    const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
    // The pool has read the old file's times already.
    ASSERT_EQ(v.Om().dpGetModifiedTime(kAsm, u"A-02"), trelRevisionVault::kFileTime);

    ASSERT_EQ(Replace(kAsm, u"A-02", u"ANN"), 0);

    const trelString stored = trelRevisionVault::StoredFile(kAsm, u"A-02");
    EXPECT_EQ(Bytes(v, stored), "the new file");
    EXPECT_EQ(ModifiedTime(v, stored), kStagedTime);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(trelRevisionVault::Staged(kAsm))));
    EXPECT_EQ(v.Om().dpGetModifiedTime(kAsm, u"A-02"), kStagedTime);
    const trelString folder = trelRevisionVault::Folder(kAsm);
    // Only A-02's modified column changes, to kStagedTime; its created time 1399999900 is kept,
    // and A-01 and B-01 stay as they were.
    EXPECT_EQ(Cells(v, folder + u"\\revisions.trel"), (Rows{{u"A-01", u"", u"1400000000", u"1399999900"},
                                                            {u"A-02", u"", u"1600000000", u"1399999900"},
                                                            {u"B-01", u"", u"1400000000", u"1399999900"}}));
    EXPECT_EQ(Cells(v, folder + u"\\history.trel"), (Rows{{trelHistoryData::FormatDate(trelRevisionVault::kNoteTime),
                                                           u"ANN", u"Vault Upgrade", u"new tolerances"}}));
    // Nothing else changed: properties, references and the latest
    // revision stay.
    trelFolderSnapshot expected = before;
    // The expected tree is the old one with the staged file gone, the stored file new, and both
    // tables taken from disk at any time, since their cells were checked above; comparing the
    // whole tree then shows nothing else changed.
    expected.Remove(trelRevisionVault::Staged(kAsm));
    expected.SetFile(stored, "the new file", kStagedTime);
    const trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
    expected.SetFile(folder + u"\\revisions.trel", now.Entries().at(folder + u"\\revisions.trel").bytes,
                     trelFolderSnapshot::kAnyTime);
    expected.SetFile(folder + u"\\history.trel", now.Entries().at(folder + u"\\history.trel").bytes,
                     trelFolderSnapshot::kAnyTime);
    EXPECT_TRUE(trel_SameSnapshot(expected, now));
    trelString latest;
    // The latest revision stays B-01: replacing an older revision's file makes no revision.
    ASSERT_TRUE(v.Om().dpGetLatestRevision(kAsm, latest));
    EXPECT_EQ(latest, u"B-01");
}

// With UseOldTime the stored file takes the revision's recorded time kFileTime instead of
// kStagedTime, the time step never runs, so the revisions table stays byte for byte, and the pool
// keeps its time.
TEST(trelReplaceFile, KeepingTheOldTimeLeavesTheRevisionsTableAsItWas)
{
    trelRevisionVault v;
    Stage(v, u"w.mbfdrw");
    const trelString revisions = trelRevisionVault::Folder(u"w.mbfdrw") + u"\\revisions.trel";
    const std::string table = Bytes(v, revisions);
    ASSERT_EQ(Replace(u"w.mbfdrw", u"A", u"ann", true, u""), 0);
    const trelString stored = trelRevisionVault::StoredFile(u"w.mbfdrw", u"A");
    EXPECT_EQ(Bytes(v, stored), "the new file");
    EXPECT_EQ(ModifiedTime(v, stored), trelRevisionVault::kFileTime);
    EXPECT_EQ(Bytes(v, revisions), table);
    EXPECT_EQ(v.Om().dpGetModifiedTime(u"w.mbfdrw", u"A"), trelRevisionVault::kFileTime);
    EXPECT_EQ(Cells(v, trelRevisionVault::Folder(u"w.mbfdrw") + u"\\history.trel")[0][2], u"Vault Upgrade");
}

TEST(trelReplaceFile, EachFailingFileCallLeavesTheVaultAndPoolBeforeOrAfter)
{
    trelVaultOutcome outcome;
    {
        // A run without faults on its own vault records which paths a successful replacement
        // changes; each faulted run that succeeds must make exactly these changes.
        trelRevisionVault reference;
        Stage(reference, kAsm);
        const trelFolderSnapshot before = trelFolderSnapshot::Take(reference.Root());
        ASSERT_EQ(Replace(kAsm, u"A-02", u"ann"), 0);
        outcome = trelVaultOutcome::Between(before, trelFolderSnapshot::Take(reference.Root()));
        ASSERT_FALSE(outcome.changed.empty());
    }
    // A second fault strikes the first file call of the undo too; the
    // recovery at the next start then finishes it.
    for (bool secondFault : {false, true}) {
        bool finished = false;
        int failedRuns = 0;
        // The nth file call under the vault fails; the cap of 500 only ends the loop, and
        // EXPECT_TRUE(finished) below shows it was never reached.
        for (uint32_t nth = 1; !finished && nth < 500; ++nth) {
            SCOPED_TRACE("file call " + std::to_string(nth) + (secondFault ? " and the next" : ""));
            trelRevisionVault v;
            Stage(v, kAsm);
            const int oldTime = v.Om().dpGetModifiedTime(kAsm, u"A-02");
            const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
            trelServerLogScope log;
            int32_t code = -1;
            {
                trelFaultScope faults;
                // Faults are limited to paths under this vault's root, so files outside it are not
                // affected.
                const int rule = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, v.Root() + u"*", nth);
                if (secondFault)
                    faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, v.Root() + u"*", nth + 1);
                code = Replace(kAsm, u"A-02", u"ann");
                // A rule that never fired means the operation made fewer than nth file calls, so
                // every call has had its fault.
                finished = faults.Fired(rule) == 0;
            }
            if (code != 0)
                (void)trel_RecoverTransactions(v.Root());
            trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
            if (code == 0) {
                // Committed journals are dropped from the snapshot before it is compared with the
                // reference outcome.
                trel_DropCommittedJournals(now);
                ASSERT_TRUE(trel_SameSnapshot(outcome.Apply(before), now));
                EXPECT_EQ(v.Om().dpGetModifiedTime(kAsm, u"A-02"), kStagedTime);
            } else {
                ++failedRuns;
                EXPECT_EQ(code, 50);
                // Any failure must end, after recovery, in the vault exactly as before, with the
                // pool's old time.
                ASSERT_TRUE(trel_SameSnapshot(before, now)) << log.Text();
                EXPECT_EQ(v.Om().dpGetModifiedTime(kAsm, u"A-02"), oldTime);
            }
        }
        EXPECT_TRUE(finished);
        // More than five failed runs shows the faults really struck the operation's calls rather
        // than passing unnoticed.
        EXPECT_GT(failedRuns, 5);
    }
}

} // namespace

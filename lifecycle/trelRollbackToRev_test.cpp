// Rolling a document back over a real temporary vault (asm.mbfasm with
// and B-01, the parts it references and the drawing that shows
// it): the cases of one request as a table, the references re-pointed, and
// every changing file call failing in turn (also a second one while the
// first is undone).
#include "lifecycle/trelRollbackToRev.h"

#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelHistoryData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelDataCacheManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelRevisionVault.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<trelString>>;
constexpr char16_t kAsm[] = u"asm.mbfasm";
// The dated folder of the rolled-back document in the project's obsolete
// folder, at the vault's fixed clock (07/14/2017 02:40:00 UTC).
constexpr char16_t kObsolete[] = u"projects\\prj\\obsolete\\asm_mbfasm_Date_071417_Time_024000";
// Where the indexer may note that the index needs a rebuild.
constexpr char16_t kIndexerFlagFile[] = u"tvxrc\\globals.trel";

// Name and revision (the first two cells) of each row of a table file; no
// rows for a file that is not there.
Rows NamesAndRevisions(trelRevisionVault& v, trelStringView relative)
{
    Rows rows;
    if (!trelFileSystem::Exists(v.Sub(relative)))
        return rows;
    trelFileData table;
    EXPECT_TRUE(table.Use(v.Sub(relative), trelUse::Compact));
    for (int r = 0; r < table.GetRowCount(); ++r)
        rows.push_back({table.GetCellString(r, 0), table.GetCellString(r, 1)});
    return rows;
}

trelString Items(trelStringView document, trelStringView revision, trelStringView file)
{
    return trelRevisionVault::RevisionFolder(document, revision) + u"\\" + trelString(file);
}

// Latest revision and status of asm.mbfasm in the pool, the tree-info
// table on disk and the memory tree.
struct Latest {
    trelString revision;
    trelString status;
};
void ExpectLatest(trelRevisionVault& v, const Latest& expected)
{
    trelString latest;
    ASSERT_TRUE(v.Om().dpGetLatestRevision(kAsm, latest));
    EXPECT_EQ(latest, expected.revision);
    EXPECT_EQ(v.Om().dpGetStatus(kAsm), expected.status);
    trelTreeInfoData treeInfo;
    ASSERT_TRUE(treeInfo.Use(v.Sub(u"projects\\prj\\tvxrc\\treeinfo.trel"), trelUse::Compact));
    trelTreeInfoDataEntry row;
    ASSERT_TRUE(treeInfo.GetEntry(kAsm, row));
    EXPECT_EQ(row.GetRevision(), expected.revision);
    EXPECT_EQ(row.GetStatus(), expected.status);
    const trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(kAsm);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetRevision(), expected.revision);
    EXPECT_EQ(item->GetStatus(), expected.status);
}

// Everything a rollback of asm.mbfasm to A-02 leaves in the vault.
void ExpectRolledBackToA02(trelRevisionVault& v, bool latestFolder)
{
    const trelString folder = trelRevisionVault::Folder(kAsm);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(folder + u"\\B-01")));
    EXPECT_EQ(trel_ReadTestFile(v.Sub(trelString(kObsolete) + u"\\B-01\\_mbfasm")), "asm.mbfasm B-01");
    EXPECT_EQ(NamesAndRevisions(v, trelString(kObsolete) + u"\\B-01\\references.trel"),
              (Rows{{u"p.mbfprt", u"A"}, {u"q.mbfprt", u"B"}}));
    EXPECT_EQ(NamesAndRevisions(v, folder + u"\\revisions.trel"), (Rows{{u"A-01", u""}, {u"A-02", u""}}));
    trelFileData history;
    ASSERT_TRUE(history.Use(v.Sub(folder + u"\\history.trel"), trelUse::Compact));
    ASSERT_EQ(history.GetRowCount(), 1);
    EXPECT_EQ(history.GetCellString(0, 0), trelHistoryData::FormatDate(trelRevisionVault::kNoteTime));
    EXPECT_EQ(history.GetCellString(0, 1), u"ann");
    EXPECT_EQ(history.GetCellString(0, 2), u"Delete revision: B-01");
    EXPECT_EQ(history.GetCellString(0, 3), u"");
    // A-02 uses p A as B-01 did: its where-used entry follows; q B was
    // used by B-01 alone; the drawing now shows A-02.
    EXPECT_EQ(NamesAndRevisions(v, Items(u"p.mbfprt", u"A", u"whereused.trel")), (Rows{{kAsm, u"A-02"}}));
    EXPECT_EQ(NamesAndRevisions(v, Items(u"q.mbfprt", u"B", u"whereused.trel")), Rows{});
    EXPECT_EQ(NamesAndRevisions(v, Items(u"q.mbfprt", u"A", u"whereused.trel")), (Rows{{kAsm, u"A-01"}}));
    EXPECT_EQ(NamesAndRevisions(v, Items(u"w.mbfdrw", u"A", u"references.trel")), (Rows{{kAsm, u"A-02"}}));
    if (latestFolder) {
        EXPECT_EQ(trel_ReadTestFile(v.Sub(u"projects\\prj\\latest\\asm.mbfasm")), "asm.mbfasm A-02");
    }
    ExpectLatest(v, {u"A-02", u"Released"});
    const trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(kAsm);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetDescription(), u"asm.mbfasm A-02");
}

TEST(trelRollbackToRev, RollbacksAnswerTheirCodeAndOnlyTheOwnersRollbackChangesTheVault)
{
    struct Case {
        const char* name;
        int userDeleteDoc;
        bool latestFolder;
        trelString document;
        trelString user;
        trelString revision;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"the owner rolls back to A-02", 0, false, kAsm, u"ann", u"A-02", 0},
        {"the same with a latest folder", 0, true, kAsm, u"ann", u"A-02", 0},
        {"the label in another letter case", 0, false, kAsm, u"ann", u"a-02", 209},
        {"a user who does not own the document", 0, false, kAsm, u"carol", u"A-02", 104},
        {"nobody may delete documents", 2, false, kAsm, u"ann", u"A-02", 108},
        {"only administrators may delete documents", 1, false, kAsm, u"ann", u"A-02", 108},
        {"a document outside the vault", 0, false, u"nowhere.mbfasm", u"ann", u"A", 22},
        {"no document named", 0, false, u"", u"ann", u"A-02", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trelRevisionVault v;
        v.SetSettings(c.userDeleteDoc, c.latestFolder);
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        trelRollbackToRev operation;
        const trelError result = operation.Execute(c.user, u"", c.document, c.revision);
        EXPECT_EQ(result.GetCode(), c.code) << trel_Utf16ToUtf8(result.GetMessage());
        if (c.code == 0 && !c.document.empty()) {
            ExpectRolledBackToA02(v, c.latestFolder);
        } else {
            trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
            EXPECT_TRUE(trel_SameSnapshot(before, now));
            ExpectLatest(v, {u"B-01", u"In Work"});
        }
    }
}

TEST(trelRollbackToRev, RollingBackToTheLatestRemovesNothingAndTakesItsStatus)
{
    trelRevisionVault v;
    v.Om().dpSetStatus(kAsm, u"Stale");
    const trelString folder = trelRevisionVault::Folder(kAsm);
    const std::string revisions = trel_ReadTestFile(v.Sub(folder + u"\\revisions.trel"));
    trelRollbackToRev operation;
    ASSERT_EQ(operation.Execute(u"ann", u"", kAsm, u"B-01").GetCode(), 0);
    EXPECT_EQ(trel_ReadTestFile(v.Sub(folder + u"\\revisions.trel")), revisions);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(folder + u"\\history.trel")));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\prj\\obsolete")));
    ExpectLatest(v, {u"B-01", u"In Work"});
}

TEST(trelRollbackToRev, ATableThatCannotBeReadAnswersFiftyAndChangesNothing)
{
    const trelString folder = trelRevisionVault::Folder(kAsm);
    for (const trelString& table : {folder + u"\\revisions.trel", folder + u"\\history.trel"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(table));
        trelRevisionVault v;
        ASSERT_TRUE(trel_WriteTestFile(v.Sub(folder + u"\\history.trel"),
                                       trel_TestTableBytes({{u"01/01/2017 00:00:00", u"ann", u"Check In", u""}}, 4)));
        v.Om().GetDataCacheManager()->RemoveDocument(kAsm, u"prj");
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        int32_t code = -1;
        {
            trelFaultScope faults;
            faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, v.Sub(table));
            trelRollbackToRev operation;
            code = operation.Execute(u"ann", u"", kAsm, u"A-02").GetCode();
        }
        EXPECT_EQ(code, 50);
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
        ExpectLatest(v, {u"B-01", u"In Work"});
    }
}

// The file calls that change the vault (reads and looks that fail before
// the transaction only make the rollback refuse or leave out what they
// could not see, which the item tables' loader does not report).
const trelFsCall kChangingCalls[] = {trelFsCall::Write,           trelFsCall::Sync,   trelFsCall::CreateDirectory,
                                     trelFsCall::DeleteFile,      trelFsCall::Move,   trelFsCall::Copy,
                                     trelFsCall::RemoveDirectory, trelFsCall::Replace};

TEST(trelRollbackToRev, EachFailingChangeLeavesTheVaultAndMemoryBeforeOrAfter)
{
    // The vault after the rollback, from a run without faults.
    trelVaultOutcome outcome;
    {
        trelRevisionVault reference;
        reference.SetSettings(0, true);
        const trelFolderSnapshot before = trelFolderSnapshot::Take(reference.Root());
        trelRollbackToRev operation;
        ASSERT_EQ(operation.Execute(u"ann", u"", kAsm, u"A-02").GetCode(), 0);
        outcome = trelVaultOutcome::Between(before, trelFolderSnapshot::Take(reference.Root()), {kIndexerFlagFile});
    }

    for (trelFsCall call : kChangingCalls) {
        for (bool secondFault : {false, true}) {
            bool finished = false;
            for (uint32_t nth = 1; !finished && nth < 200; ++nth) {
                SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " + std::to_string(nth) +
                             (secondFault ? " and the next change" : ""));
                trelRevisionVault v;
                v.SetSettings(0, true);
                const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
                int32_t code = -1;
                {
                    trelFaultScope faults;
                    const int rule = faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth);
                    // The undo meets failures of the same kind from there on.
                    if (secondFault)
                        faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth + 1, 0);
                    trelRollbackToRev operation;
                    code = operation.Execute(u"ann", u"", kAsm, u"A-02").GetCode();
                    finished = faults.Fired(rule) == 0;
                }
                if (code != 0)
                    (void)trel_RecoverTransactions(v.Root());
                trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
                if (code == 0) {
                    trel_DropCommittedJournals(now);
                    trelFolderSnapshot expected = outcome.Apply(before);
                    if (now.Has(kIndexerFlagFile))
                        expected.SetFile(kIndexerFlagFile, now.Entries().at(kIndexerFlagFile).bytes,
                                         trelFolderSnapshot::kAnyTime);
                    ASSERT_TRUE(trel_SameSnapshot(expected, now));
                    ExpectLatest(v, {u"A-02", u"Released"});
                } else {
                    EXPECT_EQ(code, 53);
                    ASSERT_TRUE(trel_SameSnapshot(before, now));
                    ExpectLatest(v, {u"B-01", u"In Work"});
                }
            }
            EXPECT_TRUE(finished);
        }
    }
}

} // namespace

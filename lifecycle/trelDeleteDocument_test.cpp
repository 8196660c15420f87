// Deleting documents on a real temporary vault (trelDeleteVault: Shaft in
// Pump uses Bracket and the reference-only parts Bolt, Nut and Washer, and
// is used by Frame in Sub), at a fixed clock: the obsolete places, the
// neighbours' tables, the orphans, refusals as a table, every changing file
// call failing in turn, and the process ended at each file call.
#include "lifecycle/trelDeleteDocument.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelDeleteVault.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Rows = trelDeleteVault::Rows;
using V = trelDeleteVault;
constexpr char16_t kOutside[] = u"Not Revision Managed";
constexpr char16_t kPumpTreeInfo[] = u"projects\\Pump\\tvxrc\\treeinfo.trel";
constexpr char16_t kStdTreeInfo[] = u"projects\\Std\\tvxrc\\treeinfo.trel";
constexpr char16_t kPumpCustom[] = u"projects\\Pump\\tvxrc\\custom_properties.trel";
constexpr char16_t kStdCustom[] = u"projects\\Std\\tvxrc\\custom_properties.trel";

bool Has(const std::vector<trelString>& names, trelStringView name)
{
    for (const trelString& n : names)
        if (trel_EqualsNoCase(n, name))
            return true;
    return false;
}

bool InTree(trelStringView name)
{
    return trelMemTreeManager::GetInstance()->FindItem(name) != nullptr;
}

void SetDeleteSetting(int userDeleteDoc)
{
    trelObjectManager* om = trel_GetObjectManager();
    trelGlobalSettings settings;
    ASSERT_TRUE(om->GetGlobalSettings(settings));
    settings.UserDeleteDoc = userDeleteDoc;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
}

trelFolderSnapshot WithoutDerived(trelFolderSnapshot s)
{
    return V::WithoutDerived(std::move(s));
}

TEST(trelDeleteDocument, AnAssemblyGoesToTheObsoleteFolderWithItsOrphansAndItsNeighboursForgetIt)
{
    V v;
    trelDeleteDocument operation;
    ASSERT_EQ(operation.Execute(u"SHAFT.mbfasm", u"ANN", false).GetCode(), 0);

    // Kept, under its folder name in lower case and the deletion time.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(V::Folder(u"Pump", u"Shaft.mbfasm"))));
    EXPECT_TRUE(trelFileSystem::IsFile(
        v.Sub(u"projects\\Pump\\obsolete\\shaft_mbfasm_Date_070306_Time_140509\\A\\references.trel")));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\Pump\\latest\\Shaft.mbfasm")));
    // The orphans: Bolt beside it in Pump, Washer in its own project; Nut,
    // still used by Frame, stays and forgets Shaft.
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"projects\\Pump\\obsolete\\bolt_mbfprt_Date_070306_Time_140509")));
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"projects\\Std\\obsolete\\washer_mbfprt_Date_070306_Time_140509")));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(V::Folder(u"Pump", u"Bolt.mbfprt"))));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(V::Folder(u"Std", u"Washer.mbfprt"))));
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Std", u"Nut.mbfprt", kOutside, u"whereused.trel")),
              (Rows{V::Link(u"Frame.mbfasm", u"A")}));
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Pump", u"Bracket.mbfprt", u"A", u"whereused.trel")), Rows{});
    // Frame keeps its reference, without a revision and in state 3.
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Sub", u"Frame.mbfasm", u"A", u"references.trel")),
              (Rows{V::Link(u"Shaft.mbfasm", u"", u"", u"3"), V::Link(u"Nut.mbfprt", kOutside)}));

    // Both Pump rows go from the one table of each kind.
    EXPECT_EQ(v.Names(kPumpTreeInfo), (std::vector<trelString>{u"Bracket.mbfprt"}));
    EXPECT_EQ(v.Names(kStdTreeInfo), (std::vector<trelString>{u"Nut.mbfprt"}));
    for (const char16_t* gone : {u"Shaft.mbfasm", u"Bolt.mbfprt"})
        EXPECT_FALSE(Has(v.Names(kPumpCustom), gone));
    EXPECT_TRUE(Has(v.Names(kPumpCustom), u"Bracket.mbfprt"));
    EXPECT_FALSE(Has(v.Names(kStdCustom), u"Washer.mbfprt"));
    EXPECT_TRUE(Has(v.Names(kStdCustom), u"Nut.mbfprt"));

    // Memory: pool, tree and queues (Shaft's row with a configuration and
    // the row waiting for Bolt go).
    trelObjectManager& om = v.Om();
    for (const char16_t* gone : {u"Shaft.mbfasm", u"Bolt.mbfprt", u"Washer.mbfprt"}) {
        EXPECT_FALSE(om.dpExists(gone, u""));
        EXPECT_FALSE(InTree(gone));
    }
    for (const char16_t* kept : {u"Bracket.mbfprt", u"Nut.mbfprt", u"Frame.mbfasm"}) {
        EXPECT_TRUE(om.dpExists(kept, u""));
        EXPECT_TRUE(InTree(kept));
    }
    EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 0);
}

TEST(trelDeleteDocument, EdgeCasesOfTheSettingsTheOwnerAndTheObsoleteNames)
{
    struct Case {
        const char* name;
        int userDeleteDoc;
        trelString document;
        trelString user;
        std::function<void(V&)> prepare;
        int32_t code;
        trelString message;
        trelString gone;     // relative folder that no longer exists
        trelString obsolete; // relative entry made, when not empty
    };
    const trelString pumpObsolete = u"projects\\Pump\\obsolete\\";
    const Case cases[] = {
        {"the example: Bracket of Pump at 14:05:09", 0, u"Bracket.mbfprt", u"ann", nullptr, 0, u"",
         V::Folder(u"Pump", u"Bracket.mbfprt"), pumpObsolete + u"bracket_mbfprt_Date_070306_Time_140509"},
        {"a name taken in that second moves on to the next", 0, u"Bracket.mbfprt", u"ann",
         [&](V& v) {
             ASSERT_EQ(
                 trelFileSystem::CreateDirectories(v.Sub(pumpObsolete + u"Bracket_mbfprt_Date_070306_Time_140509")),
                 0u);
         },
         0, u"", V::Folder(u"Pump", u"Bracket.mbfprt"), pumpObsolete + u"bracket_mbfprt_Date_070306_Time_140510"},
        {"a missing latest copy is no error", 0, u"Shaft.mbfasm", u"ann",
         [](V& v) { ASSERT_EQ(trelFileSystem::DeleteFile(v.Sub(u"projects\\Pump\\latest\\Shaft.mbfasm")), 0u); }, 0,
         u"", V::Folder(u"Pump", u"Shaft.mbfasm"), pumpObsolete + u"shaft_mbfasm_Date_070306_Time_140509"},
        {"with nobody allowed, a reference-only part is still deleted, outright", 2, u"Bolt.mbfprt", u"bob", nullptr, 0,
         u"", V::Folder(u"Pump", u"Bolt.mbfprt"), u""},
        {"with nobody allowed, its owner cannot delete", 2, u"Shaft.mbfasm", u"ann", nullptr, 108, u"", u"", u""},
        {"with administrators only, its owner cannot delete", 1, u"Shaft.mbfasm", u"ann", nullptr, 108, u"", u"", u""},
        {"another user cannot delete it", 0, u"Shaft.mbfasm", u"bob", nullptr, 104, u"", u"", u""},
        {"a document nobody owns cannot be deleted", 0, u"Frame.mbfasm", u"ann", nullptr, 104, u"", u"", u""},
        {"an unknown document is named", 0, u"nothing.mbfprt", u"ann", nullptr, 22,
         u"Document: [nothing.mbfprt] not found.", u"", u""},
        {"an empty name is unknown", 0, u"", u"ann", nullptr, 22, u"Document: [] not found.", u"", u""},
        {"no server lock, nothing done", 0, u"Shaft.mbfasm", u"ann", [](V& v) { v.Om().RefuseServerLockForTest(true); },
         10, u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V v;
        SetDeleteSetting(c.userDeleteDoc);
        if (c.prepare)
            c.prepare(v);
        const trelFolderSnapshot before = WithoutDerived(trelFolderSnapshot::Take(v.Root()));
        const bool outside = v.Om().IsNotRevisionManaged(c.document, u"");
        trelDeleteDocument operation;
        const trelError result = operation.Execute(c.document, c.user, outside);
        v.Om().RefuseServerLockForTest(false);
        EXPECT_EQ(result.GetCode(), c.code);
        EXPECT_EQ(result.GetMessage(), c.message);
        if (c.code != 0) {
            EXPECT_TRUE(trel_SameSnapshot(before, WithoutDerived(trelFolderSnapshot::Take(v.Root()))));
            EXPECT_TRUE(v.Om().dpExists(c.document, u"") || c.code == 22);
            continue;
        }
        EXPECT_FALSE(trelFileSystem::Exists(v.Sub(c.gone)));
        if (!c.obsolete.empty()) {
            EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(c.obsolete)));
        }
        EXPECT_FALSE(v.Om().dpExists(c.document, u""));
    }
    // The document deleted outright is in no obsolete folder.
    V v;
    SetDeleteSetting(2);
    trelDeleteDocument operation;
    ASSERT_EQ(operation.Execute(u"Bolt.mbfprt", u"bob", true).GetCode(), 0);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\Pump\\obsolete")));
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Pump", u"Shaft.mbfasm", u"A", u"references.trel")).size(), 4u);
}

// The calls that change the vault (a failing read is a table the operation
// cannot have, refused before anything is written).
const trelFsCall kChangingCalls[] = {trelFsCall::Write,           trelFsCall::Sync,   trelFsCall::CreateDirectory,
                                     trelFsCall::DeleteFile,      trelFsCall::Move,   trelFsCall::Copy,
                                     trelFsCall::RemoveDirectory, trelFsCall::Replace};

TEST(trelDeleteDocument, EachFailingFileCallLeavesTheVaultPoolTreeAndQueuesBeforeOrAfter)
{
    trelVaultOutcome outcome;
    {
        V reference;
        const trelFolderSnapshot before = WithoutDerived(trelFolderSnapshot::Take(reference.Root()));
        trelDeleteDocument operation;
        ASSERT_EQ(operation.Execute(u"Shaft.mbfasm", u"ann", false).GetCode(), 0);
        outcome = trelVaultOutcome::Between(before, WithoutDerived(trelFolderSnapshot::Take(reference.Root())));
    }
    ASSERT_FALSE(outcome.changed.empty());

    for (trelFsCall call : kChangingCalls) {
        bool finished = false;
        for (uint32_t nth = 1; !finished && nth < 200; ++nth) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " + std::to_string(nth));
            V v;
            const trelFolderSnapshot before = WithoutDerived(trelFolderSnapshot::Take(v.Root()));
            int32_t code = -1;
            {
                trelFaultScope faults;
                const int rule = faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth);
                trelDeleteDocument operation;
                code = operation.Execute(u"Shaft.mbfasm", u"ann", false).GetCode();
                finished = faults.Fired(rule) == 0;
            }
            (void)trel_RecoverTransactions(v.Root());
            trelFolderSnapshot now = WithoutDerived(trelFolderSnapshot::Take(v.Root()));
            trel_DropCommittedJournals(now);
            trelObjectManager& om = v.Om();
            if (code != 0) {
                EXPECT_EQ(code, 53);
                ASSERT_TRUE(trel_SameSnapshot(before, now));
                for (const char16_t* kept : {u"Shaft.mbfasm", u"Bolt.mbfprt", u"Washer.mbfprt"}) {
                    EXPECT_TRUE(om.dpExists(kept, u""));
                    EXPECT_TRUE(InTree(kept));
                }
                EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 2);
            } else {
                ASSERT_TRUE(trel_SameSnapshot(outcome.Apply(before), now));
                for (const char16_t* gone : {u"Shaft.mbfasm", u"Bolt.mbfprt", u"Washer.mbfprt"}) {
                    EXPECT_FALSE(om.dpExists(gone, u""));
                    EXPECT_FALSE(InTree(gone));
                }
                EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 0);
            }
        }
        EXPECT_TRUE(finished);
    }
}

// The process ends at each file call of a delete in turn (every twentieth
// in a child that really ends there); the next start's recovery, itself cut
// short and run again after every tenth crash point, leaves the vault as
// before or as after, with no journal, backup or temporary file left.
TEST(trelDeleteDocument, ADeleteEndedAtAnyFileCallSettlesAsBeforeOrAsAfter)
{
    V v;
    trelObjectManager& om = v.Om();
    trelFileData references, extWhereUsed;
    (void)om.GetReferencesQueue()->CopyTable(references); // a snapshot: the count does not matter
    (void)om.GetExtWhereUsedQueue()->CopyTable(extWhereUsed);
    struct Pooled {
        trelString name, project, latest, number, description, owner, status;
        int modified = 0, created = 0;
    };
    std::vector<Pooled> pooled;
    for (const char16_t* name : {u"Shaft.mbfasm", u"Bolt.mbfprt", u"Washer.mbfprt"}) {
        Pooled p;
        p.name = name;
        ASSERT_TRUE(om.dpGetBasic(name, p.project, p.latest, p.number, p.description, p.owner));
        p.status = om.dpGetStatus(name);
        p.modified = om.dpGetModifiedTime(name, p.latest);
        p.created = om.dpGetCreatedTime(name, p.latest);
        pooled.push_back(p);
    }
    trelCrashTest test;
    test.vault = v.Root();
    test.work = [] { return trelDeleteDocument().Execute(u"Shaft.mbfasm", u"ann", false).GetCode() == 0; };
    // What the process holds, as before the delete: no cached table, the
    // pool entries, the queues as they were.
    test.reset = [&] {
        om.GetDataCacheManager()->Clear();
        for (const Pooled& p : pooled)
            om.dpAdd(p.name, p.project, p.latest, p.status, p.number, p.description, p.owner, p.modified, p.created);
        om.GetReferencesQueue()->Restore(references);
        om.GetExtWhereUsedQueue()->Restore(extWhereUsed);
    };
    test.start = [&v] { return trel_RecoverTransactions(v.Root()) >= 0; };
    test.filter = WithoutDerived;
    test.childEvery = 20;
    test.endStartEvery = 10;
    const trelCrashTestCounts counts = trel_RunCrashTest(test);
    EXPECT_GT(counts.crashPoints, 20u);
    EXPECT_GT(counts.asBefore, 10u);
    EXPECT_GT(counts.asAfter, 0u);
    EXPECT_GT(counts.children, 0u);
    EXPECT_GT(counts.startsEnded, 0u);
}

} // namespace

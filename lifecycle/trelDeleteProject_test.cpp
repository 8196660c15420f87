// Deleting projects on a real temporary vault (trelDeleteVault: Pump with
// its sub-project Sub; Shaft of Pump uses the reference-only parts Bolt of
// Pump, and Nut and Washer of Std, and is used by Frame of Sub), at a fixed
// clock: the obsolete place, the neighbours, the orphan, the sub-project,
// refusals as a table, and every changing file call failing in turn.
#include "lifecycle/trelDeleteProject.h"

#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelDeleteVault.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = trelDeleteVault::Rows;
using V = trelDeleteVault;
// Stands where a revision label would go in Nut's revision-file path and in links to Nut, where
// Frame's links to its own documents carry a label such as "A".
constexpr char16_t kOutside[] = u"Not Revision Managed";

// Asks the memory tree singleton for an item of that name; the checks use it for documents and
// projects alike.
bool InTree(trelStringView name)
{
    return trelMemTreeManager::GetInstance()->FindItem(name) != nullptr;
}

// The project's parent in the memory tree; "-" without an item or parent.
trelString TreeParent(trelStringView project)
{
    trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(project);
    if (!item)
        return u"-";
    trelMemTreeItemList parents;
    item->GetParents(parents);
    // Only the first parent is reported; a detached top-level project answers TREL_TREE_TOPLEVEL,
    // so "-" still tells a missing item apart from a top-level one.
    return parents.empty() ? trelString(u"-") : parents.front()->GetName();
}

trelString AttributeParent(V& v, trelStringView project)
{
    const Rows rows = v.Cells(u"projects\\" + trelString(project) + u"\\tvxrc\\attributes.trel");
    // The first cell of the attributes table's second row is read as the parent project; after the
    // delete a former sub-project is expected to hold an empty cell there, while "-" means the
    // table has fewer than two rows or an empty second row.
    return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : trelString(u"-");
}

TEST(trelDeleteProject, AProjectGoesToTheVaultsObsoleteFolderAndTheRestOfTheVaultForgetsIt)
{
    V v;
    trelDeleteProject operation;
    // The name is given in upper case, yet the call succeeds and the obsolete folder is named in
    // lower case ("pump_..."), so the lookup does not depend on case.
    ASSERT_EQ(operation.Execute(u"PUMP", u"adm").GetCode(), 0);

    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\Pump")));
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"obsolete\\pump_Date_070306_Time_140509\\Shaft_mbfasm\\A")));
    // Washer, used by Pump's Shaft alone, goes to Std's obsolete folder;
    // Nut, also used by Frame, stays and forgets Shaft.
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"projects\\Std\\obsolete\\washer_mbfprt_Date_070306_Time_140509")));
    EXPECT_EQ(v.Names(u"projects\\Std\\tvxrc\\treeinfo.trel"), (std::vector<trelString>{u"Nut.mbfprt"}));
    for (const trelString& name : v.Names(u"projects\\Std\\tvxrc\\custom_properties.trel"))
        EXPECT_NE(name, u"washer.mbfprt");
    // Nut's whereused table keeps Frame's link only; Shaft's link to it is gone.
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Std", u"Nut.mbfprt", kOutside, u"whereused.trel")),
              (Rows{V::Link(u"Frame.mbfasm", u"A")}));
    // Frame keeps its reference to Shaft, marked deleted.
    EXPECT_EQ(v.Cells(V::RevisionFile(u"Sub", u"Frame.mbfasm", u"A", u"references.trel")),
              (Rows{V::Link(u"Shaft.mbfasm", u"", u"", u"3"), V::Link(u"Nut.mbfprt", kOutside)}));
    // The sub-project is a top-level project now.
    EXPECT_EQ(AttributeParent(v, u"Sub"), u"");
    EXPECT_EQ(TreeParent(u"Sub"), TREL_TREE_TOPLEVEL);

    trelObjectManager& om = v.Om();
    EXPECT_FALSE(om.ProjectExists(u"Pump"));
    EXPECT_TRUE(om.ProjectExists(u"Sub"));
    EXPECT_FALSE(InTree(u"Pump"));
    // Each of these must leave both the pool and the memory tree; the kept ones below are still
    // used by Frame of Sub and must stay in both.
    for (const char16_t* gone : {u"Shaft.mbfasm", u"Bracket.mbfprt", u"Bolt.mbfprt", u"Washer.mbfprt"}) {
        EXPECT_FALSE(om.dpExists(gone, u""));
        EXPECT_FALSE(InTree(gone));
    }
    for (const char16_t* kept : {u"Nut.mbfprt", u"Frame.mbfasm"}) {
        EXPECT_TRUE(om.dpExists(kept, u""));
        EXPECT_TRUE(InTree(kept));
    }
    // Shaft's waiting row and the row waiting for Bolt.
    EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 0);

    // Twice in a row: the second time there is no such project.
    trelDeleteProject again;
    // Code 21 is also the refusal table's answer for "no such project".
    EXPECT_EQ(again.Execute(u"Pump", u"adm").GetCode(), 21);
}

TEST(trelDeleteProject, AProjectWithoutDocumentsMovesAndItsSubProjectStays)
{
    V v;
    trelDeleteProject operation;
    ASSERT_EQ(operation.Execute(u"Tools", u"adm").GetCode(), 0);
    // Even with no documents the project's tvxrc folder moves to the obsolete place, and the
    // sub-project below is detached rather than deleted.
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"obsolete\\tools_Date_070306_Time_140509\\tvxrc")));
    EXPECT_FALSE(v.Om().ProjectExists(u"Tools"));
    EXPECT_TRUE(v.Om().ProjectExists(u"Jigs"));
    EXPECT_EQ(AttributeParent(v, u"Jigs"), u"");
    EXPECT_EQ(TreeParent(u"Jigs"), TREL_TREE_TOPLEVEL);
}

TEST(trelDeleteProject, RefusalsAnswerTheirCodeAndChangeNothing)
{
    struct Case {
        const char* name;
        trelString project;
        trelString user;
        bool refuseLock;
        int32_t code;
    };
    const Case cases[] = {
        {"a user who administers nothing", u"Pump", u"bob", false, 1005},
        {"no such project", u"Nowhere", u"adm", false, 21},
        {"an empty name", u"", u"adm", false, 21},
        {"a path for a name", u"..\\Pump", u"adm", false, 21},
        {"no server lock", u"Pump", u"adm", true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh vault, so no case sees what an earlier one changed.
        V v;
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        // Only the last case refuses the lock, and the refusal is lifted again before the checks
        // so that they can still reach the object manager.
        v.Om().RefuseServerLockForTest(c.refuseLock);
        trelDeleteProject operation;
        EXPECT_EQ(operation.Execute(c.project, c.user).GetCode(), c.code);
        v.Om().RefuseServerLockForTest(false);
        // The whole vault root is compared, not only Pump's folder, so a refusal must not leave
        // even a new folder behind.
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
        EXPECT_TRUE(v.Om().ProjectExists(u"Pump"));
        EXPECT_TRUE(v.Om().dpExists(u"Shaft.mbfasm", u""));
    }
}

// The file-system calls that change the disk; the test below makes each kind fail in turn at every
// position it is reached.
const trelFsCall kChangingCalls[] = {trelFsCall::Write,           trelFsCall::Sync,   trelFsCall::CreateDirectory,
                                     trelFsCall::DeleteFile,      trelFsCall::Move,   trelFsCall::Copy,
                                     trelFsCall::RemoveDirectory, trelFsCall::Replace};

TEST(trelDeleteProject, EachFailingFileCallLeavesTheVaultPoolAndTreeBeforeOrAfter)
{
    trelVaultOutcome outcome;
    {
        V reference;
        // A fault-free run records which files change, so that the expected after-state of any
        // fresh vault can be built from its own before-state.
        const trelFolderSnapshot before = V::WithoutDerived(trelFolderSnapshot::Take(reference.Root()));
        trelDeleteProject operation;
        ASSERT_EQ(operation.Execute(u"Pump", u"adm").GetCode(), 0);
        outcome = trelVaultOutcome::Between(before, V::WithoutDerived(trelFolderSnapshot::Take(reference.Root())));
    }
    // An empty outcome would make "before" and "after" equal, and then a failed run and a finished
    // run could not be told apart.
    ASSERT_FALSE(outcome.changed.empty());

    for (trelFsCall call : kChangingCalls) {
        bool finished = false;
        // nth picks which call of this kind fails (1 the first, 2 the second, ...); when a run
        // never reaches the nth call, every call of the kind has failed once and the loop stops,
        // while the bound of 200 leaves finished false so the check after the loop fails.
        for (uint32_t nth = 1; !finished && nth < 200; ++nth) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " + std::to_string(nth));
            V v;
            const trelFolderSnapshot before = V::WithoutDerived(trelFolderSnapshot::Take(v.Root()));
            int32_t code = -1;
            {
                trelFaultScope faults;
                // Only paths under this vault's root fail, each with access denied.
                const int rule = faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth);
                trelDeleteProject operation;
                code = operation.Execute(u"Pump", u"adm").GetCode();
                finished = faults.Fired(rule) == 0;
            }
            (void)trel_RecoverTransactions(v.Root());
            trelFolderSnapshot now = V::WithoutDerived(trelFolderSnapshot::Take(v.Root()));
            // Changes only the snapshot taken after the run, so that journals of a committed
            // transaction are left out of the comparison.
            trel_DropCommittedJournals(now);
            trelObjectManager& om = v.Om();
            const bool done = code == 0;
            // A failed run must look untouched: the same files, Sub still under Pump, and both
            // waiting reference rows still queued.
            if (!done) {
                EXPECT_EQ(code, 53);
                ASSERT_TRUE(trel_SameSnapshot(before, now));
                EXPECT_EQ(TreeParent(u"Sub"), u"Pump");
                EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 2);
            } else {
                // A run that succeeds in spite of the fault must match the fault-free outcome
                // applied to this vault's own before-state.
                ASSERT_TRUE(trel_SameSnapshot(outcome.Apply(before), now));
                EXPECT_EQ(TreeParent(u"Sub"), TREL_TREE_TOPLEVEL);
                EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 0);
            }
            // The pool and the tree must agree with whichever side the files ended on.
            EXPECT_EQ(om.ProjectExists(u"Pump"), !done);
            for (const char16_t* name : {u"Shaft.mbfasm", u"Washer.mbfprt"}) {
                EXPECT_EQ(om.dpExists(name, u""), !done);
                EXPECT_EQ(InTree(name), !done);
            }
        }
        EXPECT_TRUE(finished);
    }
}

} // namespace

// Moving a document into another project, on a small vault written by
// hand.
#include "datamgr/trelDataManager.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelOwnershipTestVault.h"
#include "testsupport/trelResultParts.h"

#include <gtest/gtest.h>

using namespace trelOwnershipTest;

// A full move by the owner with a history note. It checks the document, its revisions, its rows
// and its latest copy at the new place.
TEST(MoveDocument, TheOwnerMovesADocumentWithItsRevisionsRowsAndLatestCopy)
{
    OwnershipVault v;
    PrepareGearMove(v);
    FixedHistoryClock clock;
    int code = -1;
    // The target as the client spelled it; the vault uses the project's own
    // spelling.
    EXPECT_TRUE(trel_ResultParts(trelDataManager().MoveDocument(kGear, u"BETA", u"bob", false, true), code));
    EXPECT_EQ(code, 0);
    ExpectGearMoved(v);
    // A committed move marks the vault changed.
    EXPECT_TRUE(v.om.IsChangedSince(0));
    // No journal file remains once the transaction has committed.
    ExpectNoJournalLeft(v);
}

// Every refusal must leave the project folders byte for byte as before, the pool still at Alpha,
// and the vault not marked changed.
TEST(MoveDocument, RefusalsChangeNothing)
{
    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* target;
        const char16_t* user;
        bool force;
        int code;
    } cases[] = {
        {"into its own project", kGear, u"alpha", u"bob", false, 303},
        {"no such project", kGear, u"Gamma", u"bob", false, 21},
        {"an unsafe project name", kGear, u"..", u"bob", false, 21},
        {"not in the pool", u"none.mbfprt", u"Beta", u"bob", false, 22},
        {"no user, unforced", kGear, u"Beta", u"", false, 23},
        {"a user who does not own it", kGear, u"Beta", u"ann", false, 104},
        {"an administrator who does not own it", kGear, u"Beta", u"root", false, 104},
        {"a document nobody owns", u"bolt.mbfprt", u"Alpha", u"bob", false, 104},
        {"a target the owner cannot write", kGear, u"Open", u"bob", false, 302},
        {"outside revision management into a restricted project, forced", u"free.pdf", u"Alpha", u"root", true, 302},
    };
    // Each case gets a fresh vault, so the snapshot compares against an untouched copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnershipVault v;
        PrepareGearMove(v);
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        EXPECT_FALSE(
            trel_ResultParts(trelDataManager().MoveDocument(c.document, c.target, c.user, c.force, true), code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        trelString project;
        EXPECT_TRUE(v.om.dpGetProject(kGear, project));
        EXPECT_EQ(project, u"Alpha");
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
}

// Every file-system call of a move failing in turn: the vault as before
// (pool and tree too) or the move whole.
TEST(MoveDocument, EachFailingFileCallLeavesTheVaultBeforeOrAfter)
{
    // The nth file-system call of the move fails. The loop keeps raising nth until the fault no
    // longer fires, which means the move made fewer than nth calls and every call has been failed
    // once.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        OwnershipVault v;
        PrepareGearMove(v);
        FixedHistoryClock clock;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        bool moved = false;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            // Fails any kind of call with disk-full, only on the nth call.
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            moved = trel_ResultParts(trelDataManager().MoveDocument(kGear, u"Beta", u"bob", false, true), code);
            // Read while the scope is still open, before its faults are removed.
            fired = faults.Fired(id);
        }
        // The outcome must be all or nothing: either the whole move as in the success test, or the
        // vault, pool and tree as before with no journal left.
        if (moved) {
            EXPECT_EQ(code, 0);
            ExpectGearMoved(v);
        } else {
            EXPECT_NE(code, 0);
            EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
            trelString project;
            EXPECT_TRUE(v.om.dpGetProject(kGear, project));
            EXPECT_EQ(project, u"Alpha");
            EXPECT_EQ(TreeProject(v, kGear), u"Alpha");
            ExpectNoJournalLeft(v);
        }
        if (fired == 0)
            break;
        // A bound of 400 so that a move which keeps firing faults ends the test instead of
        // looping.
        ASSERT_LT(nth, 400u);
    }
}

/*
 * Tests that a check-in made with a journal attached can be undone. The fixture builds project P
 * with old.mbfprt, new.mbfprt and top.mbfasm, where top references old, is at revision A and is
 * owned by ann. It flushes this state and keeps P's tree.trel contents as the baseline. Each test
 * attaches a log through SetLog, runs a check-in, rolls it back, and compares both the items and
 * the file against that baseline.
 */
#include "tree/trelMemTreeItemLog.h"

#include "tree/trelMemTreeManager.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

class MemTreeItemLogTest : public trelMemTreeTestVault {
protected:
    trelMemTreeItem* CheckIn(trelStringView name, const trelStringArray& references, trelStringView revision,
                             trelStringView owner)
    {
        // The description is built as "desc " plus the revision, so a rolled-back item must read
        // "desc A" again; number, status and project stay fixed.
        return m_tree.CheckIn(name, u"P", u"desc " + trelString(revision), u"num", revision, u"Status", owner, {},
                              references, 1);
    }
    void SetUp() override
    {
        trelMemTreeTestVault::SetUp();
        Project(u"P");
        CheckIn(u"old.mbfprt", {}, u"A", u"");
        CheckIn(u"new.mbfprt", {}, u"A", u"");
        CheckIn(u"top.mbfasm", {u"old.mbfprt"}, u"A", u"ann");
        // Flushed before the snapshot, so m_before holds the written setup rather than stale file
        // contents.
        ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
        m_before = ReadProjectTable(u"P", u"tree.trel");
    }
    std::string m_before;
};

TEST_F(MemTreeItemLogTest, RollbackOfANewDocumentUnlinksAndDeletesIt)
{
    trelMemTreeItemLog log;
    // Attached before the check-in so that its edits are journaled.
    m_tree.SetLog(&log);
    ASSERT_NE(CheckIn(u"fresh.mbfasm", {u"new.mbfprt"}, u"A", u"bob"), nullptr);
    EXPECT_GT(log.GetCount(), 0u);
    ASSERT_EQ(log.Rollback(), 1);
    // Detached after Rollback, so the checks below run with no journal attached.
    m_tree.SetLog(nullptr);
    EXPECT_EQ(Item(u"fresh.mbfasm"), nullptr);
    EXPECT_FALSE(Item(u"new.mbfprt")->HasParent(u"fresh.mbfasm"));
    EXPECT_FALSE(Item(u"P")->HasChild(u"fresh.mbfasm"));
    // The check-in moved new.mbfprt from under P to under fresh; undoing that RemoveParent entry
    // puts P back as its parent.
    EXPECT_TRUE(Item(u"new.mbfprt")->HasParent(u"P"));
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_EQ(ReadProjectTable(u"P", u"tree.trel"), m_before);
}

TEST_F(MemTreeItemLogTest, RollbackRestoresReplacedReferencesOnBothSidesAndTheFields)
{
    trelMemTreeItemLog log;
    m_tree.SetLog(&log);
    // Replaces top's reference old with new, so old becomes a child of P again and new leaves P;
    // rollback must reverse both sides of both links.
    ASSERT_NE(CheckIn(u"top.mbfasm", {u"new.mbfprt"}, u"B", u"bob"), nullptr);
    ASSERT_TRUE(Item(u"top.mbfasm")->HasChild(u"new.mbfprt"));
    ASSERT_TRUE(Item(u"old.mbfprt")->HasParent(u"P"));
    ASSERT_EQ(log.Rollback(), 1);
    EXPECT_FALSE(log.IsReplaying());
    EXPECT_EQ(log.GetCount(), 0u); // nothing was recorded while replaying
    m_tree.SetLog(nullptr);

    trelMemTreeItem* top = Item(u"top.mbfasm");
    EXPECT_TRUE(top->HasChild(u"old.mbfprt"));
    EXPECT_TRUE(Item(u"old.mbfprt")->HasParent(u"top.mbfasm"));
    EXPECT_FALSE(top->HasChild(u"new.mbfprt"));
    EXPECT_FALSE(Item(u"new.mbfprt")->HasParent(u"top.mbfasm"));
    EXPECT_FALSE(Item(u"old.mbfprt")->HasParent(u"P"));
    EXPECT_TRUE(Item(u"new.mbfprt")->HasParent(u"P"));
    // The failed check-in's revision and fields never reach clients.
    EXPECT_EQ(top->GetRevision(), u"A");
    EXPECT_EQ(top->GetOwner(), u"ann");
    EXPECT_EQ(top->GetDescription(), u"desc A");
    EXPECT_EQ(ReadProjectTable(u"P", u"tree.trel"), m_before);
}

TEST_F(MemTreeItemLogTest, RollbackWithoutEntriesChangesNothing)
{
    trelMemTreeItemLog log;
    // With no entries, Rollback still flushes and returns 1 when a manager exists; the file must
    // stay byte-equal to the baseline.
    EXPECT_EQ(log.Rollback(), 1);
    EXPECT_EQ(ReadProjectTable(u"P", u"tree.trel"), m_before);
}

} // namespace

/*
 * Checks edits to the in-memory tree: check-ins with reference and where-used lists, removal of
 * documents and projects, renames, attachments, moves, field setters and project parents. It also
 * checks how each dirty project's tree.trel is written when FlushDirtyProjects runs, including
 * under injected file system faults. The MemTreeEditsTest fixture checks documents in with fixed
 * field values and tests a project link from both sides with Direct. NameBytes gives a name's
 * table-file bytes so flushed files can be searched.
 */
#include "tree/trelMemTreeManager.h"

#include "platform/trelFormat.h"
#include "testsupport/trelFaultScope.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

class MemTreeEditsTest : public trelMemTreeTestVault {
protected:
    trelMemTreeItem* CheckIn(trelStringView name, trelStringView project, const trelStringArray& whereUsed = {},
                             const trelStringArray& references = {})
    {
        // Description, number, revision A, status Released and owner joe are fixed; the last
        // argument is 0.
        return m_tree.CheckIn(name, project, u"desc", u"num", u"A", u"Released", u"joe", whereUsed, references, 0);
    }
    static std::string NameBytes(const trelString& name)
    {
        // Drops the first two bytes that trel_TableFileBytes gives; the rest is searched for in a
        // flushed tree file.
        return trel_TableFileBytes(std::string(name.begin(), name.end())).substr(2);
    }
    bool Direct(trelStringView document, trelStringView project)
    {
        trelMemTreeItem* item = Item(document);
        trelMemTreeItem* p = Item(project);
        // True only when both items exist and the link is recorded on both sides.
        return item && p && item->HasParent(project) && p->HasChild(document);
    }
};

TEST_F(MemTreeEditsTest, ReferencedPartMovesBelowItsAssemblyAndBackWhenDropped)
{
    Project(u"P");
    CheckIn(u"a.mbfprt", u"P");
    CheckIn(u"b.mbfprt", u"P");
    EXPECT_TRUE(Direct(u"b.mbfprt", u"P"));
    ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
    // A reference to a document that is not in the vault does not stop the check-in.
    ASSERT_NE(CheckIn(u"top.mbfasm", u"P", {}, {u"a.mbfprt", u"b.mbfprt", u"not-in-vault.mbfprt"}), nullptr);
    // Both referenced parts leave the project and hang below the assembly, which itself sits
    // directly below P.
    EXPECT_FALSE(Direct(u"b.mbfprt", u"P"));
    EXPECT_FALSE(Direct(u"a.mbfprt", u"P"));
    EXPECT_TRUE(Item(u"b.mbfprt")->HasParent(u"top.mbfasm"));
    EXPECT_TRUE(Direct(u"top.mbfasm", u"P"));
    ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
    EXPECT_FALSE(m_tree.IsProjectDirty(u"P"));

    // Checking in again with only a.mbfprt removes b's link on both sides, puts b back below P,
    // and makes P dirty.
    CheckIn(u"top.mbfasm", u"P", {}, {u"a.mbfprt"});
    EXPECT_TRUE(Direct(u"b.mbfprt", u"P"));
    EXPECT_FALSE(Item(u"b.mbfprt")->HasParent(u"top.mbfasm"));
    EXPECT_FALSE(Item(u"top.mbfasm")->HasChild(u"b.mbfprt"));
    EXPECT_TRUE(m_tree.IsProjectDirty(u"P"));
    // The fields of the check-in.
    trelMemTreeItem* top = Item(u"top.mbfasm");
    EXPECT_EQ(top->GetOwner(), u"joe");
    EXPECT_EQ(top->GetRevision(), u"A");
    EXPECT_EQ(top->GetStatus(), u"Released");
    // The first check-in raised the setting that has the next start-up
    // rebuild the tree files.
    trelGlobalSettings settings;
    m_om.GetGlobalSettings(settings);
    EXPECT_EQ(settings.UpdateProjectsDataFiles, 1);
}

TEST_F(MemTreeEditsTest, ExistingDrawingWithoutWhereUsedGoesBackUnderItsProject)
{
    Project(u"P");
    CheckIn(u"a.mbfasm", u"P");
    // The where-used list links the drawing below the assembly instead of the project.
    CheckIn(u"sheet.mbfdrw", u"P", {u"a.mbfasm"});
    EXPECT_TRUE(Item(u"sheet.mbfdrw")->HasParent(u"a.mbfasm"));
    EXPECT_FALSE(Direct(u"sheet.mbfdrw", u"P"));
    // A later check-in with no where-used list sends the drawing back below P.
    CheckIn(u"sheet.mbfdrw", u"P");
    EXPECT_FALSE(Item(u"sheet.mbfdrw")->HasParent(u"a.mbfasm"));
    EXPECT_FALSE(Item(u"a.mbfasm")->HasChild(u"sheet.mbfdrw"));
    EXPECT_TRUE(Direct(u"sheet.mbfdrw", u"P"));
}

TEST_F(MemTreeEditsTest, RemovingTheOnlyParentInAnotherProjectRelinksThePart)
{
    Project(u"P");
    Project(u"Q");
    CheckIn(u"outside.mbfasm", u"Q");
    // As a tree file can leave it: the part hangs only below the other
    // project's assembly.
    trelMemTreeItem* part = m_tree.AddItem(u"part.mbfprt", TREL_ITEM_FROM_NAME, u"");
    part->SetProject(u"P");
    ASSERT_EQ(trelMemTreeManager::Link(Item(u"outside.mbfasm"), part), 1);
    ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
    // Removing its only parent relinks the part below its own project P, so both P and Q become
    // dirty.
    ASSERT_EQ(m_tree.RemoveDocument(u"outside.mbfasm", false), 1);
    EXPECT_TRUE(Direct(u"part.mbfprt", u"P"));
    EXPECT_EQ(part->GetParentCount(), 1);
    EXPECT_TRUE(m_tree.IsProjectDirty(u"P"));
    EXPECT_TRUE(m_tree.IsProjectDirty(u"Q"));
}

TEST_F(MemTreeEditsTest, RemovingAProjectLiftsSubProjectsAndKeepsOtherProjectsDocuments)
{
    Project(u"P");
    Project(u"Sub", u"P");
    Project(u"Q");
    CheckIn(u"qpart.mbfprt", u"Q");
    CheckIn(u"mine.mbfasm", u"P", {}, {u"qpart.mbfprt"});
    CheckIn(u"subdoc.mbfprt", u"Sub");
    // P's own documents go. qpart.mbfprt, referenced from P's assembly, stays with Q as its one
    // parent. Sub moves to the top level and keeps its document, and P is not left dirty.
    ASSERT_EQ(m_tree.RemoveProject(u"P"), 1);
    EXPECT_EQ(Item(u"P"), nullptr);
    EXPECT_EQ(Item(u"mine.mbfasm"), nullptr);
    ASSERT_NE(Item(u"qpart.mbfprt"), nullptr);
    EXPECT_EQ(Item(u"qpart.mbfprt")->GetParentCount(), 1);
    EXPECT_TRUE(Direct(u"qpart.mbfprt", u"Q"));
    EXPECT_TRUE(Item(u"Sub")->HasParent(TREL_TREE_TOPLEVEL));
    EXPECT_NE(Item(u"subdoc.mbfprt"), nullptr);
    EXPECT_FALSE(m_tree.IsProjectDirty(u"P"));
}

TEST_F(MemTreeEditsTest, TreeFileOfAPartUnderTwoAssemblies)
{
    Project(u"P");
    CheckIn(u"p.mbfprt", u"P");
    CheckIn(u"a2.mbfasm", u"P", {}, {u"p.mbfprt"});
    CheckIn(u"a1.mbfasm", u"P", {}, {u"p.mbfprt"});
    ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
    // Assemblies come in name order, a1 before a2, and the shared part is written under each as a
    // level-1 row.
    EXPECT_EQ(ReadProjectTable(u"P", u"tree.trel"), trel_TableFileBytes("#D4\t3\r\n"
                                                                        "0\ta1.mbfasm\t1\r\n"
                                                                        "1\tp.mbfprt\t1\r\n"
                                                                        "0\ta2.mbfasm\t1\r\n"
                                                                        "1\tp.mbfprt\t1\r\n"));
    // A project without documents has no tree file.
    ASSERT_EQ(m_tree.RemoveDocument(u"a1.mbfasm", false), 1);
    ASSERT_EQ(m_tree.RemoveDocument(u"a2.mbfasm", false), 1);
    ASSERT_EQ(m_tree.RemoveDocument(u"p.mbfprt", true), 1);
    EXPECT_TRUE(ReadProjectTable(u"P", u"tree.trel").empty());
    EXPECT_FALSE(trelFileSystem::Exists(ProjectTable(u"P", u"tree.trel")));
}

TEST_F(MemTreeEditsTest, RenamedDocumentCannotJoinItsParentTwice)
{
    Project(u"P");
    for (int i = 0; i < 59; ++i)
        CheckIn(trel_Format(u"d%02d.txt", i), u"P");
    CheckIn(u"old.txt", u"P");
    // The 59 numbered documents plus old.txt give 60 children.
    ASSERT_EQ(Item(u"P")->GetChildCount(), 60);
    ASSERT_EQ(m_tree.RenameItem(u"old.txt", u"new.txt"), 1);
    EXPECT_EQ(Item(u"old.txt"), nullptr);
    // After the rename P already has new.txt as a child, so a second link returns 0 and the count
    // stays 60.
    EXPECT_EQ(trelMemTreeManager::Link(Item(u"P"), Item(u"new.txt")), 0);
    EXPECT_EQ(Item(u"P")->GetChildCount(), 60);
    EXPECT_EQ(m_tree.RenameItem(u"new.txt", u"d00.txt"), 0); // taken
}

TEST_F(MemTreeEditsTest, MovesAttachmentsAndFieldSetters)
{
    Project(u"P");
    Project(u"Q");
    CheckIn(u"a.mbfasm", u"P");
    CheckIn(u"notes.txt", u"P");
    // The attachment leaves the project and hangs below a.mbfasm; removing it returns it below P,
    // and an unknown parent gives 0.
    ASSERT_EQ(m_tree.AddAttachment(u"notes.txt", u"P", {u"a.mbfasm"}), 1);
    EXPECT_TRUE(Item(u"notes.txt")->HasParent(u"a.mbfasm"));
    EXPECT_FALSE(Direct(u"notes.txt", u"P"));
    ASSERT_EQ(m_tree.RemoveAttachment(u"notes.txt", u"a.mbfasm"), 1);
    EXPECT_TRUE(Direct(u"notes.txt", u"P"));
    EXPECT_EQ(m_tree.RemoveAttachment(u"notes.txt", u"missing"), 0);

    // The move changes both the project link and the recorded project.
    ASSERT_EQ(m_tree.MoveDocument(u"a.mbfasm", u"Q"), 1);
    EXPECT_TRUE(Direct(u"a.mbfasm", u"Q"));
    EXPECT_FALSE(Direct(u"a.mbfasm", u"P"));
    EXPECT_EQ(Item(u"a.mbfasm")->GetProject(), u"Q");
    EXPECT_EQ(m_tree.MoveDocument(u"missing", u"Q"), 0);

    EXPECT_EQ(m_tree.SetOwner(u"a.mbfasm", u"ann"), 1);
    EXPECT_EQ(m_tree.SetDescription(u"a.mbfasm", u"d"), 1);
    EXPECT_EQ(m_tree.SetNumber(u"a.mbfasm", u"n"), 1);
    // Empty or unknown names give 0.
    EXPECT_EQ(m_tree.SetOwner(u"", u"ann"), 0);
    EXPECT_EQ(m_tree.SetNumber(u"missing", u"n"), 0);
    EXPECT_EQ(Item(u"a.mbfasm")->GetOwner(), u"ann");

    ASSERT_EQ(m_tree.AddProject(u"Child", u"Q", u"c"), 1);
    // child differs from Child only in case and is refused.
    EXPECT_EQ(m_tree.AddProject(u"child", u"", u"c"), 0);
    ASSERT_EQ(m_tree.SetProjectParent(u"Child", u"P", u"moved"), 1);
    EXPECT_TRUE(Item(u"Child")->HasParent(u"P"));
    EXPECT_FALSE(Item(u"Q")->HasChild(u"Child"));
    // A project cannot go below its own sub-project: nothing changes.
    ASSERT_EQ(m_tree.SetProjectParent(u"P", u"Child", u""), 1);
    EXPECT_TRUE(Item(u"P")->HasParent(TREL_TREE_TOPLEVEL));
    EXPECT_FALSE(Item(u"Child")->HasChild(u"P"));
}

TEST_F(MemTreeEditsTest, FailedTreeWritesKeepTheProjectDirtyAndLeaveOldOrNewFiles)
{
    const std::vector<trelString> projects{u"P1", u"P2", u"P3"};
    for (const trelString& p : projects) {
        Project(p);
        CheckIn(p + u"-a.mbfprt", p);
    }
    ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
    std::vector<std::string> oldBytes;
    for (const trelString& p : projects)
        oldBytes.push_back(ReadProjectTable(p, u"tree.trel"));

    int failures = 0;
    // Five kinds of file system call, each failed on its first, second and third matching call,
    // make fifteen rounds.
    const trelFsCall calls[] = {trelFsCall::Open, trelFsCall::Write, trelFsCall::Sync, trelFsCall::Replace,
                                trelFsCall::Move};
    for (trelFsCall call : calls) {
        for (uint32_t nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << " nth " << nth);
            // A new document in each project: every project is dirty.
            const trelString suffix = trel_Format(u"-%d-%u.mbfprt", static_cast<int>(call), nth);
            for (const trelString& p : projects)
                CheckIn(p + suffix, p);
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                // Calls on paths matching *tree.trel* fail with a disk-full error at the nth one,
                // and the flush still returns 1.
                const int id = faults.Fail(call, kWinErrorDiskFull, u"*tree.trel*", nth);
                ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
                fired = faults.Fired(id);
            }
            int dirty = 0;
            for (size_t i = 0; i < projects.size(); ++i) {
                const std::string now = ReadProjectTable(projects[i], u"tree.trel");
                // A project left dirty must keep its old file, while a clean one must hold its new
                // document's name.
                if (m_tree.IsProjectDirty(projects[i])) {
                    ++dirty;
                    EXPECT_EQ(now, oldBytes[i]) << "a project left dirty keeps its old file";
                } else {
                    EXPECT_NE(now.find(NameBytes(projects[i] + suffix)), std::string::npos);
                }
            }
            // At most one project stays dirty per round, and one stays dirty only if the fault
            // fired.
            EXPECT_LE(dirty, 1);
            EXPECT_TRUE(fired || dirty == 0);
            failures += dirty;
            // The next flush writes what was left.
            ASSERT_EQ(m_tree.FlushDirtyProjects(), 1);
            for (size_t i = 0; i < projects.size(); ++i) {
                EXPECT_FALSE(m_tree.IsProjectDirty(projects[i]));
                const std::string now = ReadProjectTable(projects[i], u"tree.trel");
                EXPECT_NE(now.find(NameBytes(projects[i] + suffix)), std::string::npos);
                // The bytes just written become the old ones for the next round.
                oldBytes[i] = now;
            }
        }
    }
    EXPECT_GT(failures, 0) << "the faults never made a write fail";
}

} // namespace

/*
 * Runs the object manager's tree start-up against a test vault. Each project gets an attributes
 * table, and its treeinfo and tree tables are written as raw rows. A hook replaces the project
 * tree rebuild and records which projects InitMemTree asked to rebuild. The second test also
 * starts the data pool and checks that its setters reach the tree item of the same document.
 */
#include "server/trelObjectManager.h"

#include "records/trelProjectAttributesData.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

class ObjectManagerTreeTest : public trelMemTreeTestVault {
protected:
    // Creates the project's folder and an attributes table whose description is the project's
    // name, so that InitProjects finds the project.
    void AddProjectWithAttributes(trelStringView name)
    {
        MakeProjectFolder(name);
        trelProjectAttributesData attributes;
        attributes.SetFilePath(ProjectTable(name, u"attributes.trel"));
        attributes.ResetRows();
        attributes.SetDescription(name);
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        ASSERT_TRUE(attributes.Flush());
    }
    // The rebuild hook is cleared before the vault goes, because the hook set in a test captures
    // that test's locals.
    void TearDown() override
    {
        trel_SetProjectTreeRebuild(nullptr);
        trelMemTreeTestVault::TearDown();
    }
};

TEST_F(ObjectManagerTreeTest, InitMemTreeLoadsTheVaultAndRebuildsUnlinkableTreeFiles)
{
    AddProjectWithAttributes(u"Alpha");
    AddProjectWithAttributes(u"Beta");
    ASSERT_TRUE(m_om.InitProjects());
    WriteProjectTable(u"Alpha", u"treeinfo.trel",
                      {"top.mbfasm\tN1\tTop\tB\tann\tWIP\t0\t0\t1\t0", "part.mbfprt\t\t\tA\t\t\t0\t0\t0\t0"}, 10);
    WriteProjectTable(u"Alpha", u"tree.trel", {"0\ttop.mbfasm\t1", "1\tpart.mbfprt\t2"}, 3);
    WriteProjectTable(u"Beta", u"treeinfo.trel", {"b.mbfdrw\t\t\tA\t\t\t0\t0\t0\t0"}, 10);
    // Beta's table differs from Alpha's only in its second row, and only Beta is expected in the
    // rebuild list.
    WriteProjectTable(u"Beta", u"tree.trel", {"0\tb.mbfdrw\t1", "3\tpart.mbfprt\t2"}, 3);
    trelStringArray rebuilt;
    // The hook leaves tree.trel as it was. InitMemTree asks for rebuilds on its first pass only,
    // so each project shows up in the list at most once.
    trel_SetProjectTreeRebuild([&rebuilt](trelStringView project) {
        rebuilt.emplace_back(project);
        return 1;
    });

    // An item added before the load must be gone afterwards, since every pass of InitMemTree
    // starts from a reset tree.
    m_tree.AddItem(u"stale.mbfprt", TREL_ITEM_FROM_NAME, u"");
    ASSERT_TRUE(m_om.InitMemTree());
    EXPECT_EQ(Item(u"stale.mbfprt"), nullptr);
    EXPECT_EQ(ChildNames(TREL_TREE_TOPLEVEL), (std::vector<trelString>{u"Alpha", u"Beta"}));
    EXPECT_EQ(ChildNames(u"Alpha"), (std::vector<trelString>{u"top.mbfasm"}));
    EXPECT_EQ(ChildNames(u"top.mbfasm"), (std::vector<trelString>{u"part.mbfprt"}));
    // The quantity 2 is the last field of Alpha's part row in tree.trel; the owner comes from the
    // top row of treeinfo.trel.
    EXPECT_EQ(Item(u"part.mbfprt")->GetQuantity(), 2);
    EXPECT_EQ(Item(u"top.mbfasm")->GetOwner(), u"ann");
    EXPECT_EQ(rebuilt, (trelStringArray{u"Beta"}));

    // The lookup ignores case; for a document the tree lacks it returns the caller's default, here
    // -7.
    EXPECT_EQ(m_om.GetLibraryDocFlag(u"TOP.mbfasm", -7), 1);
    EXPECT_EQ(m_om.GetLibraryDocFlag(u"missing.mbfasm", -7), -7);
}

TEST_F(ObjectManagerTreeTest, PoolSettersAlsoSetTheItem)
{
    AddProjectWithAttributes(u"Alpha");
    ASSERT_TRUE(m_om.InitProjects());
    WriteProjectTable(u"Alpha", u"treeinfo.trel", {"top.mbfasm\tN1\tTop\tB\tann\tWIP\t0\t0\t0\t0"}, 10);
    ASSERT_TRUE(m_om.dpInitialize());
    ASSERT_TRUE(m_om.InitMemTree());
    // The name is given in capitals and still reaches the lower-case item, so pool and tree both
    // match without regard to case.
    m_om.dpSetStatus(u"TOP.MBFASM", u"Released");
    m_om.dpSetLatestRevision(u"top.mbfasm", u"C");
    EXPECT_EQ(Item(u"top.mbfasm")->GetStatus(), u"Released");
    EXPECT_EQ(Item(u"top.mbfasm")->GetRevision(), u"C");
    EXPECT_EQ(m_om.dpGetStatus(u"top.mbfasm"), u"Released");
    m_om.dpSetStatus(u"missing", u"Released"); // neither has it: nothing happens
    EXPECT_EQ(Item(u"missing"), nullptr);
}

} // namespace

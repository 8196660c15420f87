/*
 * Tests the start-up load of the memory tree: the projects table, each project's treeinfo rows,
 * and its tree rows linked by depth. The tables are built in memory as rows of text cells and
 * passed to the manager's load methods. The tests check the return codes (1 or 0, and 0, 17 or 401
 * for tree rows), which rows are left out, and that refused links leave the tree unchanged. They
 * also cover a cycle formed across two projects' tree files and a chain 10,000 deep that must
 * load, be written back and be relinked.
 */
#include "tree/trelMemTreeManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "records/trelTreeData.h"
#include "platform/trelFormat.h"
#include "records/trelTreeInfoData.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class MemTreeLoadTest : public trelMemTreeTestVault {
protected:
    // A table held in memory: rows of cells.
    static std::unique_ptr<trelFileData> Table(const std::vector<std::vector<trelString>>& rows)
    {
        auto table = std::make_unique<trelFileData>();
        for (const auto& row : rows)
            table->AddRowFromArray(row);
        return table;
    }
    // The table is destroyed when this returns, so the load must read all it needs during the
    // call.
    trelError LoadTree(trelStringView project, const std::vector<std::vector<trelString>>& rows)
    {
        auto table = Table(rows);
        return m_tree.LoadProjectTree(project, table.get());
    }
};

TEST_F(MemTreeLoadTest, ProjectsNestByDepthAndBadDepthsAreLeftOut)
{
    // Cells are depth, name and description, in pre-order. "Skips" at depth 3 follows a depth-1
    // row and skips a level, and "Negative" has a depth below 0, so both are left out while the
    // rows after them still load.
    auto projects = Table({{u"0", u"A", u"first"},
                           {u"1", u"A1", u"below A"},
                           {u"2", u"A11", u"below A1"},
                           {u"1", u"A2", u""},
                           {u"3", u"Skips", u""},
                           {u"-1", u"Negative", u""},
                           {u"0", u"B", u""},
                           {u"1", u"a", u"again"}, // A exists: only its position moves
                           {u"1", u"B1", u""}});
    ASSERT_EQ(m_tree.LoadProjects(projects.get()), 1);
    EXPECT_EQ(ChildNames(TREL_TREE_TOPLEVEL), (std::vector<trelString>{u"A", u"B"}));
    EXPECT_EQ(ChildNames(u"A"), (std::vector<trelString>{u"A1", u"A2"}));
    EXPECT_EQ(ChildNames(u"A1"), (std::vector<trelString>{u"A11"}));
    EXPECT_EQ(ChildNames(u"B"), (std::vector<trelString>{u"B1"}));
    EXPECT_EQ(Item(u"Skips"), nullptr);
    EXPECT_EQ(Item(u"Negative"), nullptr);
    EXPECT_EQ(Item(u"A")->GetDescription(), u"first");
    // Without a table the load returns 0.
    EXPECT_EQ(m_tree.LoadProjects(nullptr), 0);
}

TEST_F(MemTreeLoadTest, DocumentsTakeTheirTreeInfoFieldsAndStayUnlinked)
{
    // Cells are name, number, description, revision, owner, status, two unused here, and library
    // value. The second row folds to the same name as the first, so the first row's fields stay.
    auto info = Table({{u"a.mbfasm", u"N1", u"Desc", u"B", u"joe", u"Released", u"", u"", u"2"},
                       {u"A.MBFASM", u"dup", u"", u"", u"", u"", u"", u"", u"0"},
                       {u"x.prt", u"", u"", u"", u"", u"", u"", u"", u""}});
    ASSERT_EQ(m_tree.LoadProjectDocuments(u"P", info.get()), 1);
    trelMemTreeItem* a = Item(u"a.mbfasm");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNumber(), u"N1");
    EXPECT_EQ(a->GetDescription(), u"Desc");
    EXPECT_EQ(a->GetRevision(), u"B");
    EXPECT_EQ(a->GetOwner(), u"joe");
    EXPECT_EQ(a->GetStatus(), u"Released");
    EXPECT_EQ(a->GetProject(), u"P");
    EXPECT_EQ(a->GetLibraryValue(), 2);
    EXPECT_EQ(a->GetParentCount(), 0);
    // A ".prt" document is typed 3 because the fixture maps the short extensions.
    EXPECT_EQ(Item(u"x.prt")->GetType(), 3);
    // The project named in the call did not exist, so loading its documents made it under the
    // root.
    ASSERT_NE(Item(u"P"), nullptr); // made under the root
    EXPECT_TRUE(Item(u"P")->HasParent(TREL_TREE_TOPLEVEL));
    EXPECT_EQ(m_tree.LoadProjectDocuments(u"P", nullptr), 0);
}

TEST_F(MemTreeLoadTest, TreeRowsLinkByDepthAndUnlinkableRowsGive401)
{
    Project(u"P");
    // A one-cell row gives only the document name; these four documents start unlinked.
    auto info = Table({{u"top.mbfasm"}, {u"sub.mbfasm"}, {u"p1.mbfprt"}, {u"p2.mbfprt"}});
    EXPECT_EQ(m_tree.LoadProjectDocuments(u"P", info.get()), 1);

    struct Case {
        const char* what;
        std::vector<std::vector<trelString>> rows;
        int code;
    };
    const Case cases[] = {
        {"a tree in pre-order",
         {{u"0", u"top.mbfasm", u"1"},
          {u"1", u"sub.mbfasm", u"2"},
          {u"2", u"p1.mbfprt", u"1"},
          {u"1", u"p2.mbfprt", u"3"}},
         0},
        {"a row deeper than the row before it plus one",
         {{u"0", u"top.mbfasm", u"1"}, {u"2", u"p1.mbfprt", u"1"}},
         401},
        {"a negative depth", {{u"-1", u"top.mbfasm", u"1"}}, 401},
        {"a huge depth", {{u"2147483647", u"top.mbfasm", u"1"}}, 401},
        {"the same link twice", {{u"0", u"top.mbfasm", u"1"}, {u"0", u"top.mbfasm", u"1"}}, 401},
    };
    // Each case runs in a fresh manager made current for this thread only, so a refused or partial
    // load cannot change `m_tree`. The previous manager is restored at the end of each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelMemTreeManager tree;
        tree.InitExtensionTypeMap();
        trelMemTreeManager* previous = trelMemTreeManager::SetInstance(&tree);
        tree.AddItem(u"P", TREL_ITEM_PROJECT, u"");
        EXPECT_EQ(tree.LoadProjectDocuments(u"P", info.get()), 1);
        auto rows = Table(c.rows);
        EXPECT_EQ(tree.LoadProjectTree(u"P", rows.get()).GetCode(), c.code);
        trelMemTreeManager::SetInstance(previous);
    }

    ASSERT_EQ(LoadTree(u"P", cases[0].rows).GetCode(), 0);
    EXPECT_EQ(ChildNames(u"P"), (std::vector<trelString>{u"top.mbfasm"}));
    EXPECT_EQ(ChildNames(u"top.mbfasm"), (std::vector<trelString>{u"sub.mbfasm", u"p2.mbfprt"}));
    EXPECT_EQ(ChildNames(u"sub.mbfasm"), (std::vector<trelString>{u"p1.mbfprt"}));
    // The third cell became the link's quantity: p2.mbfprt was loaded with 3.
    EXPECT_EQ(Item(u"p2.mbfprt")->GetQuantity(), 3);
    // A missing table gives 17.
    EXPECT_EQ(m_tree.LoadProjectTree(u"P", nullptr).GetCode(), 17);
}

TEST_F(MemTreeLoadTest, ADocumentWithoutTreeInfoRowIsMadeUnderItsProject)
{
    Project(u"P");
    // The row names a document that was not in treeinfo: the load reports 401 but still makes the
    // document under the project, with that one parent.
    EXPECT_EQ(LoadTree(u"P", {{u"0", u"stray.mbfprt", u"1"}}).GetCode(), 401);
    trelMemTreeItem* stray = Item(u"stray.mbfprt");
    ASSERT_NE(stray, nullptr);
    EXPECT_TRUE(stray->HasParent(u"P"));
    EXPECT_EQ(stray->GetParentCount(), 1);
}

TEST_F(MemTreeLoadTest, TwoTreeFilesFormingACycleLoadWith401AndEveryWalkEnds)
{
    Project(u"P");
    Project(u"Q");
    auto p = Table({{u"a.mbfasm"}});
    auto q = Table({{u"b.mbfasm"}});
    EXPECT_EQ(m_tree.LoadProjectDocuments(u"P", p.get()), 1);
    EXPECT_EQ(m_tree.LoadProjectDocuments(u"Q", q.get()), 1);
    EXPECT_EQ(LoadTree(u"P", {{u"0", u"a.mbfasm", u"1"}, {u"1", u"b.mbfasm", u"1"}}).GetCode(), 0);
    // Q's rows would put a.mbfasm below b.mbfasm, which P's rows already put below a.mbfasm. The
    // link is refused on both sides, so later walks cannot loop.
    EXPECT_EQ(LoadTree(u"Q", {{u"0", u"b.mbfasm", u"1"}, {u"1", u"a.mbfasm", u"1"}}).GetCode(), 401);
    EXPECT_FALSE(Item(u"b.mbfasm")->HasChild(u"a.mbfasm"));
    EXPECT_FALSE(Item(u"a.mbfasm")->HasParent(u"b.mbfasm"));

    m_tree.MarkProjectDirty(u"P");
    m_tree.MarkProjectDirty(u"Q");
    // Writing both dirty projects must end even though the two files named each other's documents;
    // P's written file is not empty.
    EXPECT_EQ(m_tree.FlushDirtyProjects(), 1);
    EXPECT_NE(ReadProjectTable(u"P", u"tree.trel").size(), 0u);
    EXPECT_EQ(m_tree.RemoveDocument(u"a.mbfasm", true), 1);
    EXPECT_EQ(m_tree.FindItem(u"a.mbfasm"), nullptr);
}

// Each row is one level deeper than the last, so the chain is 10,000 links deep from P.
TEST_F(MemTreeLoadTest, AChainTenThousandDeepLoadsAndWrites)
{
    Project(u"P");
    constexpr int kDepth = 10000;
    auto info = std::make_unique<trelFileData>();
    auto rows = std::make_unique<trelFileData>();
    for (int i = 0; i < kDepth; ++i) {
        const trelString name = trel_Format(u"d%05d.mbfasm", i);
        info->AddRowFromArray({name});
        rows->AddRowFromArray({trel_Format(u"%d", i), name, u"1"});
    }
    EXPECT_EQ(m_tree.LoadProjectDocuments(u"P", info.get()), 1);
    ASSERT_EQ(m_tree.LoadProjectTree(u"P", rows.get()).GetCode(), 0);
    m_tree.MarkProjectDirty(u"P");
    ASSERT_EQ(m_tree.WriteProjectTree(u"P"), 1);
    std::unique_ptr<trelTreeData> written(trelDataManager().GetTreeData(u"P"));
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->GetRowCount(), kDepth);
    // The depth column of the last written row is 9,999, so the whole chain was written with its
    // depths.
    EXPECT_EQ(written->GetCellInt(kDepth - 1, 0), kDepth - 1);
    // Removing the top relinks the next under the project.
    EXPECT_EQ(m_tree.RemoveDocument(u"d00000.mbfasm", false), 1);
    EXPECT_TRUE(Item(u"d00001.mbfasm")->HasParent(u"P"));
}

} // namespace

/*
 * Checks how the in-memory tree manager hands trees to clients. GetTreeForClient returns one
 * item's children, either split into named blocks or cut to a range given by names and positions.
 * BuildTree returns a whole tree, and the tests cover access levels, hidden and library projects,
 * excluded projects, a user property filter, a start position, cyclic and very deep tree files,
 * and a serialization round trip. The ClientTreeTest fixture builds on trelMemTreeTestVault: it
 * adds pool documents, writes access tables and global settings before trees are built, and wraps
 * each returned tree in TreePtr so DeleteTree frees it. Chain flattens a sibling list into names
 * so a whole level compares in one assertion.
 */
#include "tree/trelMemTreeManager.h"

#include "datamgr/trelAccessManager.h"
#include "datamgr/trelDataManager.h"
#include "platform/trelByteStream.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "platform/trelMfcArchive.h"
#include "records/trelProjectRange.h"
#include "foundation/trelFileData.h"
#include "tree/trelMemTreeTestVault.h"
#include "tree/trelTreeItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using TreePtr = std::unique_ptr<trelTreeItem, void (*)(trelTreeItem*)>;

// A null node gives an empty pointer whose deleter is never called; otherwise the whole tree is
// freed through trelTreeItem::DeleteTree, not plain delete.
TreePtr Own(trelTreeItem* node)
{
    return TreePtr(node, &trelTreeItem::DeleteTree);
}

class ClientTreeTest : public trelMemTreeTestVault {
protected:
    // A document in the tree and in the document pool.
    trelMemTreeItem* PoolDoc(trelStringView name, trelStringView project, trelStringView parent = {})
    {
        // The document is registered in the pool before it is placed in the tree, so both the pool
        // and the tree know it.
        m_om.dpAdd(name, project, u"A", u"", u"", u"", u"", 0, 0);
        // With a parent document given, the new item hangs below that document instead of directly
        // below the project.
        trelMemTreeItem* item = m_tree.AddItem(name, TREL_ITEM_FROM_NAME, parent.empty() ? project : parent);
        // AddItem can give null, so the project is set only on a real item; it is set even when
        // the tree parent is another document, which the other-project test relies on.
        if (item)
            item->SetProject(project);
        return item;
    }
    // Access rights: projects listed are restricted; each gets its users'
    // rights ("r" read only, "w" read-write).
    void SetRights(const std::vector<std::pair<trelString, std::vector<std::pair<trelString, char>>>>& rights)
    {
        // The read and write tables are owned here; reads and writes hold only raw pointers into
        // them, keyed by case-folded project name.
        std::vector<std::unique_ptr<trelFileData>> tables;
        trelAccessManager::TableMap reads;
        trelAccessManager::TableMap writes;
        trelStringArray users;
        for (const auto& [project, entries] : rights) {
            WriteProjectTable(project, u"attributes.trel", {"d", "", "1", ""}, 1, 2);
            auto read = std::make_unique<trelFileData>();
            auto write = std::make_unique<trelFileData>();
            for (const auto& [user, kind] : entries) {
                // Every listed user gets a read row; only 'w' users also get a write row, so 'r'
                // ends up read-only.
                read->AddRowFromArray({user, u"U", u"+"});
                if (kind == 'w')
                    write->AddRowFromArray({user, u"U", u"+"});
                // Each user enters the list once, even when named under several projects.
                if (std::find(users.begin(), users.end(), user) == users.end())
                    users.push_back(user);
            }
            // Both tables are indexed on column 0, where each row holds the user name.
            read->SetIndex(0);
            write->SetIndex(0);
            reads[trel_FoldCase(project)] = read.get();
            writes[trel_FoldCase(project)] = write.get();
            tables.push_back(std::move(read));
            tables.push_back(std::move(write));
        }
        auto admin = std::make_unique<trelFileData>();
        // The first table map and the admin table are empty, and the callback answers 1 for any
        // name.
        m_om.GetAccessManager()->Rebuild({}, reads, writes, admin.get(), users, [](trelStringView) { return 1; });
    }
    // Changes only these two fields and keeps the rest of the stored settings; an ASSERT failure
    // here returns from this helper only, so the calling test goes on.
    void SetSettings(int hideNoAccess, int showLibrary)
    {
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        settings.HideNoAccess = hideNoAccess;
        settings.GearcrateShowLibraryDir = showLibrary;
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    }
    // Follows m_pNextSibling only, so children are ignored; a null node gives an empty list.
    static std::vector<trelString> Chain(const trelTreeItem* node)
    {
        std::vector<trelString> names;
        for (; node; node = node->m_pNextSibling)
            names.push_back(node->m_strName);
        return names;
    }
    // Asks for the children of name for the given user and range; the error must stay 0, checked
    // with EXPECT so the caller still gets the tree.
    TreePtr Children(trelStringView name, const trelProjectRange& range, trelStringView user = u"u1",
                     bool noSubtrees = false)
    {
        int error = 0;
        TreePtr tree = Own(m_tree.GetTreeForClient(user, name, u"", nullptr, {}, range, noSubtrees, error));
        EXPECT_EQ(error, 0);
        return tree;
    }
};

TEST_F(ClientTreeTest, ProjectsWithManyChildrenComeAsBlocks)
{
    Project(u"P");
    // This creates 250 documents, d000.txt to d249.txt, which is more than either block size
    // below.
    for (int i = 0; i < 250; ++i)
        PoolDoc(trel_Format(u"d%03d.txt", i), u"P");
    // Each block is named project@first name@last name@first index@last index; with block size 100
    // the 250 documents give 0..99, 100..199 and 200..249, the last block short.
    struct Case {
        int blockSize;
        std::vector<trelString> names;
    } cases[] = {
        {100, {u"P@d000.txt@d099.txt@0@99", u"P@d100.txt@d199.txt@100@199", u"P@d200.txt@d249.txt@200@249"}},
        {125, {u"P@d000.txt@d124.txt@0@124", u"P@d125.txt@d249.txt@125@249"}},
    };
    for (const Case& c : cases) {
        trelProjectRange range;
        // Positions -1 give no named range, so the whole child list is split by c.blockSize.
        range.SetValues(-1, -1, c.blockSize, 0);
        TreePtr blocks = Children(u"P", range);
        EXPECT_EQ(Chain(blocks.get()), c.names);
        EXPECT_EQ(blocks->m_nKind, TREL_TREE_KIND_BLOCK);
        EXPECT_EQ(blocks->m_nAccess, 1);
        // The first block counts c.blockSize children, 100 or 125.
        EXPECT_EQ(blocks->m_nChildCount, c.blockSize);
        EXPECT_EQ(blocks->m_strDescription, u"d000.txt .. " + Chain(blocks.get())[0].substr(11, 8));
    }
    // The root is never split.
    for (int i = 0; i < 5; ++i)
        Project(trel_Format(u"Q%d", i));
    trelProjectRange range;
    range.SetValues(-1, -1, 2, 0);
    // Block size 2 meets six top-level projects, P and Q0 to Q4; the chain still holds all six,
    // and with noSubtrees P reports its 250 children only as a count.
    TreePtr top = Children(TREL_TREE_TOPLEVEL, range, u"u1", true);
    EXPECT_EQ(Chain(top.get()).size(), 6u);
    EXPECT_EQ(top->m_nKind, TREL_TREE_KIND_PROJECT);
    EXPECT_EQ(top->m_nChildCount, 250);
}

TEST_F(ClientTreeTest, RangesFollowNamesAndFallBackToPositions)
{
    Project(u"P");
    for (int i = 0; i < 10; ++i)
        PoolDoc(trel_Format(u"d%d.txt", i), u"P");
    // Ten documents d0.txt to d9.txt sit at positions 0 to 9. A name that is found wins over its
    // position, and a missing first name falls back to firstPosition. A missing last name keeps
    // the length of the position span, so d5.txt with 2..4 gives three names, d5 to d7. Ends past
    // the list are clipped, and a start past the end gives nothing.
    struct Case {
        const char* what;
        const char16_t* first;
        const char16_t* last;
        int firstPosition;
        int lastPosition;
        std::vector<trelString> expected;
    } cases[] = {
        {"names where the positions say", u"d2.txt", u"d4.txt", 2, 4, {u"d2.txt", u"d3.txt", u"d4.txt"}},
        {"names moved", u"d3.txt", u"d5.txt", 0, 1, {u"d3.txt", u"d4.txt", u"d5.txt"}},
        {"first name gone", u"gone.txt", u"d3.txt", 1, 3, {u"d1.txt", u"d2.txt", u"d3.txt"}},
        {"last name gone keeps the length", u"d5.txt", u"gone.txt", 2, 4, {u"d5.txt", u"d6.txt", u"d7.txt"}},
        {"last position past the end", u"d8.txt", u"gone.txt", 8, 2000000000, {u"d8.txt", u"d9.txt"}},
        {"negative last position", u"d8.txt", u"gone.txt", 8, -5, {u"d8.txt", u"d9.txt"}},
        {"first name gone, position past the end", u"gone.txt", u"d3.txt", 10, 12, {}},
        {"huge positions", u"gone.txt", u"gone.txt", 2147483647, -2147483647 - 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelProjectRange range;
        range.SetText1(c.first);
        range.SetText2(c.last);
        // Block size 100 exceeds the ten documents, so no block splitting mixes into the range
        // results.
        range.SetValues(c.firstPosition, c.lastPosition, 100, 1);
        TreePtr chain = Children(u"P", range);
        EXPECT_EQ(Chain(chain.get()), c.expected);
    }
}

TEST_F(ClientTreeTest, HiddenProjectsAndLibraryProjects)
{
    Project(u"Open");
    Project(u"Closed");
    Project(u"Inner", u"Closed");
    Project(u"Sealed");
    Project(u"Library");
    PoolDoc(u"sealed.txt", u"Sealed");
    // u1 can write Open and read Inner but has no rights on Closed or Sealed; Library is not
    // listed, so it is not restricted.
    SetRights({{u"Open", {{u"u1", 'w'}}},
               {u"Closed", {{u"u2", 'w'}}},
               {u"Inner", {{u"u1", 'r'}}},
               {u"Sealed", {{u"u2", 'w'}}}});
    int error = 0;
    {
        // With hiding on, the test expects Sealed to be dropped and Closed to be kept, since
        // Closed has Inner, readable for u1, below it.
        SetSettings(1, 1);
        TreePtr tree = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Chain(tree.get()), (std::vector<trelString>{u"Closed", u"Library", u"Open"}));
        // The expected access codes are 3 on Closed, 2 on the read-only Inner and 4 on Library;
        // the sealed document also gets 3 once it is shown below.
        EXPECT_EQ(tree->m_nAccess, 3);
        ASSERT_NE(tree->m_pFirstChild, nullptr);
        EXPECT_EQ(tree->m_pFirstChild->m_strName, u"Inner");
        EXPECT_EQ(tree->m_pFirstChild->m_nAccess, 2);
        EXPECT_EQ(tree->m_pFirstChild->m_pParent, tree.get());
        EXPECT_EQ(tree->m_pNextSibling->m_nAccess, 4);
    }
    {
        // With 0 for the library flag, BuildTree also leaves Library out, while 2 in the next
        // block keeps it there.
        SetSettings(0, 0);
        TreePtr tree = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
        EXPECT_EQ(Chain(tree.get()), (std::vector<trelString>{u"Closed", u"Open", u"Sealed"}));
        // Without hiding, the sealed project's documents are listed with no access.
        const trelTreeItem* sealed = tree->m_pNextSibling->m_pNextSibling;
        ASSERT_NE(sealed->m_pFirstChild, nullptr);
        EXPECT_EQ(sealed->m_pFirstChild->m_nAccess, 3);
    }
    {
        // Any value but 1 hides the library projects from the per-item tree.
        SetSettings(0, 2);
        trelProjectRange range;
        TreePtr top = Children(TREL_TREE_TOPLEVEL, range, u"u1", true);
        EXPECT_EQ(Chain(top.get()), (std::vector<trelString>{u"Closed", u"Open", u"Sealed"}));
        TreePtr built = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
        EXPECT_EQ(Chain(built.get()), (std::vector<trelString>{u"Closed", u"Library", u"Open", u"Sealed"}));
    }
    EXPECT_EQ(error, 0);
    // An unknown start name gives null and error 22; error stayed 0 through all the calls above.
    EXPECT_EQ(m_tree.BuildTree(u"u1", u"missing", error, u"", nullptr, {}, 0), nullptr);
    EXPECT_EQ(error, 22);
}

TEST_F(ClientTreeTest, DocumentsOfOtherProjectsAreFlagged)
{
    Project(u"P");
    Project(u"Q");
    PoolDoc(u"top.mbfasm", u"P");
    PoolDoc(u"own.mbfprt", u"P", u"top.mbfasm");
    // foreign.mbfprt belongs to Q but sits below P's assembly.
    PoolDoc(u"foreign.mbfprt", u"Q", u"top.mbfasm");
    trelStringSet excluded(false, 257);
    // Q is excluded through its lower-case name q.
    excluded.Add(u"q", 1);
    int error = 0;
    TreePtr tree = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", &excluded, {}, 0));
    ASSERT_NE(tree, nullptr);
    // Q disappears from the top level, yet its document stays in P's tree with the other-project
    // flag set.
    EXPECT_EQ(Chain(tree.get()), (std::vector<trelString>{u"P"}));
    const trelTreeItem* top = tree->m_pFirstChild;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->m_nOtherProject, 0);
    // Siblings come in name order, foreign before own; depth counts P as 0, the assembly as 1 and
    // its children as 2.
    EXPECT_EQ(Chain(top->m_pFirstChild), (std::vector<trelString>{u"foreign.mbfprt", u"own.mbfprt"}));
    EXPECT_EQ(top->m_pFirstChild->m_nOtherProject, 1);
    EXPECT_EQ(top->m_pFirstChild->m_nDepth, 2);
    EXPECT_EQ(top->m_pFirstChild->m_pNextSibling->m_nOtherProject, 0);

    // Starting from a document: the context is its project.
    TreePtr fromDoc = Own(m_tree.BuildTree(u"u1", u"top.mbfasm", error, u"", nullptr, {}, 0));
    ASSERT_NE(fromDoc, nullptr);
    EXPECT_EQ(fromDoc->m_pFirstChild->m_nOtherProject, 1);
    // Starting at an excluded project gives null.
    EXPECT_EQ(m_tree.BuildTree(u"u1", u"Q", error, u"", &excluded, {}, 0), nullptr);

    // A later result position hands out that node with what follows it.
    TreePtr second = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", &excluded, {}, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_strName, u"top.mbfasm");
    EXPECT_EQ(second->m_pParent, nullptr);
    EXPECT_EQ(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", &excluded, {}, 99), nullptr);
}

TEST_F(ClientTreeTest, AUserFilterHidesDocumentsWithoutAMatchingProperty)
{
    Project(u"P");
    PoolDoc(u"asm.mbfasm", u"P");
    PoolDoc(u"part.mbfprt", u"P", u"asm.mbfasm");
    // The user's record names a filter property that is not defined: its
    // index is -1 and nothing is filtered.
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\users.trel"),
                                   trel_TableFileBytes("#D1\t7\r\nu1\tpw\t\t\t\tSite\tsouth\r\n")));
    // Init rereads the users table just written.
    m_om.GetUserManager()->Init();
    int index = 0;
    trelString value;
    EXPECT_TRUE(m_tree.GetUserPropertyFilter(u"u1", index, value));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(value, u"south");
    // u2 has no record, so the call gives false and clears the value.
    EXPECT_FALSE(m_tree.GetUserPropertyFilter(u"u2", index, value));
    EXPECT_TRUE(value.empty());
    int error = 0;
    TreePtr tree = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->m_pFirstChild, nullptr);
    EXPECT_EQ(tree->m_pFirstChild->m_strName, u"asm.mbfasm");

    // Once the property is defined, documents whose value does not match
    // (here: none has a value) are left out, and so is an assembly without
    // a matching document below it.
    ASSERT_TRUE(
        trel_WriteTestFile(m_vault.Sub(u"tvxrc\\cust_prop_defs.trel"), trel_TableFileBytes("#D1\t1\r\nSite\r\n")));
    m_om.GetCustPropDefsManager()->Load(trelCustPropDefsManager::kCustom);
    EXPECT_TRUE(m_tree.GetUserPropertyFilter(u"u1", index, value));
    EXPECT_EQ(index, 0);
    // Neither document has a Site value matching south, so P comes back with no children.
    TreePtr filtered = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {u"Site"}, 0));
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(filtered->m_strName, u"P");
    EXPECT_EQ(filtered->m_pFirstChild, nullptr);
    // u2 has no filter record, so the same call keeps P's documents.
    TreePtr other = Own(m_tree.BuildTree(u"u2", TREL_TREE_TOPLEVEL, error, u"", nullptr, {u"Site"}, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->m_pFirstChild, nullptr);
}

TEST_F(ClientTreeTest, CyclicTreeFilesAndDeepChainsBuild)
{
    Project(u"P");
    Project(u"Q");
    auto table = [](const std::vector<std::vector<trelString>>& rows) {
        auto t = std::make_unique<trelFileData>();
        for (const auto& row : rows)
            t->AddRowFromArray(row);
        return t;
    };
    auto infoP = table({{u"a.mbfasm"}});
    auto infoQ = table({{u"b.mbfasm"}});
    // Each project's document list is loaded before its tree file, and each load returns 1.
    ASSERT_EQ(m_tree.LoadProjectDocuments(u"P", infoP.get()), 1);
    ASSERT_EQ(m_tree.LoadProjectDocuments(u"Q", infoQ.get()), 1);
    // Tree rows are level, name, 1. P puts b.mbfasm below a.mbfasm and Q puts a.mbfasm below
    // b.mbfasm, so loading Q's file would close a cycle and gives 401 instead of 0.
    auto p = table({{u"0", u"a.mbfasm", u"1"}, {u"1", u"b.mbfasm", u"1"}});
    auto q = table({{u"0", u"b.mbfasm", u"1"}, {u"1", u"a.mbfasm", u"1"}});
    EXPECT_EQ(m_tree.LoadProjectTree(u"P", p.get()).GetCode(), 0);
    EXPECT_EQ(m_tree.LoadProjectTree(u"Q", q.get()).GetCode(), 401);
    constexpr int kDepth = 10000;
    auto chain = std::make_unique<trelFileData>();
    auto chainInfo = std::make_unique<trelFileData>();
    // Row i has level i, so each c document hangs below the one before it, making a chain 10000
    // deep.
    for (int i = 0; i < kDepth; ++i) {
        chainInfo->AddRowFromArray({trel_Format(u"c%05d.mbfasm", i)});
        chain->AddRowFromArray({trel_Format(u"%d", i), trel_Format(u"c%05d.mbfasm", i), u"1"});
    }
    ASSERT_EQ(m_tree.LoadProjectDocuments(u"P", chainInfo.get()), 1);
    ASSERT_EQ(m_tree.LoadProjectTree(u"P", chain.get()).GetCode(), 0);

    int error = 0;
    TreePtr tree = Own(m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
    ASSERT_NE(tree, nullptr);
    int deepest = 0;
    // An explicit stack walks the tree without recursion, so the test itself copes with the
    // 10000-level depth.
    std::vector<const trelTreeItem*> stack{tree.get()};
    while (!stack.empty()) {
        const trelTreeItem* n = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, n->m_nDepth);
        if (n->m_pFirstChild)
            stack.push_back(n->m_pFirstChild);
        if (n->m_pNextSibling)
            stack.push_back(n->m_pNextSibling);
    }
    // P is depth 0 and c00000 depth 1, so c09999 reaches depth 10000.
    EXPECT_EQ(deepest, kDepth);
    trelProjectRange range;
    TreePtr children = Children(u"c00000.mbfasm", range);
    ASSERT_NE(children, nullptr);
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    trelTreeItem* raw = tree.release();
    raw->SerializeTree(ar);
    delete raw;
    // At least 12 bytes per chain level on average must come out, so the deep chain was written in
    // full.
    EXPECT_GT(sink.Bytes().size(), static_cast<size_t>(kDepth) * 12);
}

TEST_F(ClientTreeTest, BuiltTreesTravelAndReadBack)
{
    Project(u"P");
    PoolDoc(u"top.mbfasm", u"P");
    PoolDoc(u"a.mbfprt", u"P", u"top.mbfasm");
    PoolDoc(u"b.mbfprt", u"P", u"top.mbfasm");
    int error = 0;
    trelTreeItem* tree = m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0);
    ASSERT_NE(tree, nullptr);
    trelMemoryByteSink sink;
    {
        trelMfcArchive ar(sink);
        tree->SerializeTree(ar);
    }
    delete tree;
    TreePtr back = Own(new trelTreeItem());
    trelMemoryByteSource source(sink.Bytes());
    trelMfcArchive ar(source);
    back->SerializeTree(ar);
    EXPECT_EQ(back->m_strName, u"P");
    ASSERT_NE(back->m_pFirstChild, nullptr);
    // The read-back tree keeps names and order two levels down: P, then top.mbfasm, then a.mbfprt
    // and b.mbfprt.
    EXPECT_EQ(Chain(back->m_pFirstChild->m_pFirstChild), (std::vector<trelString>{u"a.mbfprt", u"b.mbfprt"}));
}

} // namespace

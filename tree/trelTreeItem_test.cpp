/*
 * Round-trip tests of the client tree's wire form. Each test builds a tree by hand, writes it with
 * SerializeTree, compares the bytes with expected hex, then reads them back into a fresh root.
 * Write leaves only the node it was given, with its links cleared, so the test's unique_ptr frees
 * that node alone while SerializeTree has freed the rest. Read owns its root through DeleteTree,
 * which frees the whole tree read, also when the read throws part way.
 */
#include "tree/trelTreeItem.h"

#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns a fresh heap node that the caller owns; fields not set here keep their defaults (zero
// counts, empty strings).
trelTreeItem* Node(trelStringView name, int depth, int kind = TREL_TREE_KIND_DOCUMENT)
{
    auto* node = new trelTreeItem();
    node->m_strName.assign(name);
    node->m_nDepth = depth;
    node->m_nKind = kind;
    return node;
}

// Writes the chain starting at the node (which the caller still owns
// afterwards, its links cleared) and returns the bytes.
std::string Write(trelTreeItem* first)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    first->SerializeTree(ar);
    // Checks that the given node keeps no links, so its owner can free it alone.
    EXPECT_EQ(first->m_pFirstChild, nullptr);
    EXPECT_EQ(first->m_pNextSibling, nullptr);
    return sink.Take();
}

std::unique_ptr<trelTreeItem, void (*)(trelTreeItem*)> Read(const std::string& bytes)
{
    // DeleteTree as the deleter frees the root with every child and sibling the read linked, also
    // during unwinding when SerializeTree throws; the cut loop below relies on this.
    std::unique_ptr<trelTreeItem, void (*)(trelTreeItem*)> root(new trelTreeItem(), &trelTreeItem::DeleteTree);
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    root->SerializeTree(ar);
    return root;
}

void ExpectBytes(const std::string& actual, const char* hex)
{
    // Both sides go through hex text so a mismatch prints readably; the expected hex is turned
    // into bytes first, so its spacing does not count.
    EXPECT_EQ(trel_BytesToHex(actual), trel_BytesToHex(trel_HexToBytes(hex)));
}

TEST(TreeItemWire, OneProjectNode)
{
    std::unique_ptr<trelTreeItem> p(Node(u"P", 0, TREL_TREE_KIND_PROJECT));
    p->m_nAccess = 4;
    ExpectBytes(Write(p.get()), "01 00 00 00"
                                "01 00 08 01 FF FE FF 01 50 00"
                                "01 00 00 00"
                                "00 00 00 00 00 00 00 00");
}

TEST(TreeItemWire, APartUnderThreeAssembliesIsOneDocument)
{
    std::unique_ptr<trelTreeItem> a1(Node(u"A1", 0));
    // a2, a3 and the three p nodes are freed by SerializeTree inside Write; only a1 is left for
    // its unique_ptr.
    trelTreeItem* a2 = Node(u"A2", 0);
    trelTreeItem* a3 = Node(u"A3", 0);
    a1->m_pNextSibling = a2;
    a2->m_pNextSibling = a3;
    // Only A1 gets a child count: the counts read back below are kept per node, not per document
    // record.
    a1->m_nChildCount = 1;
    for (trelTreeItem* a : {a1.get(), a2, a3}) {
        a->m_pFirstChild = Node(u"p", 1);
        a->m_pFirstChild->m_pParent = a;
    }
    const std::string bytes = Write(a1.get());
    // The walk numbers A1 as 1, its p as 2, A2 as 3, its p as 4, A3 as 5 and its p as 6; the three
    // p nodes fold to one key, giving four document records (A1, p, A2, A3) and six link records.
    ExpectBytes(bytes, "04 00 00 00"
                       "01 00 00 00 FF FE FF 02 41 00 31 00"
                       "01 00 00 00 FF FE FF 01 70 00"
                       "01 00 00 00 FF FE FF 02 41 00 32 00"
                       "01 00 00 00 FF FE FF 02 41 00 33 00"
                       "06 00 00 00"
                       "00 00 03 02 02 00 00 00 03 00 00 00 00 00 00 00"
                       "01 00 04 00 01 00 00 00 01 00 00 00"
                       "00 00 03 00 04 00 00 00 05 00 00 00 02 00 00 00"
                       "01 00 04 00 03 00 00 00 01 00 00 00"
                       "00 00 01 00 06 00 00 00 03 00 00 00"
                       "01 00 04 00 05 00 00 00 01 00 00 00");
    auto root = Read(bytes);
    ASSERT_NE(root->m_pNextSibling, nullptr);
    ASSERT_NE(root->m_pNextSibling->m_pNextSibling, nullptr);
    trelTreeItem* third = root->m_pNextSibling->m_pNextSibling;
    EXPECT_EQ(third->m_strName, u"A3");
    ASSERT_NE(third->m_pFirstChild, nullptr);
    EXPECT_EQ(third->m_pFirstChild->m_strName, u"p");
    // The read restores the back pointer of A3's child to A3.
    EXPECT_EQ(third->m_pFirstChild->m_pParent, third);
    EXPECT_EQ(third->m_pFirstChild->m_nDepth, 1);
    EXPECT_EQ(root->m_nChildCount, 1);
    EXPECT_EQ(third->m_nChildCount, 0);
    EXPECT_EQ(root->m_pParent, nullptr);
}

TEST(TreeItemWire, NamesDifferingInCaseShareOneDocumentRecord)
{
    std::unique_ptr<trelTreeItem> first(Node(u"Part", 0));
    first->m_pNextSibling = Node(u"PART", 0);
    const std::string bytes = Write(first.get());
    ExpectBytes(bytes, "01 00 00 00"
                       "01 00 00 00 FF FE FF 04 50 00 61 00 72 00 74 00"
                       "02 00 00 00"
                       "00 00 02 00 02 00 00 00 00 00 00 00"
                       "00 00 00 00 00 00 00 00");
    auto root = Read(bytes);
    // The second node's name comes back as Part because both nodes share the first node's document
    // record.
    EXPECT_EQ(root->m_pNextSibling->m_strName, u"Part");
}

TEST(TreeItemWire, BlockNodeAndItsNameParts)
{
    std::unique_ptr<trelTreeItem> block(Node(u"P@a.prt@z.prt@0@99", 0, TREL_TREE_KIND_BLOCK));
    block->m_strDescription = u"a.prt .. z.prt";
    block->m_nAccess = 1;
    block->m_nChildCount = 100;
    const std::string bytes = Write(block.get());
    ExpectBytes(bytes, "01 00 00 00"
                       "05 00 01 82"
                       "FF FE FF 12 50 00 40 00 61 00 2E 00 70 00 72 00 74 00 40 00 7A 00 2E 00 70 00 72 00 74 00"
                       "40 00 30 00 40 00 39 00 39 00"
                       "FF FE FF 0E 61 00 2E 00 70 00 72 00 74 00 20 00 2E 00 2E 00 20 00 7A 00 2E 00 70 00 72 00"
                       "74 00"
                       "01 00 00 00"
                       "00 00 00 02 00 00 00 00");
    // After the read, the name holds the shown form and the block fields hold its parts, as
    // ParseBlockName gives them.
    auto root = Read(bytes);
    EXPECT_EQ(root->m_nKind, TREL_TREE_KIND_BLOCK);
    EXPECT_EQ(root->m_nAccess, 1);
    EXPECT_EQ(root->m_nChildCount, 1);
    EXPECT_EQ(root->m_strName, u"a.prt .. z.prt");
    EXPECT_EQ(root->m_strBlockFullName, u"P@a.prt@z.prt@0@99");
    EXPECT_EQ(root->m_strBlockParentName, u"P");
    EXPECT_EQ(root->m_strBlockFirstName, u"a.prt");
    EXPECT_EQ(root->m_strBlockLastName, u"z.prt");
    EXPECT_EQ(root->m_nBlockFirstPosition, 0);
    EXPECT_EQ(root->m_nBlockLastPosition, 99);

    // Each case traces ParseBlockName: missing positions stay -1, a position that is not a number
    // such as x9 gives -1, an empty first name leaves a leading space before the dots, a sixth
    // part leaves the last position at -1 while the first is 1, and a bare P shows as a space, two
    // dots and a space; the parent part is P every time.
    struct Case {
        const char16_t* name;
        const char16_t* shown;
        int first;
        int last;
    } cases[] = {
        {u"P@a@b", u"a .. b", -1, -1}, {u"P@a@b@7@x9", u"a .. b", 7, -1},  {u"P@a@b@-1@5", u"a .. b", -1, 5},
        {u"P@@b@1@2", u" .. b", 1, 2}, {u"P@a@b@1@2@3", u"a .. b", 1, -1}, {u"P", u" .. ", -1, -1},
    };
    for (const Case& c : cases) {
        trelTreeItem node;
        node.m_strName = c.name;
        node.ParseBlockName();
        EXPECT_EQ(node.m_strName, c.shown);
        EXPECT_EQ(node.m_nBlockFirstPosition, c.first);
        EXPECT_EQ(node.m_nBlockLastPosition, c.last);
        EXPECT_EQ(node.m_strBlockParentName, u"P");
    }
}

// Only the name, number and status are non-empty, so only those three strings are written; the
// owner and the other empty strings read back empty.
TEST(TreeItemWire, EmptyFieldsWriteNoBitsAndNoStrings)
{
    std::unique_ptr<trelTreeItem> doc(Node(u"d", 2));
    doc->m_strNumber = u"N";
    doc->m_strStatus = u"S";
    doc->m_nAccess = 2;
    doc->m_nLibraryValue = 2;
    doc->m_nOtherProject = 1;
    const std::string bytes = Write(doc.get());
    ExpectBytes(bytes, "01 00 00 00"
                       "19 02 02 00 FF FE FF 01 64 00 FF FE FF 01 4E 00 FF FE FF 01 53 00"
                       "01 00 00 00"
                       "02 00 00 01 00 00 00 00");
    auto root = Read(bytes);
    EXPECT_EQ(root->m_strNumber, u"N");
    EXPECT_EQ(root->m_strStatus, u"S");
    EXPECT_TRUE(root->m_strOwner.empty());
    EXPECT_EQ(root->m_nAccess, 2);
    EXPECT_EQ(root->m_nLibraryValue, 2);
    EXPECT_EQ(root->m_nOtherProject, 1);
    EXPECT_EQ(root->m_nDepth, 2);
}

TEST(TreeItemWire, DepthKeepsOnlyItsLowSixteenBits)
{
    // 65536 is 0x10000, whose low sixteen bits are 0, so the depth reads back as 0; 65537 keeps a
    // low part of 1.
    std::unique_ptr<trelTreeItem> doc(Node(u"d", 65536));
    doc->m_nLibraryValue = 1;
    doc->m_nAccess = 3;
    const std::string bytes = Write(doc.get());
    ExpectBytes(bytes, "01 00 00 00 01 01 04 00 FF FE FF 01 64 00 01 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Read(bytes)->m_nDepth, 0);
    std::unique_ptr<trelTreeItem> deeper(Node(u"d", 65537));
    EXPECT_EQ(Read(Write(deeper.get()))->m_nDepth, 1);
}

TEST(TreeItemWire, ReaderRefusesHostileStreams)
{
    struct Case {
        const char* what;
        const char* hex;
    } cases[] = {
        {"more documents than bytes", "FF FF FF 7F 00 00 00 00"},
        {"more nodes than bytes", "00 00 00 00 FF FF FF 0F 00 00 00 00 00 00 00 00"},
        {"no nodes", "00 00 00 00 00 00 00 00"},
        {"a document index past the documents", "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"},
        {"a first child past the nodes", "01 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 02 00 00 00 00 00 00 00"},
        {"a node that is its own first child",
         "01 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00"},
        {"a node named twice", "01 00 00 00 00 00 00 00 03 00 00 00"
                               "00 00 03 00 03 00 00 00 03 00 00 00 00 00 00 00"
                               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"a node nobody names", "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"a parent after the node", "01 00 00 00 00 00 00 00 02 00 00 00"
                                    "00 00 06 00 02 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each stream must be refused; Read's deleter frees whatever part of the tree was built
        // before the throw.
        EXPECT_THROW(Read(trel_HexToBytes(c.hex)), trelArchiveException);
    }
    // Every cut of a good stream is refused and leaks nothing.
    std::unique_ptr<trelTreeItem> a(Node(u"A", 0));
    // A with children b and c; Write frees b and c and leaves A to its unique_ptr.
    a->m_pFirstChild = Node(u"b", 1);
    a->m_pFirstChild->m_pNextSibling = Node(u"c", 1);
    const std::string bytes = Write(a.get());
    // Every prefix, from the empty stream up to one byte short, must throw; the whole stream must
    // still read as the full tree afterwards.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_THROW(Read(bytes.substr(0, cut)), trelArchiveException) << cut;
    auto whole = Read(bytes);
    EXPECT_EQ(whole->m_pFirstChild->m_pNextSibling->m_strName, u"c");
    // c comes back as b's next sibling with A, not b, as its parent.
    EXPECT_EQ(whole->m_pFirstChild->m_pNextSibling->m_pParent, whole.get());
}

} // namespace

/*
 * Frees and loads trees of trelTreeItem nodes that are linked by first-child, next-sibling and
 * parent pointers. ReadTree reads a list of document records and a list of link records from an
 * archive, checks that the links form one tree numbered in pre-order, and then fills this item as
 * node 1 and new items for the others. DeleteTree frees nodes with an explicit stack instead of
 * recursion. DeleteLinked frees everything hanging from this item but keeps the item itself.
 */
#include "tree/trelTreeItem.h"

#include "platform/trelMfcArchive.h"
#include "tree/trelDocumentTreeItem.h"
#include "tree/trelLinkTreeItem.h"

#include <limits>
#include <memory>
#include <vector>

namespace {

// A whole decimal number not below 0 that fits an int, else -1.
int PositionOf(trelStringView text)
{
    // Examples: "12" gives 12; "" and "1a" give -1; "2147483648" gives -1 because it passes int's
    // maximum at its last digit. The int64 value cannot overflow, because it never exceeds that
    // maximum before the next multiplication.
    if (text.empty())
        return -1;
    int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return static_cast<int>(value);
}

} // namespace

void trelTreeItem::DeleteTree(trelTreeItem* node)
{
    // Each popped node pushes its first child and next sibling before it is freed, so every node
    // reachable through those two links is freed once when they form a tree.
    std::vector<trelTreeItem*> stack;
    if (node)
        stack.push_back(node);
    while (!stack.empty()) {
        trelTreeItem* n = stack.back();
        stack.pop_back();
        if (n->m_pFirstChild)
            stack.push_back(n->m_pFirstChild);
        if (n->m_pNextSibling)
            stack.push_back(n->m_pNextSibling);
        n->m_pFirstChild = nullptr;
        n->m_pNextSibling = nullptr;
        delete n;
    }
}

void trelTreeItem::DeleteLinked()
{
    DeleteTree(m_pFirstChild);
    DeleteTree(m_pNextSibling);
    m_pFirstChild = nullptr;
    m_pNextSibling = nullptr;
    // With the parent link cleared too, this item is left as a lone node.
    m_pParent = nullptr;
}

void trelTreeItem::ParseBlockName()
{
    // Example: "Top@A@B@3@7" splits into Top, A, B, 3 and 7, giving parent Top, name "A .. B",
    // first position 3 and last position 7.
    m_strBlockFullName = m_strName;
    std::vector<trelString> parts;
    size_t start = 0;
    while (true) {
        const size_t at = m_strBlockFullName.find(u'@', start);
        if (at == trelString::npos) {
            parts.push_back(m_strBlockFullName.substr(start));
            break;
        }
        parts.push_back(m_strBlockFullName.substr(start, at - start));
        start = at + 1;
    }
    // parts always has at least one entry, the text before the first '@' or the whole name.
    m_strBlockParentName = parts[0];
    // An empty or missing first or last name leaves the field as it was; ReadTree clears the
    // fields first, so they end up empty.
    if (parts.size() > 1 && !parts[1].empty())
        m_strBlockFirstName = parts[1];
    if (parts.size() > 2 && !parts[2].empty())
        m_strBlockLastName = parts[2];
    m_strName = m_strBlockFirstName + u" .. " + m_strBlockLastName;
    // A fourth part that is not a plain number, such as "x", gives -1.
    m_nBlockFirstPosition = parts.size() > 3 ? PositionOf(parts[3]) : -1;
    // The last position is all the text after the fourth '@'.
    if (parts.size() > 4) {
        size_t fourth = 0;
        // Each pass searches from just after the previous '@', so after four passes fourth indexes
        // the fourth one. For "T@a@b@1@2@3" the last position is read from "2@3" and becomes -1.
        for (int i = 0; i < 4; ++i)
            fourth = m_strBlockFullName.find(u'@', i == 0 ? 0 : fourth + 1);
        m_nBlockLastPosition = PositionOf(trelStringView(m_strBlockFullName).substr(fourth + 1));
    } else {
        m_nBlockLastPosition = -1;
    }
}

void trelTreeItem::ReadTree(trelMfcArchive& ar)
{
    // Each document record takes at least its 4-byte header, each link
    // record its header and document index.
    const uint32_t documentCount = ar.ReadUInt32();
    // Example: with 100 bytes left, at most 25 documents can be read; a longer count is rejected
    // as a short file before any reservation is made. No limit applies when the size is unknown.
    if (ar.BytesLeft() != trelByteSource::kUnknownSize && documentCount > ar.BytesLeft() / 4)
        throw trelArchiveException(trelArchiveException::kEndOfFile);
    std::vector<trelDocumentTreeItem> documents;
    documents.reserve(ar.ReservationFor(documentCount, 4));
    for (uint32_t i = 0; i < documentCount; ++i) {
        documents.emplace_back();
        documents.back().Serialize(ar);
    }
    const uint32_t nodeCount = ar.ReadUInt32();
    // A count of 0 is bad data, because node 1 is this item itself.
    if (nodeCount == 0 || (ar.BytesLeft() != trelByteSource::kUnknownSize && nodeCount > ar.BytesLeft() / 8))
        throw trelArchiveException(nodeCount == 0 ? trelArchiveException::kBadData : trelArchiveException::kEndOfFile);
    std::vector<trelLinkTreeItem> links;
    links.reserve(ar.ReservationFor(nodeCount, 8));
    for (uint32_t i = 0; i < nodeCount; ++i) {
        links.emplace_back();
        links.back().Serialize(ar);
    }

    // The links must form one tree numbered in pre-order: a first child and
    // a next sibling come after their node, a parent before it, and every
    // node but the first is named exactly once as someone's first child or
    // next sibling. Then the nodes can be freed as one tree.
    std::vector<uint8_t> named(nodeCount + 1, 0);
    for (uint32_t n = 1; n <= nodeCount; ++n) {
        const trelLinkTreeItem& link = links[n - 1];
        // A document index of -1 means no document, and the node gets default document fields.
        const bool docOk = link.m_nDocIndex == -1 ||
                           (link.m_nDocIndex >= 0 && static_cast<uint32_t>(link.m_nDocIndex) < documentCount);
        // Example: node 3 whose first child is 2, or whose parent is 3, is rejected; a parent of 0
        // means none.
        if (!docOk || link.m_nFirstChild > nodeCount || link.m_nNextSibling > nodeCount ||
            (link.m_nFirstChild && link.m_nFirstChild <= n) || (link.m_nNextSibling && link.m_nNextSibling <= n) ||
            link.m_nParent >= n)
            throw trelArchiveException(trelArchiveException::kBadData);
        // The count is checked before it is incremented, so a second naming of the same node
        // throws.
        for (uint32_t target : {link.m_nFirstChild, link.m_nNextSibling})
            if (target && named[target]++)
                throw trelArchiveException(trelArchiveException::kBadData);
    }
    // Node 1 is the root and needs no naming; any other unnamed node could not be reached and
    // freed.
    for (uint32_t n = 2; n <= nodeCount; ++n)
        if (!named[n])
            throw trelArchiveException(trelArchiveException::kBadData);

    // Old children are freed only after every check has passed, so a bad archive throws while this
    // item's tree is still intact.
    DeleteLinked();
    std::vector<trelTreeItem*> nodes(nodeCount + 1, nullptr);
    // made owns the new nodes until they are linked, so a throw in the loop below frees them.
    std::vector<std::unique_ptr<trelTreeItem>> made(nodeCount + 1);
    for (uint32_t n = 1; n <= nodeCount; ++n) {
        trelTreeItem* node = this;
        if (n > 1) {
            made[n] = std::make_unique<trelTreeItem>();
            node = made[n].get();
        }
        nodes[n] = node;
        const trelLinkTreeItem& link = links[n - 1];
        trelDocumentTreeItem document;
        if (link.m_nDocIndex >= 0)
            document = documents[static_cast<size_t>(link.m_nDocIndex)];
        node->m_strName = document.m_strName;
        node->m_strDescription = document.m_strDescription;
        node->m_nAccess = document.m_nAccess;
        node->m_strNumber = document.m_strNumber;
        node->m_strRevision = document.m_strRevision;
        node->m_strOwner = document.m_strOwner;
        node->m_strStatus = document.m_strStatus;
        node->m_strPropertyValue = document.m_strPropertyValue;
        node->m_nKind = document.m_nKind;
        node->m_nLibraryValue = document.m_nLibraryValue;
        node->m_nOtherProject = link.m_nOtherProject;
        node->m_nDepth = link.m_nDepth;
        node->m_nChildCount = link.m_nChildCount;
        // The block fields are reset because this item may have held a different tree before.
        node->m_strBlockFullName.clear();
        node->m_strBlockParentName.clear();
        node->m_strBlockFirstName.clear();
        node->m_strBlockLastName.clear();
        node->m_nBlockFirstPosition = -1;
        node->m_nBlockLastPosition = -1;
        if (node->m_nKind == TREL_TREE_KIND_BLOCK)
            node->ParseBlockName();
    }
    // Pointers are set in a second pass, since the targets must all exist first.
    for (uint32_t n = 1; n <= nodeCount; ++n) {
        const trelLinkTreeItem& link = links[n - 1];
        nodes[n]->m_pFirstChild = link.m_nFirstChild ? nodes[link.m_nFirstChild] : nullptr;
        nodes[n]->m_pNextSibling = link.m_nNextSibling ? nodes[link.m_nNextSibling] : nullptr;
        nodes[n]->m_pParent = link.m_nParent ? nodes[link.m_nParent] : nullptr;
    }
    // Ownership passes to the tree, so the nodes are now freed through DeleteLinked and
    // DeleteTree.
    for (auto& owned : made)
        (void)owned.release(); // now owned through the tree
}

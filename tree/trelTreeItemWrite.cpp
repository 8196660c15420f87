// The storing half of the client tree's wire form.
#include "tree/trelTreeItem.h"

#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelMfcArchive.h"
#include "server/trelObjectManager.h"
#include "tree/trelDocumentTreeItem.h"
#include "tree/trelLinkTreeItem.h"

#include <unordered_map>
#include <vector>

namespace {

// An element of the two work lists of the numbering.
struct trelTreeItemBlock {
    // The node still to be numbered; the two numbers below are 1-based node numbers, where 0 means
    // none.
    trelTreeItem* node;
    // Number of the node's parent; for an entry of the child list it is also the node whose
    // first-child link gets this node's number.
    uint32_t parentIndex;
    // Number of the node before this one in its sibling chain, whose next-sibling link will point
    // here; 0 for a first child and for the node the walk starts at.
    uint32_t previousSibling;
};

} // namespace

// Taking a pending child before any sibling, with siblings on a stack, gives pre-order: a next
// sibling waits until everything below its predecessor is numbered. Every link and document index
// is filled before a byte is written, so a write that throws has freed nothing and leaves the tree
// linked.
void trelTreeItem::SerializeTree(trelMfcArchive& ar)
{
    if (ar.IsLoading()) {
        ReadTree(ar);
        return;
    }

    // Folded name to document record index: names that differ only in case, such as Part and PART,
    // share the record made from the first such node.
    std::unordered_map<trelString, int> documentIndex;
    if (trelObjectManager* om = trel_GetObjectManager())
        documentIndex.reserve(static_cast<size_t>(trel_GetHashTableSize(om->dpGetDocumentCount(trelStringView()))));
    std::vector<trelDocumentTreeItem> documents;
    std::vector<trelTreeItem*> nodes;    // node n at n - 1
    std::vector<trelLinkTreeItem> links; // link of node n at n - 1

    std::vector<trelTreeItemBlock> childList;
    std::vector<trelTreeItemBlock> siblingList;
    trelTreeItemBlock next{this, 0, 0};
    bool fromChildList = false;
    while (true) {
        trelTreeItem* node = next.node;
        nodes.push_back(node);
        links.emplace_back();
        // Numbers start at 1 so that 0 in a link field means no node.
        const uint32_t number = static_cast<uint32_t>(nodes.size());
        trelLinkTreeItem& link = links.back();
        if (fromChildList) {
            links[next.parentIndex - 1].m_nFirstChild = number;
            link.m_nParent = next.parentIndex;
        } else {
            if (next.previousSibling)
                links[next.previousSibling - 1].m_nNextSibling = number;
            if (next.parentIndex)
                link.m_nParent = next.parentIndex;
        }
        auto [slot, added] =
            documentIndex.try_emplace(trel_FoldCase(node->m_strName), static_cast<int>(documents.size()));
        if (added)
            documents.emplace_back(*node);
        link.m_nDocIndex = slot->second;
        link.m_nOtherProject = node->m_nOtherProject;
        link.m_nDepth = node->m_nDepth;
        link.m_nChildCount = node->m_nChildCount;

        if (node->m_pNextSibling)
            siblingList.push_back({node->m_pNextSibling, link.m_nParent, number});
        if (node->m_pFirstChild)
            childList.push_back({node->m_pFirstChild, number, 0});
        // For example, A1 with child p and sibling A2 numbers A1 as 1, p as 2 and A2 as 3.
        if (!childList.empty()) {
            next = childList.back();
            childList.pop_back();
            fromChildList = true;
        } else if (!siblingList.empty()) {
            next = siblingList.back();
            siblingList.pop_back();
            fromChildList = false;
        } else {
            break;
        }
    }

    ar.WriteUInt32(static_cast<uint32_t>(documents.size()));
    for (trelDocumentTreeItem& document : documents)
        document.Serialize(ar);
    ar.WriteUInt32(static_cast<uint32_t>(links.size()));
    for (trelLinkTreeItem& link : links)
        link.Serialize(ar);

    // The tree is not used after it is sent: every node but this one goes.
    for (size_t i = 1; i < nodes.size(); ++i) {
        // Each node is freed from the flat list, so freeing needs no recursion however deep the
        // tree is.
        nodes[i]->m_pFirstChild = nullptr;
        nodes[i]->m_pNextSibling = nullptr;
        delete nodes[i];
    }
    m_pFirstChild = nullptr;
    m_pNextSibling = nullptr;
    m_pParent = nullptr;
}

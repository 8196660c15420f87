#pragma once
// A node of the tree sent to one client: a project, a document or a block
// standing for a range of a project's children, with the user's access and
// the document's fields. Nodes link by first child, next sibling and parent;
// the first child and the next sibling are owned (DeleteTree frees a node
// with everything below and after it), the parent is a back pointer.
//
// Wire form (SerializeTree): the document count D, D document records
// (trelDocumentTreeItem, one per distinct name), the node count L and L
// link records (trelLinkTreeItem) in pre-order, each pointing at its
// document and at other nodes by index.
//
// Thread-safety: one thread at a time.
#include "platform/trelString.h"

#include <cstdint>

class trelMfcArchive;

// Kinds of node.
inline constexpr int TREL_TREE_KIND_DOCUMENT = 0;
inline constexpr int TREL_TREE_KIND_PROJECT = 1;
inline constexpr int TREL_TREE_KIND_BLOCK = -2;

class trelTreeItem {
public:
    trelTreeItem() = default;
    virtual ~trelTreeItem() = default;
    trelTreeItem(const trelTreeItem&) = delete;
    trelTreeItem& operator=(const trelTreeItem&) = delete;

    // Frees the node, its subtree and its following siblings with theirs
    // (without recursion). Null does nothing.
    static void DeleteTree(trelTreeItem* node);
    // Frees everything below and after this node and clears its links; the
    // node itself stays for its owner.
    void DeleteLinked();

    // Storing: writes this node's sibling chain with every subtree, then
    // frees every node written except this one, whose links are cleared (its
    // owner frees it). Loading: reads a tree into this node and new nodes
    // (owned through this node). Throws trelArchiveException.
    void SerializeTree(trelMfcArchive& ar);
    // The loading half on its own: replaces this node's content and links
    // by the tree read. The reader bounds every count by the bytes left and
    // every index by the counts read; a stream whose links do not form one
    // tree in pre-order is refused (kBadData).
    void ReadTree(trelMfcArchive& ar);

    // Splits a block node's name "parent@first@last@firstPos@lastPos" into
    // the block fields and sets the name to "first .. last".
    void ParseBlockName();

    trelString m_strName;
    trelString m_strDescription;
    int m_nAccess = 0;
    trelString m_strNumber;
    trelString m_strRevision;
    trelString m_strOwner;
    trelString m_strStatus;
    int m_nKind = TREL_TREE_KIND_DOCUMENT;
    int m_nOtherProject = 0;
    int m_nDepth = 0;
    trelString m_strPropertyValue;
    trelTreeItem* m_pFirstChild = nullptr;  // owned
    trelTreeItem* m_pNextSibling = nullptr; // owned
    trelTreeItem* m_pParent = nullptr;      // not owned
    int m_nChildCount = 0;
    int m_nLibraryValue = 0;
    trelString m_strBlockFullName;
    trelString m_strBlockParentName;
    trelString m_strBlockFirstName;
    trelString m_strBlockLastName;
    int m_nBlockFirstPosition = -1;
    int m_nBlockLastPosition = -1;
};

#pragma once
// A tree node's document record on the wire: the header of presence, access,
// library and kind bits, then the non-empty strings.
#include "tree/trelTreeItem.h"

#include <cstdint>

class trelDocumentTreeItem {
public:
    // Header bits.
    static constexpr uint32_t kName = 0x1;
    static constexpr uint32_t kRevision = 0x2;
    static constexpr uint32_t kDescription = 0x4;
    static constexpr uint32_t kNumber = 0x8;
    static constexpr uint32_t kStatus = 0x10;
    static constexpr uint32_t kPropertyValue = 0x20;
    static constexpr uint32_t kOwner = 0x40;
    static constexpr uint32_t kLibrary1 = 0x100;
    static constexpr uint32_t kLibrary2 = 0x200;
    static constexpr uint32_t kAccess1 = 0x10000;
    static constexpr uint32_t kAccess2 = 0x20000;
    static constexpr uint32_t kAccess3 = 0x40000;
    static constexpr uint32_t kAccess4 = 0x80000;
    static constexpr uint32_t kKindNegative = 0x80000000u;

    trelDocumentTreeItem() = default;
    // The record of a node's document fields.
    explicit trelDocumentTreeItem(const trelTreeItem& node);
    void Serialize(trelMfcArchive& ar);
    uint32_t MakeHeader() const;

    trelString m_strName;
    trelString m_strDescription;
    int m_nAccess = 0;
    trelString m_strNumber;
    trelString m_strRevision;
    trelString m_strOwner;
    trelString m_strStatus;
    trelString m_strPropertyValue;
    int m_nKind = 0;
    int m_nLibraryValue = 0;
};

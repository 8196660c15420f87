/*
 * Copies a tree node's document fields and moves them through an archive. MakeHeader packs a
 * single 32-bit word with flags for the non-empty strings plus the access, library and kind
 * values. Serialize writes that word and then only the flagged strings, in a fixed order, and
 * reads them back in the same order.
 */
#include "tree/trelDocumentTreeItem.h"

#include "platform/trelMfcArchive.h"

trelDocumentTreeItem::trelDocumentTreeItem(const trelTreeItem& node)
    : m_strName(node.m_strName), m_strDescription(node.m_strDescription), m_nAccess(node.m_nAccess),
      m_strNumber(node.m_strNumber), m_strRevision(node.m_strRevision), m_strOwner(node.m_strOwner),
      m_strStatus(node.m_strStatus), m_strPropertyValue(node.m_strPropertyValue), m_nKind(node.m_nKind),
      m_nLibraryValue(node.m_nLibraryValue)
{
}

uint32_t trelDocumentTreeItem::MakeHeader() const
{
    uint32_t header = 0;
    if (!m_strName.empty())
        header |= kName;
    if (!m_strRevision.empty())
        header |= kRevision;
    if (!m_strDescription.empty())
        header |= kDescription;
    if (!m_strNumber.empty())
        header |= kNumber;
    if (!m_strStatus.empty())
        header |= kStatus;
    if (!m_strPropertyValue.empty())
        header |= kPropertyValue;
    if (!m_strOwner.empty())
        header |= kOwner;
    // Library values other than 1 and 2 set no bit and are read back as 0.
    if (m_nLibraryValue == 1)
        header |= kLibrary1;
    else if (m_nLibraryValue == 2)
        header |= kLibrary2;
    // Access values outside 1 to 4 set no bit and are read back as 0.
    switch (m_nAccess) {
    case 1:
        header |= kAccess1;
        break;
    case 2:
        header |= kAccess2;
        break;
    case 3:
        header |= kAccess3;
        break;
    case 4:
        header |= kAccess4;
        break;
    default:
        break;
    }
    // Bits 24 to 30 hold the magnitude and the top bit holds the sign. Example: kind -5 gives
    // 0x05000000 | 0x80000000 = 0x85000000, which reads back as -5. Only -127 to 127 survive,
    // since 130 keeps its low 7 bits and reads back as 2.
    const int64_t kind = m_nKind;
    const uint32_t magnitude = static_cast<uint32_t>((kind < 0 ? -kind : kind) & 0x7F);
    header |= magnitude << 24;
    if (kind < 0)
        header |= kKindNegative;
    return header;
}

void trelDocumentTreeItem::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring()) {
        // The strings below must be written in the same order they are read further down, or every
        // later string lands in the wrong field.
        const uint32_t header = MakeHeader();
        ar.WriteUInt32(header);
        if (header & kName)
            ar.WriteString(m_strName);
        if (header & kRevision)
            ar.WriteString(m_strRevision);
        if (header & kDescription)
            ar.WriteString(m_strDescription);
        if (header & kNumber)
            ar.WriteString(m_strNumber);
        if (header & kStatus)
            ar.WriteString(m_strStatus);
        if (header & kPropertyValue)
            ar.WriteString(m_strPropertyValue);
        if (header & kOwner)
            ar.WriteString(m_strOwner);
        return;
    }
    const uint32_t header = ar.ReadUInt32();
    *this = trelDocumentTreeItem();
    if (header & kName)
        m_strName = ar.ReadString();
    if (header & kRevision)
        m_strRevision = ar.ReadString();
    if (header & kDescription)
        m_strDescription = ar.ReadString();
    if (header & kNumber)
        m_strNumber = ar.ReadString();
    if (header & kStatus)
        m_strStatus = ar.ReadString();
    if (header & kPropertyValue)
        m_strPropertyValue = ar.ReadString();
    if (header & kOwner)
        m_strOwner = ar.ReadString();
    // When several access bits are set, the lowest one wins.
    if (header & kAccess1)
        m_nAccess = 1;
    else if (header & kAccess2)
        m_nAccess = 2;
    else if (header & kAccess3)
        m_nAccess = 3;
    else if (header & kAccess4)
        m_nAccess = 4;
    if (header & kLibrary1)
        m_nLibraryValue = 1;
    else if (header & kLibrary2)
        m_nLibraryValue = 2;
    const int magnitude = static_cast<int>((header >> 24) & 0x7F);
    m_nKind = (header & kKindNegative) ? -magnitude : magnitude;
}

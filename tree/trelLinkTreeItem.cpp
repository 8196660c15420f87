/*
 * Writes or reads one link record through the archive; whether the archive is storing picks the
 * direction.
 */
#include "tree/trelLinkTreeItem.h"

#include "platform/trelMfcArchive.h"

void trelLinkTreeItem::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring()) {
        // Example: depth 5, first child 7, parent 2 and three children give the header 0x2050005,
        // then 7, 2 and the document index.
        uint32_t header = static_cast<uint32_t>(m_nDepth) & kDepthMask;
        if (m_nFirstChild)
            header |= kFirstChild;
        if (m_nNextSibling)
            header |= kNextSibling;
        if (m_nParent)
            header |= kParent;
        if (m_nOtherProject)
            header |= kOtherProject;
        if (m_nChildCount)
            header |= kHasChildren;
        ar.WriteUInt32(header);
        if (m_nFirstChild)
            ar.WriteUInt32(m_nFirstChild);
        if (m_nNextSibling)
            ar.WriteUInt32(m_nNextSibling);
        if (m_nParent)
            ar.WriteUInt32(m_nParent);
        ar.WriteInt32(m_nDocIndex);
        return;
    }
    const uint32_t header = ar.ReadUInt32();
    m_nDepth = static_cast<int>(header & kDepthMask);
    m_nOtherProject = (header & kOtherProject) ? 1 : 0;
    // Only a has-children flag travels, so a count of three reads back as 1; the other-project
    // flag likewise reads back as 0 or 1.
    m_nChildCount = (header & kHasChildren) ? 1 : 0;
    m_nFirstChild = (header & kFirstChild) ? ar.ReadUInt32() : 0;
    m_nNextSibling = (header & kNextSibling) ? ar.ReadUInt32() : 0;
    m_nParent = (header & kParent) ? ar.ReadUInt32() : 0;
    m_nDocIndex = ar.ReadInt32();
}

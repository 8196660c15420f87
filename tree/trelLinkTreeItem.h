#pragma once
// A tree node's link record on the wire: the header (depth in the low 16
// bits, which indices follow, the other-project flag, whether it has
// children), the present indices and the document index.
#include "platform/trelString.h"

#include <cstdint>

class trelMfcArchive;

class trelLinkTreeItem {
public:
    static constexpr uint32_t kDepthMask = 0xFFFF;
    static constexpr uint32_t kFirstChild = 0x10000;
    static constexpr uint32_t kNextSibling = 0x20000;
    static constexpr uint32_t kParent = 0x40000;
    static constexpr uint32_t kOtherProject = 0x1000000;
    static constexpr uint32_t kHasChildren = 0x2000000;

    void Serialize(trelMfcArchive& ar);

    int m_nDocIndex = -1;
    int m_nOtherProject = 0;
    int m_nDepth = 0;
    uint32_t m_nFirstChild = 0; // node indices, 0 = none
    uint32_t m_nNextSibling = 0;
    uint32_t m_nParent = 0;
    int m_nChildCount = 0;
};

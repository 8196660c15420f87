#pragma once
// One row of an item table as GetItem reads it.
#include "platform/trelString.h"

#include <cstdint>

class trelItemDataEntry {
public:
    virtual ~trelItemDataEntry() = default;

    trelString m_strParentConfiguration; // column 4
    trelString m_strName;                // column 0
    trelString m_strRevision;            // column 1
    trelString m_strConfiguration;       // column 2
    int32_t m_nQuantity = 0;             // column 3
    int32_t m_nState = 0;                // column 5
    int32_t m_nLibraryDoc = 0;           // column 6
    int32_t m_nLinkType = 0;             // column 7
};

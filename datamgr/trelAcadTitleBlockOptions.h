#pragma once
// The title-block options of the drawings' title-block description.
// Message: "DefaultAcadSpace" (int, 3 when new), "DefaultSearch" (int, 0).
#include "foundation/XMLObj.h"

#include <cstdint>

class trelAcadTitleBlockOptions : public XMLObj {
public:
    bool Write(XMLStore& store) override;
    bool Read(XMLStore& store) override;

    int32_t m_nDefaultAcadSpace = 3;
    int32_t m_nDefaultSearch = 0;
};

#pragma once
// The title-block options of the drawings' title-block description.
// Message: "DefaultAcadSpace" (int, 3 when new), "DefaultSearch" (int, 0).
#include "foundation/XMLObj.h"

#include <cstdint>

class trelAcadTitleBlockOptions : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    int32_t m_nDefaultAcadSpace = 3;
    int32_t m_nDefaultSearch = 0;
};

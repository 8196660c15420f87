#pragma once
// What a vault structure check counted. Kept in memory only: the record
// stores no fields in a message.
#include "foundation/XMLObj.h"

#include <cstdint>

class trelCheckStructureResults : public XMLObj {
public:
    trelCheckStructureResults() = default;
    ~trelCheckStructureResults() override = default;

    // True when the store is writing (reading); nothing travels.
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    void CountProject() { ++m_nProjects; }
    uint32_t GetProjectCount() const { return m_nProjects; }

private:
    // Three counters that no check fills, then the projects examined.
    uint32_t m_nCounter1 = 0;
    uint32_t m_nCounter2 = 0;
    uint32_t m_nCounter3 = 0;
    uint32_t m_nProjects = 0;
};

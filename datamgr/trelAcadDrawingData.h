#pragma once
// One drawing entry of the title-block description, and the drawing list.
//
// Entry message: "SortOrder" (int, -2 when new), "DrawingName",
// "BlockName" (strings), the block list, the attribute map. List message:
// "Array Size" (int), then each entry. The list keeps insertion order;
// "SortOrder" is only stored for the clients.
#include "datamgr/trelAcadBlockAttributeData.h"
#include "datamgr/trelAcadDrawingAttributePropertyMap.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelAcadDrawingData : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    int32_t m_nSortOrder = -2;
    trelString m_strDrawingName;
    trelString m_strBlockName;
    trelAcadAttributeArray m_blocks;
    trelAcadDrawingAttributePropertyMap m_attributes;
};

class trelAcadDrawingDataMap : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    // Empties the list, then reads "Array Size" entries.
    [[nodiscard]] bool Read(XMLStore& store) override;

    void Add(std::unique_ptr<trelAcadDrawingData> drawing) { m_arrDrawings.push_back(std::move(drawing)); }
    size_t GetSize() const { return m_arrDrawings.size(); }
    trelAcadDrawingData* GetAt(size_t i) const { return m_arrDrawings[i].get(); }
    void RemoveAll() { m_arrDrawings.clear(); }

private:
    std::vector<std::unique_ptr<trelAcadDrawingData>> m_arrDrawings;
};

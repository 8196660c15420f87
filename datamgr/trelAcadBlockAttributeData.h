#pragma once
// A title block of a drawing entry: the block's name and the names of its
// attributes; and the block list of an entry, which holds each block name
// once (a block whose name equals one held, without regard to case, is
// dropped).
//
// Messages: a block is "OneBlockName" (string), "AllAttributesForBlock"
// (string array); a list is "Array Size" (int), then each block.
#include "foundation/XMLObj.h"
#include "platform/trelString.h"

#include <memory>
#include <vector>

class trelAcadBlockAttributeData : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    trelString m_strBlockName;
    trelStringArray m_arrAttributeNames;
};

class trelAcadAttributeArray : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    // Empties the list, then reads "Array Size" blocks (each added by Add).
    [[nodiscard]] bool Read(XMLStore& store) override;

    // Takes the block; false (and the block deleted) when its name is held.
    bool Add(std::unique_ptr<trelAcadBlockAttributeData> block);
    size_t GetSize() const { return m_arrBlocks.size(); }
    trelAcadBlockAttributeData* GetAt(size_t i) const { return m_arrBlocks[i].get(); }
    void RemoveAll() { m_arrBlocks.clear(); }

private:
    std::vector<std::unique_ptr<trelAcadBlockAttributeData>> m_arrBlocks;
};

#pragma once
// The statuses each document of request 105 may take: "Size" (int), then
// that many string arrays, one per document in request order. It travels
// inside trelResponseInfoTempl<trelArrayValidStatuses> (error record, "Obj"
// presence flag, then this). Reading replaces every list held.
//
// Thread-safety: a plain record; one thread at a time.
#include "records/trelRecord.h"

#include <cstddef>
#include <vector>

class trelArrayValidStatuses : public trelRecord {
public:
    trelArrayValidStatuses() = default;

    // Makes n empty lists in place of those held; false (nothing changed)
    // for n below 1.
    bool SetSize(int n);
    int GetSize() const { return static_cast<int>(m_arrLists.size()); }
    // The list at index; null outside 0 to size - 1.
    trelStringArray* GetAt(int index);

    // Size, then the lists. Read checks the count against the bytes left
    // before it makes any list.
    void DescribeFields(trelFieldVisitor& v) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

private:
    std::vector<trelStringArray> m_arrLists;
};

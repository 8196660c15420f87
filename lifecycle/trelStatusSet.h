#pragma once
// An ordered list of requested status changes (request 67). A set may name
// a document more than once; the changes are applied in list order.
// Message: "Count" (int), then every item's fields (trelStatusSetItem.h).
// Reading a set first deletes the items it holds.
//
// Thread-safety: a plain record; one thread at a time.
#include "lifecycle/trelStatusSetItem.h"

#include <memory>
#include <vector>

class trelStatusSet : public trelRecord {
public:
    trelStatusSet() = default;

    void DescribeFields(trelFieldVisitor& v) override
    {
        v.List(u"Count", m_arrItems, [] { return std::make_unique<trelStatusSetItem>(); });
    }

    // Appends an item; returns it (the set keeps it).
    trelStatusSetItem* AddItem(trelStringView document, trelStringView revision, trelStringView status,
                               bool useNextLogical)
    {
        m_arrItems.push_back(std::make_unique<trelStatusSetItem>(document, revision, status, useNextLogical));
        return m_arrItems.back().get();
    }
    size_t GetCount() const { return m_arrItems.size(); }

    // Walks the items in order: StartEnum, then GetNextItem until it gives
    // null.
    void StartEnum() { m_nEnum = 0; }
    trelStatusSetItem* GetNextItem() { return m_nEnum < m_arrItems.size() ? m_arrItems[m_nEnum++].get() : nullptr; }

private:
    std::vector<std::unique_ptr<trelStatusSetItem>> m_arrItems;
    size_t m_nEnum = 0;
};

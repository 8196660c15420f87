#pragma once
// A set of memory-tree items by address, for the search walks: one flat
// table with open addressing (linear probing, a power-of-two size kept at
// most half full), so that filling it and looking up every child of a
// visited item costs no allocation per item and few cache misses.
//
// Thread-safety: none; one per search.
#include <cstddef>
#include <cstdint>
#include <vector>

class trelMemTreeItem;

class trelMemTreeItemSet {
public:
    trelMemTreeItemSet() = default;

    // Room for that many items without growing.
    void Reserve(size_t count)
    {
        size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > m_slots.size())
            Rehash(capacity);
    }
    // True when the item was not in the set yet.
    bool Insert(const trelMemTreeItem* item)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        size_t at = Slot(item);
        while (m_slots[at] != nullptr) {
            if (m_slots[at] == item)
                return false;
            at = (at + 1) & (m_slots.size() - 1);
        }
        m_slots[at] = item;
        ++m_count;
        return true;
    }
    bool Contains(const trelMemTreeItem* item) const
    {
        if (m_count == 0)
            return false;
        for (size_t at = Slot(item);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at] == item)
                return true;
            if (m_slots[at] == nullptr)
                return false;
        }
    }
    size_t Size() const { return m_count; }

private:
    size_t Slot(const trelMemTreeItem* item) const
    {
        // Fibonacci hashing of the address (items are at least 8-aligned).
        const uint64_t key = reinterpret_cast<uintptr_t>(item) >> 3;
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }
    void Rehash(size_t capacity)
    {
        std::vector<const trelMemTreeItem*> old(capacity, nullptr);
        old.swap(m_slots);
        m_count = 0;
        for (const trelMemTreeItem* item : old)
            if (item)
                Insert(item);
    }

    std::vector<const trelMemTreeItem*> m_slots;
    size_t m_count = 0;
};

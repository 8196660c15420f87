#pragma once
// A set of memory-tree items by address, for the search walks: one flat
// table with open addressing (linear probing, a power-of-two size kept at
// most half full), so that filling it and looking up every child of a
// visited item costs no allocation per item and few cache misses.
//
// Filled through InsertWithAncestors only, the set also knows, for each of
// its items, how many of that item's children are in the set and one of
// them: a walk restricted to the set then needs to look through an item's
// children only when two or more of them are in it.
//
// A filter of 65,536 bits keyed by the address answers most lookups of
// items not in the set without touching the table.
//
// Thread-safety: none; one per search. InsertWithAncestors reads the items'
// parent lists: the caller holds the tree's lock (for reading).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class trelMemTreeItem;

class trelMemTreeItemSet {
public:
    trelMemTreeItemSet() = default;
    trelMemTreeItemSet(const trelMemTreeItemSet&) = delete;
    trelMemTreeItemSet& operator=(const trelMemTreeItemSet&) = delete;
    ~trelMemTreeItemSet()
    {
        // The table goes back to the thread's spare for the next search.
        std::vector<Entry>& spare = Spare();
        if (m_slots.capacity() <= kSpareEntries && m_slots.capacity() > spare.capacity())
            spare.swap(m_slots);
    }

    // Room for that many items without growing.
    void Reserve(size_t count)
    {
        size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > m_slots.size())
            Rehash(capacity);
    }
    // True when the item was not in the set yet. A set filled this way
    // keeps no child counts (see HasChildCounts).
    bool Insert(const trelMemTreeItem* item)
    {
        m_bChildCounts = false;
        bool added = false;
        Place(item, added);
        return added;
    }
    // Adds the item and every item above it (through all its parents); an
    // item already in the set ends the climb on that path, so each ancestor
    // costs once, and even a graph with a cycle ends. Each item newly added
    // counts once as a child of each of its parents.
    void InsertWithAncestors(trelMemTreeItem* item);
    // The same for each of the items.
    void InsertWithAncestors(const std::vector<trelMemTreeItem*>& items);

    bool Contains(const trelMemTreeItem* item) const
    {
        if (m_count == 0 || !Filtered(Hash(item)))
            return false;
        for (size_t at = Slot(item);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at].item == item)
                return true;
            if (m_slots[at].item == nullptr)
                return false;
        }
    }
    size_t Size() const { return m_count; }

    // True when every item went in through InsertWithAncestors, so that
    // ChildrenInSet counts every child in the set.
    bool HasChildCounts() const { return m_bChildCounts; }
    // How many of the item's children are in the set (0 for an item not in
    // it), and in "one" one of them (null when none).
    size_t ChildrenInSet(const trelMemTreeItem* item, trelMemTreeItem*& one) const
    {
        one = nullptr;
        if (m_count == 0)
            return 0;
        for (size_t at = Slot(item);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at].item == item) {
                one = m_slots[at].child;
                return m_slots[at].children;
            }
            if (m_slots[at].item == nullptr)
                return 0;
        }
    }

private:
    struct Entry {
        const trelMemTreeItem* item = nullptr;
        trelMemTreeItem* child = nullptr; // the last child in the set counted
        size_t children = 0;              // children in the set counted
    };

    // Fibonacci hashing of the address (items are at least 8-aligned): the
    // table's slot comes from bits 32 on, the filter's bit from bits 48 on.
    static uint64_t Hash(const trelMemTreeItem* item)
    {
        return (reinterpret_cast<uintptr_t>(item) >> 3) * 0x9E3779B97F4A7C15ull;
    }
    size_t Slot(const trelMemTreeItem* item) const
    {
        return static_cast<size_t>(Hash(item) >> 32) & (m_slots.size() - 1);
    }
    // A bit per item in the set, shared by other items: most items a walk
    // asks about are not in the set, and this answers for them from a
    // small table that stays in the cache, without a probe of the large one.
    bool Filtered(uint64_t hash) const { return (m_filter[hash >> 54] >> ((hash >> 48) & 63)) & 1; }
    void Filter(uint64_t hash) { m_filter[hash >> 54] |= uint64_t(1) << ((hash >> 48) & 63); }
    // The item's entry, made when the item was not in the set.
    Entry& Place(const trelMemTreeItem* item, bool& added)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        size_t at = Slot(item);
        while (m_slots[at].item != nullptr) {
            if (m_slots[at].item == item) {
                added = false;
                return m_slots[at];
            }
            at = (at + 1) & (m_slots.size() - 1);
        }
        m_slots[at].item = item;
        Filter(Hash(item));
        ++m_count;
        added = true;
        return m_slots[at];
    }
    // One table per thread kept between searches: a search then allocates
    // no table of its own (an allocation of that size would first have the
    // allocator sort out every small block freed since, such as the rows of
    // the last report).
    static constexpr size_t kSpareEntries = size_t{1} << 15;
    static std::vector<Entry>& Spare()
    {
        thread_local std::vector<Entry> spare;
        return spare;
    }
    void Rehash(size_t capacity)
    {
        std::vector<Entry> old;
        if (Spare().capacity() >= capacity)
            old.swap(Spare());
        old.assign(capacity, Entry{});
        old.swap(m_slots);
        m_count = 0;
        for (const Entry& entry : old)
            if (entry.item) {
                bool added = false;
                Place(entry.item, added) = entry;
            }
        if (old.capacity() <= kSpareEntries && old.capacity() > Spare().capacity())
            Spare().swap(old);
    }

    std::vector<Entry> m_slots;
    std::array<uint64_t, 1024> m_filter{};
    size_t m_count = 0;
    bool m_bChildCounts = true;
    // Adds the item (counted as the child's parent, when a child is given)
    // and queues it for the climb when it is new.
    void Enqueue(trelMemTreeItem* item, trelMemTreeItem* child);
    // Adds the parents of every item queued, and theirs, in turn.
    void Climb();

    std::vector<trelMemTreeItem*> m_climb; // InsertWithAncestors' queue, kept for reuse
};

#pragma once
// One bit per slot of a search index: the items a criterion holds for.
// Bits past the count stay clear, so complements and combinations of sets
// of the same count never let a slot through that is not there.
//
// Thread-safety: none; a search's own scratch.
#include <cstddef>
#include <cstdint>
#include <vector>

class trelMemTreeSlotBits {
public:
    trelMemTreeSlotBits() = default;
    // count slots, all clear (or all set).
    explicit trelMemTreeSlotBits(size_t count, bool set = false)
        : m_words((count + 63) / 64, set ? ~uint64_t(0) : 0), m_nCount(count)
    {
        ClearTail();
    }

    size_t GetCount() const { return m_nCount; }
    bool Test(size_t slot) const { return (m_words[slot / 64] >> (slot % 64)) & 1; }
    void Set(size_t slot) { m_words[slot / 64] |= uint64_t(1) << (slot % 64); }
    void Clear(size_t slot) { m_words[slot / 64] &= ~(uint64_t(1) << (slot % 64)); }

    void SetAll()
    {
        for (uint64_t& word : m_words)
            word = ~uint64_t(0);
        ClearTail();
    }
    void Complement()
    {
        for (uint64_t& word : m_words)
            word = ~word;
        ClearTail();
    }
    trelMemTreeSlotBits& operator|=(const trelMemTreeSlotBits& other)
    {
        for (size_t w = 0; w < m_words.size(); ++w)
            m_words[w] |= other.m_words[w];
        return *this;
    }
    trelMemTreeSlotBits& operator&=(const trelMemTreeSlotBits& other)
    {
        for (size_t w = 0; w < m_words.size(); ++w)
            m_words[w] &= other.m_words[w];
        return *this;
    }
    // Clears the slots set in other.
    void Remove(const trelMemTreeSlotBits& other)
    {
        for (size_t w = 0; w < m_words.size(); ++w)
            m_words[w] &= ~other.m_words[w];
    }
    bool Any() const
    {
        for (uint64_t word : m_words)
            if (word)
                return true;
        return false;
    }
    // Appends every set slot, in increasing order.
    void AppendTo(std::vector<size_t>& slots) const
    {
        for (size_t w = 0; w < m_words.size(); ++w)
            for (uint64_t word = m_words[w]; word; word &= word - 1)
                slots.push_back(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    }

private:
    void ClearTail()
    {
        if (m_nCount % 64)
            m_words.back() &= (uint64_t(1) << (m_nCount % 64)) - 1;
    }

    std::vector<uint64_t> m_words;
    size_t m_nCount = 0;
};

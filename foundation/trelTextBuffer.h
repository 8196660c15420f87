#pragma once
// A growable run of UTF-16 text written through a pointer: the writer asks
// for room first and then copies without a check per unit. The units past
// the end are never read before they are written (no fill).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

class trelTextBuffer {
public:
    // Room for at least units more after the end; the text is kept.
    char16_t* Room(size_t units)
    {
        if (m_capacity - m_size < units)
            Grow(m_size + units);
        return m_data.get() + m_size;
    }
    // The text now ends at end (inside the room last given).
    void SetEnd(const char16_t* end) { m_size = static_cast<size_t>(end - m_data.get()); }
    // Removes the first units, moving what follows to the front.
    void EraseFront(size_t units)
    {
        units = std::min(units, m_size);
        std::memmove(m_data.get(), m_data.get() + units, (m_size - units) * sizeof(char16_t));
        m_size -= units;
    }
    const char16_t* Data() const { return m_data.get(); }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    size_t Capacity() const { return m_capacity; }
    // No text; the room stays for the next.
    void Clear() { m_size = 0; }
    // No text and no room.
    void Release()
    {
        m_data.reset();
        m_size = m_capacity = 0;
    }

private:
    void Grow(size_t needed)
    {
        const size_t capacity = std::max(needed, m_capacity + m_capacity / 2);
        auto data = std::make_unique_for_overwrite<char16_t[]>(capacity);
        if (m_size)
            std::memcpy(data.get(), m_data.get(), m_size * sizeof(char16_t));
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char16_t[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

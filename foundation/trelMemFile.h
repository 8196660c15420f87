#pragma once
// The memory buffer of a message store: the payload being built or the one
// received, with a read position.
//
// A growable buffer grows in coarse steps to keep reallocations few: to 4 KiB
// while the needed size is below 4 KiB, 64 KiB below 64 KiB, 1 MiB below
// 1 MiB, and beyond that to the next whole MiB above the needed size. A
// received buffer may not grow.
#include <cstddef>
#include <string>

class trelMemFile {
public:
    // The capacity the buffer grows to when it must hold `needed` bytes.
    static size_t GrowthCapacity(size_t needed);

    trelMemFile() = default;

    // Appends at the end (the write position of a store is always the end).
    // Throws std::bad_alloc when the buffer may not grow.
    void Write(const void* data, size_t size);
    // Copies up to size bytes from the read position; returns how many.
    size_t Read(void* data, size_t size);
    // Moves the read position forward by up to size bytes.
    size_t Skip(size_t size);

    size_t GetLength() const { return m_bytes.size(); }
    size_t GetPosition() const { return m_position; }
    size_t GetRemaining() const { return m_bytes.size() - m_position; }
    size_t GetCapacity() const { return m_nCapacity; }
    bool IsGrowable() const { return m_bGrowable; }
    const std::string& GetBytes() const { return m_bytes; }
    // The bytes from the read position on.
    const char* Current() const { return m_bytes.data() + m_position; }

    // Makes the bytes the content, read position 0; the buffer may not grow.
    void Attach(std::string bytes);
    // Hands the content out and leaves an empty growable buffer.
    std::string Detach();

private:
    std::string m_bytes;
    size_t m_position = 0;
    size_t m_nCapacity = 0; // by the growth policy, not the string's own
    bool m_bGrowable = true;
};

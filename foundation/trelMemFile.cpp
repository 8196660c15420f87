/*
 * Holds a byte string with a read position and a capacity kept by its own growth policy. Write
 * appends and moves the position to the end; Read and Skip advance it, clamped to what remains.
 * Attach fixes a received buffer at its size, so a later Write that needs more throws; Detach
 * restores an empty growable buffer.
 */
#include "foundation/trelMemFile.h"

#include <algorithm>
#include <cstring>
#include <new>

size_t trelMemFile::GrowthCapacity(size_t needed)
{
    constexpr size_t kMiB = 1048576;
    if (needed < 4096)
        return 4096;
    if (needed < 65536)
        return 65536;
    if (needed < kMiB)
        return kMiB;
    // Example: needed = 2.5 MiB gives (2 + 1) MiB = 3 MiB, and exactly 2 MiB also gives 3 MiB.
    return (needed / kMiB + 1) * kMiB;
}

void trelMemFile::Write(const void* data, size_t size)
{
    if (size == 0)
        return;
    size_t needed = m_bytes.size() + size;
    if (needed > m_nCapacity) {
        if (!m_bGrowable)
            throw std::bad_alloc();
        m_nCapacity = GrowthCapacity(needed);
        m_bytes.reserve(m_nCapacity);
    }
    m_bytes.append(static_cast<const char*>(data), size);
    m_position = m_bytes.size();
}

size_t trelMemFile::Read(void* data, size_t size)
{
    size_t n = std::min(size, GetRemaining());
    if (n)
        std::memcpy(data, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

size_t trelMemFile::Skip(size_t size)
{
    size_t n = std::min(size, GetRemaining());
    m_position += n;
    return n;
}

void trelMemFile::Attach(std::string bytes)
{
    m_bytes = std::move(bytes);
    m_nCapacity = m_bytes.size();
    m_position = 0;
    m_bGrowable = false;
}

std::string trelMemFile::Detach()
{
    std::string out = std::move(m_bytes);
    m_bytes = std::string();
    m_nCapacity = 0;
    m_position = 0;
    m_bGrowable = true;
    return out;
}

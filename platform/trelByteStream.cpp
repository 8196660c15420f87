/*
 * Read copies whatever remains after the position, up to size, and advances past it; it returns
 * zero once the block is used up.
 */
#include "platform/trelByteStream.h"

#include <algorithm>
#include <cstring>

size_t trelMemoryByteSource::Read(void* data, size_t size)
{
    size_t n = std::min(size, m_bytes.size() - m_pos);
    if (n > 0)
        std::memcpy(data, m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
}

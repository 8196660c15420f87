#include "foundation/trelFileDataArchiveBuffer.h"

#include "platform/trelHugePages.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

trelArchiveBuffer& trelArchiveBuffer::operator=(const trelArchiveBuffer& other)
{
    if (this != &other) {
        trelArchiveBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

trelArchiveBuffer& trelArchiveBuffer::operator=(trelArchiveBuffer&& other) noexcept
{
    if (this != &other) {
        clear();
        Swap(other);
    }
    return *this;
}

trelArchiveBuffer::~trelArchiveBuffer()
{
    std::free(m_data);
}

void trelArchiveBuffer::Swap(trelArchiveBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void trelArchiveBuffer::Reallocate(size_t capacity)
{
    if (capacity == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    void* p = std::realloc(m_data, capacity);
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<uint8_t*>(p);
    if (capacity > m_capacity)
        trel_AdviseHugePages(m_data, capacity);
    m_capacity = capacity;
}

void trelArchiveBuffer::Assign(const uint8_t* bytes, size_t size)
{
    clear();
    if (size == 0)
        return;
    Reallocate(size);
    std::memcpy(m_data, bytes, size);
    m_size = size;
}

void trelArchiveBuffer::reserve(size_t size)
{
    if (size > m_capacity)
        Reallocate(size);
}

void trelArchiveBuffer::resize(size_t size)
{
    if (size > m_capacity)
        Reallocate(size > m_capacity + m_capacity / 2 ? size : m_capacity + m_capacity / 2);
    if (size > m_size)
        std::memset(m_data + m_size, 0, size - m_size);
    m_size = size;
}

void trelArchiveBuffer::resize_for_overwrite(size_t size)
{
    if (size > m_capacity)
        Reallocate(size > m_capacity + m_capacity / 2 ? size : m_capacity + m_capacity / 2);
    m_size = size;
}

void trelArchiveBuffer::shrink_to_fit()
{
    if (m_capacity > m_size)
        Reallocate(m_size);
}

void trelArchiveBuffer::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

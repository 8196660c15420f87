#pragma once
// The byte block of a table archive. A plain growable block on the C heap:
// growing and trimming a large block moves pages instead of copying bytes,
// so that building an archive costs one pass over its text.
//
// Large blocks are recycled: a block of kRecycledBlockMin bytes or more that
// is freed goes to a small process-wide store instead of back to the system,
// and the next large block made takes it, its pages already mapped (a block
// taken afresh from the system costs a page fault per page on its first
// fill). The store keeps at most kRecycledBlocks blocks and
// kRecycledBytesMax bytes; a block freed beyond that goes back to the system
// as before. A block is in the store only once its owner has freed it, so
// no two live buffers ever share bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

class trelArchiveBuffer {
public:
    static constexpr size_t kRecycledBlockMin = size_t{1} << 20;
    static constexpr size_t kRecycledBlocks = 8;
    static constexpr size_t kRecycledBytesMax = size_t{32} << 20;

    trelArchiveBuffer() = default;
    trelArchiveBuffer(std::initializer_list<uint8_t> bytes) { Assign(bytes.begin(), bytes.size()); }
    template <typename It>
    trelArchiveBuffer(It first, It last)
    {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        resize(n);
        for (size_t i = 0; i < n; ++i, ++first)
            m_data[i] = static_cast<uint8_t>(*first);
    }
    trelArchiveBuffer(const trelArchiveBuffer& other) { Assign(other.m_data, other.m_size); }
    trelArchiveBuffer(trelArchiveBuffer&& other) noexcept { Swap(other); }
    trelArchiveBuffer& operator=(const trelArchiveBuffer& other);
    trelArchiveBuffer& operator=(trelArchiveBuffer&& other) noexcept;
    ~trelArchiveBuffer();

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint8_t& operator[](size_t i) { return m_data[i]; }
    uint8_t operator[](size_t i) const { return m_data[i]; }
    const uint8_t* begin() const { return m_data; }
    const uint8_t* end() const { return m_data + m_size; }

    // Grows (new bytes are 0) or shrinks the size; throws std::bad_alloc
    // when the block cannot grow.
    void resize(size_t size);
    // The same, but bytes beyond the old size are left as they are: the
    // caller writes every one of them before they are read.
    void resize_for_overwrite(size_t size);
    size_t capacity() const { return m_capacity; }
    // Makes room for size bytes without changing the size.
    void reserve(size_t size);
    // Gives back the room beyond the size.
    void shrink_to_fit();
    // Frees the block.
    void clear();

    // For a buffer without a block: the block it makes next is placed so
    // that the byte at offset lies at an even address (a pool of UTF-16
    // texts read in place). Does nothing once the buffer has a block.
    void PlaceEvenAt(size_t offset);

    // The recycled store (tests): the blocks and bytes it holds now, and
    // emptying it (its blocks go back to the system).
    static size_t RecycledBlocks();
    static size_t RecycledBytes();
    static void DropRecycled();

private:
    void Assign(const uint8_t* bytes, size_t size);
    void Reallocate(size_t capacity);
    void Swap(trelArchiveBuffer& other) noexcept;
    void Free();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    uint8_t m_lead = 0; // bytes of the block in front of m_data
};

/*
 * Keeps a trelArchiveBuffer's bytes in a malloc block and recycles large freed blocks through one
 * process-wide store guarded by a mutex. Free hands the whole block, lead bytes included, to
 * PutFreed, which keeps it when it is large enough and the store's count and byte limits allow,
 * else frees it. When the buffer has no block yet, Reallocate asks TakeKept for a kept block near
 * the size it needs before falling back to malloc. Under AddressSanitizer, kept blocks are
 * poisoned while stored and unpoisoned when taken or dropped.
 */
#include "foundation/trelFileDataArchiveBuffer.h"

#include "platform/trelHugePages.h"
#include "platform/trelPlainMutex.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__;
// either one defines TREL_BUFFER_ASAN once.
#define TREL_BUFFER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TREL_BUFFER_ASAN)
#define TREL_BUFFER_ASAN 1
#endif
#if defined(TREL_BUFFER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A block kept for reuse: from base, bytes usable.
struct Kept {
    void* base = nullptr;
    size_t bytes = 0;
};

// Holds the kept blocks in blocks[0..count), with total their summed bytes; removal moves the last
// entry into the gap, so their order carries no meaning.
struct Store {
    trelPlainMutex lock;
    Kept blocks[trelArchiveBuffer::kRecycledBlocks] TREL_GUARDED_BY(lock);
    size_t count TREL_GUARDED_BY(lock) = 0;
    size_t total TREL_GUARDED_BY(lock) = 0;
};

// Never destroyed: a buffer freed while the process ends still finds it.
Store& TheStore()
{
    static Store* const store = new Store;
    return *store;
}

// A block kept in the store may not be touched until it is taken again:
// under the address checker its bytes are marked so.
void MarkKept(void* base, size_t bytes)
{
#if defined(TREL_BUFFER_ASAN)
    ASAN_POISON_MEMORY_REGION(base, bytes);
#else
    (void)base;
    (void)bytes;
#endif
}

void MarkTaken(void* base, size_t bytes)
{
#if defined(TREL_BUFFER_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
#else
    (void)base;
    (void)bytes;
#endif
}

// A kept block for a new one of need bytes, of half to twice its size:
// the smallest that holds it, else the largest (the caller grows it, which
// moves its pages without touching them). Empty when none fits.
Kept TakeKept(size_t need)
{
    Store& store = TheStore();
    Kept taken;
    {
        trelPlainLock guard(store.lock);
        size_t best = store.count;
        for (size_t i = 0; i < store.count; ++i) {
            const size_t bytes = store.blocks[i].bytes;
            // A block qualifies when need / 2 <= bytes and bytes / 2 <= need. A block that holds
            // need beats one that does not; of two that hold it the smaller wins, of two that do
            // not the larger wins. For need 3 MB with 2, 5 and 4 MB kept, the 4 MB block is taken.
            if (bytes < need / 2 || bytes / 2 > need)
                continue;
            if (best == store.count) {
                best = i;
                continue;
            }
            const size_t bestBytes = store.blocks[best].bytes;
            if (bytes >= need ? (bestBytes < need || bytes < bestBytes) : (bestBytes < need && bytes > bestBytes))
                best = i;
        }
        if (best == store.count)
            return taken;
        taken = store.blocks[best];
        // The last entry fills the gap and its old slot is cleared, keeping blocks[0..count)
        // packed.
        store.blocks[best] = store.blocks[--store.count];
        store.blocks[store.count] = Kept();
        store.total -= taken.bytes;
    }
    // Unpoisoned outside the lock, once the block belongs only to the caller.
    MarkTaken(taken.base, taken.bytes);
    return taken;
}

// A freed block: kept when it is large and the store has room, else given
// back.
void PutFreed(void* base, size_t bytes)
{
    if (!base)
        return;
    // Blocks below kRecycledBlockMin are never kept, and both the count limit and
    // kRecycledBytesMax must still hold with this block added.
    if (bytes >= trelArchiveBuffer::kRecycledBlockMin) {
        Store& store = TheStore();
        trelPlainLock guard(store.lock);
        if (store.count < trelArchiveBuffer::kRecycledBlocks &&
            store.total + bytes <= trelArchiveBuffer::kRecycledBytesMax) {
            MarkKept(base, bytes);
            store.blocks[store.count++] = Kept{base, bytes};
            store.total += bytes;
            return;
        }
    }
    std::free(base);
}

} // namespace

size_t trelArchiveBuffer::RecycledBlocks()
{
    Store& store = TheStore();
    trelPlainLock guard(store.lock);
    return store.count;
}

size_t trelArchiveBuffer::RecycledBytes()
{
    Store& store = TheStore();
    trelPlainLock guard(store.lock);
    return store.total;
}

void trelArchiveBuffer::DropRecycled()
{
    Store& store = TheStore();
    // Entries are copied out under the lock and freed after it, so the mutex is never held across
    // free; each is unpoisoned first, as every block leaving the store is.
    Kept dropped[kRecycledBlocks];
    size_t n = 0;
    {
        trelPlainLock guard(store.lock);
        for (n = 0; n < store.count; ++n) {
            dropped[n] = store.blocks[n];
            store.blocks[n] = Kept();
        }
        store.count = 0;
        store.total = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        MarkTaken(dropped[i].base, dropped[i].bytes);
        std::free(dropped[i].base);
    }
}

trelArchiveBuffer& trelArchiveBuffer::operator=(const trelArchiveBuffer& other)
{
    if (this != &other) {
        // Copy and swap: the copy is built first, so a throwing allocation leaves this buffer
        // unchanged, and the old block is freed along with the copy.
        trelArchiveBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

trelArchiveBuffer& trelArchiveBuffer::operator=(trelArchiveBuffer&& other) noexcept
{
    if (this != &other) {
        // The current block is freed first, so after the swap other is left empty rather than
        // holding this buffer's old block.
        clear();
        Swap(other);
    }
    return *this;
}

trelArchiveBuffer::~trelArchiveBuffer()
{
    Free();
}

void trelArchiveBuffer::Swap(trelArchiveBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_lead, other.m_lead);
}

void trelArchiveBuffer::Free()
{
    // The block starts m_lead bytes before m_data, so that base and the full size go back.
    if (m_data)
        PutFreed(m_data - m_lead, m_capacity + m_lead);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_lead = 0;
}

// A lead of offset & 1 bytes puts data() + offset at an even address; offset 9 gives lead 1, so
// data() + 9 lies at base + 10.
void trelArchiveBuffer::PlaceEvenAt(size_t offset)
{
    // The heap's blocks start at even addresses.
    if (!m_data)
        m_lead = static_cast<uint8_t>(offset & 1);
}

void trelArchiveBuffer::Reallocate(size_t capacity)
{
    if (capacity == 0) {
        Free();
        return;
    }
    const size_t lead = m_lead;
    void* base = nullptr;
    if (!m_data) {
        // A new block: a kept one where one fits.
        size_t bytes = capacity + lead;
        // Only sizes of kRecycledBlockMin or more look in the store, the same bound PutFreed keeps
        // by.
        if (bytes >= kRecycledBlockMin) {
            const Kept kept = TakeKept(bytes);
            base = kept.base;
            // A kept block below bytes is grown by realloc and freed if that fails; a larger one
            // is used whole, so the capacity may exceed the request.
            if (base && kept.bytes < bytes) {
                void* grown = std::realloc(base, bytes);
                if (!grown) {
                    std::free(base);
                    throw std::bad_alloc();
                }
                base = grown;
            } else if (base) {
                bytes = kept.bytes;
            }
        }
        if (!base) {
            base = std::malloc(bytes);
            if (!base)
                throw std::bad_alloc();
        }
        capacity = bytes - lead;
    } else {
        // An existing block is resized from its true base, lead included, and keeps its lead, so
        // the parity PlaceEvenAt chose survives.
        base = std::realloc(m_data - lead, capacity + lead);
        if (!base)
            throw std::bad_alloc();
    }
    m_data = static_cast<uint8_t*>(base) + lead;
    // Huge pages are advised only when the capacity grows.
    if (capacity > m_capacity)
        trel_AdviseHugePages(m_data, capacity);
    m_capacity = capacity;
}

void trelArchiveBuffer::Assign(const uint8_t* bytes, size_t size)
{
    clear();
    // An empty source leaves the buffer with no block at all.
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
    // Growth is at least 1.5 times the old capacity, so repeated small resizes are amortized;
    // capacity 100 resized to 101 reallocates to 150.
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
    // The same growth as resize, without zeroing the new bytes.
    m_size = size;
}

void trelArchiveBuffer::shrink_to_fit()
{
    if (m_capacity > m_size)
        Reallocate(m_size);
}

void trelArchiveBuffer::clear()
{
    // clear releases the block rather than only setting the size to 0, so the capacity drops to 0
    // and a large block goes to the store.
    Free();
}

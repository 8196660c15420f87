#pragma once
// Advice for a large block of memory about to be filled: huge pages where
// the system gives them on request, so that its first touch costs a few page
// faults instead of one per 4 KiB page. Only advice: nothing changes when
// the system declines.
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

inline void trel_AdviseHugePages(void* data, size_t bytes)
{
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    if (!data || bytes < 4 * kHugePage)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

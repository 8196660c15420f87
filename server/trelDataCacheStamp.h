#pragma once
// Where a value read from a data-cache entry stands among the cache's
// changes (trelDataCacheManager::ReadInPlace gives it, IsCurrent tests it):
// the process-wide count of changes that drop every entry (a clear, a
// snapshot load, installing or removing a cache) and the count of the change
// slot of the entry's key, raised whenever an entry of a key of that slot is
// written or removed. Keys share slots: a change of another key may end a
// stamp early, never late.
#include <cstdint>

struct trelDataCacheStamp {
    uint64_t whole = 0; // 0: no stamp
    uint64_t slotChanges = 0;
    uint32_t slot = 0;
};

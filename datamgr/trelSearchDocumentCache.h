#pragma once
// What a search report's row takes from a document's tables: the
// configuration names of its revision and that revision's property list,
// kept per document so that reports repeating a document (another search,
// the same search again) need not read its tables again while none of them
// changed.
//
// The data cache tells it of every change it takes (Invalidate with the
// changed table's key or a removed key prefix): a change under a document's
// folder drops that document's part, any other change drops every part. A
// part made from tables read while anything changed is not kept (Stamp
// before reading, Keep after). Parts are never changed once kept: their
// property lists are shared by the rows that show them (a row copies its
// list before changing it).
//
// Thread-safe: one leaf lock, nothing called while it is held.
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

class trelPropertyInfo;

class trelSearchDocumentCache {
public:
    struct Part {
        trelString revisionName;                      // the revision it was read for
        bool revision = false;                        // whether the document has the revision
        trelString configs;                           // its configuration names, each followed by ';'
        std::shared_ptr<trelPropertyInfo> properties; // its property list; null without the revision
    };

    static constexpr size_t kDefaultCapacity = 65536;

    explicit trelSearchDocumentCache(size_t capacity = kDefaultCapacity);
    trelSearchDocumentCache(const trelSearchDocumentCache&) = delete;
    trelSearchDocumentCache& operator=(const trelSearchDocumentCache&) = delete;

    // The part kept for the document (its key as the data cache's keys for
    // its tables begin: "projects\<project>\<folder>", folded) at that
    // revision (compared without regard to case); null when none is.
    std::shared_ptr<const Part> Find(trelStringView documentKey, trelStringView revision) const;
    // To be taken before the tables of a part are read, and passed to Keep;
    // it changes with every change told (so a copy of a part kept elsewhere
    // with the stamp it was found under holds while the stamp does).
    uint64_t Stamp() const { return m_nChanges.load(std::memory_order_acquire); }
    // Keeps the part for the document at that revision, unless anything
    // changed since the stamp was taken. A full cache is emptied first.
    void Keep(trelStringView documentKey, trelStringView revision, std::shared_ptr<const Part> part, uint64_t stamp);

    // A table under that key (a data-cache key, or a prefix of removed
    // keys) changed or went.
    void Invalidate(trelStringView key);
    void Clear();
    size_t GetCount() const;

    // The document part of a data-cache key ("projects\<project>\<folder>"
    // of "projects\<project>\<folder>\..."), empty when the key does not
    // lie below a document's folder.
    static trelStringView DocumentKeyOf(trelStringView key);

private:
    struct Entry {
        trelString revision; // folded
        std::shared_ptr<const Part> part;
    };

    const size_t m_nCapacity;
    mutable trelPlainMutex m_mutex;
    std::unordered_map<trelString, Entry> m_entries TREL_GUARDED_BY(m_mutex);
    std::atomic<uint64_t> m_nChanges{0}; // changed under m_mutex
};

#pragma once
// The Description and Number of document revisions and their configurations,
// kept in memory so that the reference tables can show them for every item
// without reading a properties table per row. Filled on demand per document
// revision, kept current by Update, and emptied for a revision by
// Invalidate when the data cache drops that revision's properties table.
//
// Thread-safe. Get holds the cache's lock while it reads the properties table
// through the data cache, so the data cache must call Invalidate only after
// it has left its own lock.
#include "platform/trelCriticalSection.h"
#include "platform/trelString.h"

#include <unordered_map>
#include <unordered_set>

class trelFileData;

class trelPropertyCache {
public:
    trelPropertyCache() = default;
    virtual ~trelPropertyCache() = default;
    trelPropertyCache(const trelPropertyCache&) = delete;
    trelPropertyCache& operator=(const trelPropertyCache&) = delete;

    // The Description and Number of the revision's configuration (the empty
    // configuration: the document's own); both empty when nothing is known.
    // The first call for a revision reads its properties table; a revision
    // whose table cannot be read is read again by the next call.
    void Get(trelStringView document, trelStringView revision, trelStringView configuration, trelString& description,
             trelString& number);
    // Stores the pair for the key, replacing an earlier one.
    void Update(trelStringView document, trelStringView revision, trelStringView configuration,
                trelStringView description, trelStringView number);
    // Drops the pairs of the configurations that the properties table's
    // Description and Number rows name, and the revision's loaded mark. False
    // for a null table.
    bool Invalidate(trelStringView document, trelStringView revision, const trelFileData* table);

    // Keys. Texts are folded; the parts are joined with U+000B so that
    // ("ab", "c") and ("a", "bc") never meet.
    static trelString ValueKey(trelStringView document, trelStringView revision, trelStringView configuration);
    static trelString DocumentKey(trelStringView document, trelStringView revision);

private:
    trelCriticalSection m_lock;
    // Value key -> Description U+000B Number.
    std::unordered_map<trelString, trelString> m_values;
    // Document keys of the revisions whose table was read.
    std::unordered_set<trelString> m_loaded;
};

#pragma once
// Property values of document revisions kept in memory, keyed by document,
// revision, configuration and property name (all without regard to case),
// with a mark per document revision that its values are loaded.
//
// Thread-safe: one lock guards the values and the marks.
#include "platform/trelString.h"

#include <mutex>
#include <set>
#include <unordered_map>

class trelFileData;

class trelPropertyCache {
public:
    trelPropertyCache() = default;
    virtual ~trelPropertyCache() = default;
    trelPropertyCache(const trelPropertyCache&) = delete;
    trelPropertyCache& operator=(const trelPropertyCache&) = delete;

    void SetValue(trelStringView document, trelStringView revision, trelStringView configuration,
                  trelStringView name, trelStringView value);
    bool GetValue(trelStringView document, trelStringView revision, trelStringView configuration,
                  trelStringView name, trelString& value) const;
    void SetLoaded(trelStringView document, trelStringView revision);
    bool IsLoaded(trelStringView document, trelStringView revision) const;

    // Drops the values of the document revision named by the rows of its
    // properties table (name, value, configuration) and its loaded mark.
    void Invalidate(trelStringView document, trelStringView revision, const trelFileData* table);

private:
    mutable std::mutex m_lock;
    std::unordered_map<trelString, trelString> m_values;
    std::set<trelString> m_loaded;
};

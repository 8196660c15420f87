#pragma once
// A string-to-string map in the class-library map's order: the object map
// (trelMapStringToOb) in its exact-key mode by default, so that keys keep
// their case and are hashed as written; iteration goes bucket by bucket,
// newest first within a bucket.
#include "records/trelMapStringToOb.h"

#include <utility>
#include <vector>

class trelMapStringToString {
public:
    using Position = trelMapStringToOb::Position;

    explicit trelMapStringToString(int blockSize = 10, bool exactKeys = true);
    ~trelMapStringToString();
    trelMapStringToString(const trelMapStringToString&) = delete;
    trelMapStringToString& operator=(const trelMapStringToString&) = delete;

    int GetCount() const { return m_map.GetCount(); }
    bool IsEmpty() const { return m_map.IsEmpty(); }
    void SetAt(trelStringView key, trelStringView value);
    bool Lookup(trelStringView key, trelString& value) const;
    bool RemoveKey(trelStringView key);
    void RemoveAll();
    Position GetStartPosition() const { return m_map.GetStartPosition(); }
    void GetNextAssoc(Position& position, trelString& key, trelString& value) const;
    // Every pair, copied out in iteration order.
    std::vector<std::pair<trelString, trelString>> GetPairs() const;

private:
    trelMapStringToOb m_map;
};

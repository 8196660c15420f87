#pragma once
// A property-name mapping: vault property name -> the name under which a
// document file keeps it (a custom property). Keys are compared exactly;
// values are unique without regard to case (Add refuses a second pair with
// the same value). The map keeps the class-library map's order (exact keys,
// trelMapStringToString).
//
// Message: "Count" (int, the number of pairs), then per pair in map order
// "TRELPropName" and "CustomPropName" (strings). Reading empties the map and
// sets every pair read without the uniqueness test.
//
// Thread-safety: one thread at a time (the store guards its own mapping).
#include "foundation/XMLObj.h"
#include "foundation/trelError.h"
#include "records/trelMapStringToString.h"

#include <utility>
#include <vector>

class trelZqOleMappingInfo : public XMLObj {
public:
    trelZqOleMappingInfo();
    ~trelZqOleMappingInfo() override;
    trelZqOleMappingInfo(const trelZqOleMappingInfo&) = delete;
    trelZqOleMappingInfo& operator=(const trelZqOleMappingInfo&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    // False when some pair has that value already (without regard to case);
    // otherwise map[key] = value.
    bool Add(trelStringView key, trelStringView value);
    bool HasCustomName(trelStringView value) const;
    bool Lookup(trelStringView key, trelString& value) const;
    // Empties this map, then Adds every pair of the other in its order.
    void CopyFrom(const trelZqOleMappingInfo& other);
    void ResetIterator();
    bool GetNext(trelString& key, trelString& value);
    // 66 when two keys are equal after trimming white space and ignoring
    // case; else 0.
    [[nodiscard]] trelError Validate() const;

    // Every pair in map order.
    std::vector<std::pair<trelString, trelString>> GetPairs() const { return m_map.GetPairs(); }
    int GetCount() const { return m_map.GetCount(); }
    void RemoveAll();

private:
    trelMapStringToString::Position m_position = nullptr;
    trelMapStringToString m_map; // TrelwisePropToCustPropMap
};

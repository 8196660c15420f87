#pragma once
// Which vault property each title-block attribute feeds: attribute name ->
// vault property name, in the class-library map's order with exact keys.
// Message: "Count" (int), then per pair "Name" (attribute) and "Value"
// (vault property).
#include "foundation/XMLObj.h"
#include "records/trelMapStringToString.h"

#include <utility>
#include <vector>

class trelAcadDrawingAttributePropertyMap : public XMLObj {
public:
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    void SetAt(trelStringView attribute, trelStringView property) { m_map.SetAt(attribute, property); }
    bool Lookup(trelStringView attribute, trelString& property) const { return m_map.Lookup(attribute, property); }
    int GetCount() const { return m_map.GetCount(); }
    // Every pair in map order.
    std::vector<std::pair<trelString, trelString>> GetPairs() const { return m_map.GetPairs(); }

private:
    trelMapStringToString m_map;
};

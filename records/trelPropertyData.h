#pragma once
// The properties of a document revision as name and value: two columns
// (0 property name, 1 value). Owners build the key index on column 0
// (SetIndex) after filling the table; GetProperty looks names up through it.
#include "foundation/trelFileData.h"

class trelPropertyData : public trelFileData {
public:
    trelPropertyData() = default;
    ~trelPropertyData() override;

    // Column 0 into the array; the row count.
    int GetPropertyNames(trelStringArray& names) const;
    // The cursor row, then the cursor moves on; false at the end.
    bool GetNextProperty(trelString& name, trelString& value);
    // Column 1 of the name's row through the key index; empty when absent or
    // when no index was built.
    trelString GetProperty(trelStringView name) const;
    // Appends a two-column row; false when it cannot be appended.
    bool AddProperty(trelStringView name, trelStringView value);
    // No rows, or exactly two columns.
    bool IsValid() const;
};

#pragma once
// The status table "status_defs.trel": three columns per row, read in file
// order (no key column). Column 0 the status name (empty in the header
// row); column 1 the kind as decimal text (-1 header of an active
// definition, -2 of an inactive one, 0 a status without rules, 1 to 7 a
// rule of that type); column 2 the flag string (header), the rule's string
// (rule row) or nothing (status row).
#include "foundation/trelFileData.h"
#include "platform/trelString.h"

class trelStatusData : public trelFileData {
public:
    static constexpr int kActiveHeader = -1;
    static constexpr int kInactiveHeader = -2;
    static constexpr int kStatusRow = 0;

    // Appends a row of three cells; false when a cell could not be set.
    [[nodiscard]] bool AddStatusRow(trelStringView name, int kind, trelStringView data);
    // The row at the read cursor, advancing it; false after the last row.
    bool GetNextRow(trelString& name, int& kind, trelString& data);
};

/*
 * Maps name/value pairs onto the base table's rows. Column 0 holds names and column 1 holds
 * values, and each method works through the base row, cell and cursor calls.
 */
#include "records/trelPropertyData.h"

trelPropertyData::~trelPropertyData() = default;

int trelPropertyData::GetPropertyNames(trelStringArray& names) const
{
    names.clear();
    GetColumn(0, &names);
    return GetRowCount();
}

bool trelPropertyData::GetNextProperty(trelString& name, trelString& value)
{
    trelStringArray cells;
    if (!GetNextRow(cells))
        return false;
    name = cells.size() > 0 ? cells[0] : trelString();
    value = cells.size() > 1 ? cells[1] : trelString();
    return true;
}

trelString trelPropertyData::GetProperty(trelStringView name) const
{
    return LookupValue(name);
}

bool trelPropertyData::AddProperty(trelStringView name, trelStringView value)
{
    int rows = AddRow(2);
    if (rows == 0)
        return false;
    // The code treats AddRow's result as the new row count, so the appended row is rows - 1; for
    // example, 3 rows means the new row is index 2.
    return SetCell(rows - 1, 0, name) && SetCell(rows - 1, 1, value);
}

bool trelPropertyData::IsValid() const
{
    return GetRowCount() == 0 || GetColCount() == 2;
}

/*
 * Reads and writes a three-column configuration table, row by row through the base table's cursor
 * or a whole column at a time.
 */
#include "records/trelConfigData.h"

trelConfigData::~trelConfigData() = default;

int trelConfigData::GetConfigNames(trelStringArray& names) const
{
    names.clear();
    GetColumn(0, &names);
    return GetRowCount();
}

bool trelConfigData::GetNextConfig(trelString& name, trelString& alternateName, trelString& description)
{
    trelStringArray cells;
    if (!GetNextRow(cells))
        return false;
    // Pads a short row with empty cells and drops any extra ones, so the three reads below stay in
    // range.
    cells.resize(kColumns);
    name = cells[0];
    alternateName = cells[1];
    description = cells[2];
    return true;
}

bool trelConfigData::AddConfig(trelStringView name, trelStringView alternateName, trelStringView description)
{
    int rows = AddRow(kColumns);
    if (rows == 0)
        return false;
    // AddRow's result is taken as the new row count, so the new row is rows - 1; a failing SetCell
    // skips the later ones.
    return SetCell(rows - 1, 0, name) && SetCell(rows - 1, 1, alternateName) && SetCell(rows - 1, 2, description);
}

trelString trelConfigData::GetFirstConfig() const
{
    return GetCellString(0, 0);
}

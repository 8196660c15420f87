/*
 * Walks the rows of tree.trel with the base table's row cursor, returning column 1 as a name and
 * column 0 as a number.
 */
#include "records/trelTreeData.h"

trelTreeData::~trelTreeData() = default;

trelString trelTreeData::GetNextName()
{
    trelString name;
    int number = 0;
    return GetNextEntry(name, number) ? name : trelString();
}

bool trelTreeData::GetNextEntry(trelString& name, int& number)
{
    // The cursor is read before GetNextRow moves it, so row is the row just fetched.
    const int row = GetRowCursor();
    trelStringArray cells;
    if (!GetNextRow(cells))
        return false;
    name = GetCellString(row, 1);
    number = GetCellInt(row, 0);
    return true;
}

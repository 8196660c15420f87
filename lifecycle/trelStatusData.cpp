/*
 * Adapts the generic file table to status rows of three cells, storing the kind as decimal text
 * and reading rows in order from the base class's row cursor.
 */
#include "lifecycle/trelStatusData.h"

#include "platform/trelFormat.h"

bool trelStatusData::AddStatusRow(trelStringView name, int kind, trelStringView data)
{
    return AddRowFromArray({trelString(name), trel_Format(u"%d", kind), trelString(data)});
}

bool trelStatusData::GetNextRow(trelString& name, int& kind, trelString& data)
{
    const int row = GetRowCursor();
    if (!IsValidRow(row))
        return false;
    name = GetCellString(row, 0);
    kind = GetCellInt(row, 1);
    data = GetCellString(row, 2);
    SetRowCursor(row + 1);
    return true;
}

#include "records/trelFindKeyRow.h"

#include "foundation/trelStrings.h"

int trel_ScanKeyRow(const trelFileData& table, int column, trelStringView key)
{
    if (!table.IsValidCol(column))
        return -1;
    for (int row = 0; row < table.GetRowCount(); ++row)
        if (trel_StringsEqual(table.GetCellString(row, column), key, false))
            return row;
    return -1;
}

int trel_FindKeyRow(trelFileData& table, int column, trelStringView key)
{
    if (table.SetIndex(column))
        return table.LookupIndex(key);
    return trel_ScanKeyRow(table, column, key);
}

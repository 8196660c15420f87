#include "records/trelFindKeyRow.h"

#include "foundation/trelStrings.h"

int trel_ScanKeyRow(const trelFileData& table, int column, trelStringView key)
{
    if (!table.IsValidCol(column))
        return -1;
    trelString cell; // one text for every row: no allocation per row
    for (int row = 0; row < table.GetRowCount(); ++row) {
        (void)table.GetCell(row, column, cell); // empty when the row has no such cell
        if (trel_StringsEqual(cell, key, false))
            return row;
    }
    return -1;
}

int trel_FindKeyRow(trelFileData& table, int column, trelStringView key)
{
    if (table.SetIndex(column))
        return table.LookupIndex(key);
    return trel_ScanKeyRow(table, column, key);
}

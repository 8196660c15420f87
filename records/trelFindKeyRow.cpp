/*
 * Tries the column's key index first and falls back to a case-insensitive scan, row by row, when
 * SetIndex reports that the index could not be built.
 */
#include "records/trelFindKeyRow.h"

int trel_ScanKeyRow(const trelFileData& table, int column, trelStringView key)
{
    return table.FindRowNoCase(column, key);
}

int trel_FindKeyRow(trelFileData& table, int column, trelStringView key)
{
    if (table.SetIndex(column))
        return table.LookupIndex(key);
    return trel_ScanKeyRow(table, column, key);
}

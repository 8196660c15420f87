/*
 * Renames or removes rows of an access-list table by name; the rename uses trelGroupData's member
 * rename.
 */
#include "lifecycle/trelProjectAccessData.h"

#include "foundation/trelStrings.h"
#include "lifecycle/trelGroupData.h"

trelProjectAccessData::~trelProjectAccessData() = default;

bool trelProjectAccessData::RenameEntry(trelFileData& table, trelStringView oldName, trelStringView newName)
{
    // The same rows and the same rule as a member table's.
    return trelGroupData::RenameMember(table, oldName, newName);
}

bool trelProjectAccessData::RemoveEntry(trelFileData& table, trelStringView name)
{
    bool removed = false;
    // Walks from the last row down, so removing a row does not shift the rows still to be checked.
    for (int row = table.GetRowCount() - 1; row >= 0; --row) {
        if (!trel_StringsEqual(table.GetCellString(row, 0), name, false))
            continue;
        if (!table.RemoveRow(row))
            return false;
        removed = true;
    }
    return removed;
}

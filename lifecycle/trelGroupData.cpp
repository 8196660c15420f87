/*
 * Edits group member tables through static helpers that work on any trelFileData. Rows are matched
 * by the name in column 0 and, for removals, by the type text that GetMemberTypeString derives
 * from the code, both compared without regard to case.
 */
#include "lifecycle/trelGroupData.h"

#include "foundation/trelStrings.h"
#include "records/trelFindKeyRow.h"

trelGroupData::~trelGroupData() = default;

trelString trelGroupData::GetMemberTypeString(int type)
{
    switch (type) {
    case kUser:
        return u"U";
    case kGroup:
        return u"G";
    default:
        return trelString();
    }
}

bool trelGroupData::RemoveMember(trelFileData& table, trelStringView name, int type)
{
    if (!IsValidMemberType(type))
        return false;
    const trelString typeText = GetMemberTypeString(type);
    bool removed = false;
    // Walking from the last row back means a removal never shifts a row still to be visited. With
    // rows ann:U, staff:G, ann:u and type 1, row 2 goes, then row 0.
    for (int row = table.GetRowCount() - 1; row >= 0; --row) {
        if (!trel_StringsEqual(table.GetCellString(row, 0), name, false) ||
            !trel_StringsEqual(table.GetCellString(row, 1), typeText, false))
            continue;
        // A failed removal returns false at once, even when earlier rows have already gone.
        if (!table.RemoveRow(row))
            return false;
        removed = true;
    }
    return removed;
}

bool trelGroupData::RenameMember(trelFileData& table, trelStringView oldName, trelStringView newName)
{
    // The new name is checked before the old one is looked up, so renaming bob to STAFF while
    // staff is listed changes nothing.
    if (trel_FindKeyRow(table, 0, newName) >= 0)
        return false;
    const int row = trel_FindKeyRow(table, 0, oldName);
    return row >= 0 && table.SetCell(row, 0, newName);
}

bool trelGroupData::HasMember(const trelFileData& table, trelStringView name)
{
    return trel_ScanKeyRow(table, 0, name) >= 0;
}

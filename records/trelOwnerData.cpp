/*
 * Stores a document's owner as the one cell of a one-column table and reads it back.
 */
#include "records/trelOwnerData.h"

trelOwnerData::~trelOwnerData() = default;

bool trelOwnerData::SetOwner(trelStringView user)
{
    RemoveAllRows();
    // The row is written only if AddRow succeeded, and true is returned either way.
    if (!user.empty() && AddRow(1) > 0)
        SetCell(0, 0, user);
    return true;
}

trelString trelOwnerData::GetOwner() const
{
    if (GetColCount() <= 0)
        return trelString();
    for (int row = 0; row < GetRowCount(); ++row) {
        trelString cell = GetCellString(row, 0);
        size_t nul = cell.find(u'\0');
        if (nul != trelString::npos)
            cell.resize(nul);
        if (!cell.empty())
            return cell;
    }
    return trelString();
}

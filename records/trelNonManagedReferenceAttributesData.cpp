/*
 * Keeps the two-row attribute table in shape on write. Each setter first rebuilds two empty
 * one-cell rows when the row count is not exactly two, while the getters return 0 or empty for
 * such a table instead of reading it.
 */
#include "records/trelNonManagedReferenceAttributesData.h"

trelNonManagedReferenceAttributesData::~trelNonManagedReferenceAttributesData() = default;

void trelNonManagedReferenceAttributesData::ResetRows()
{
    // The table is rebuilt from scratch, dropping any extra rows.
    RemoveAllRows();
    for (int row = 0; row < kRows; ++row)
        AddRow(1);
}

bool trelNonManagedReferenceAttributesData::SetAttributes(int libraryType, trelStringView extraSubPath)
{
    // Rebuilding empties both rows, so setting one value on a table without two rows leaves the
    // other empty.
    if (!IsValid())
        ResetRows();
    SetCellInt(0, 0, libraryType);
    SetCell(1, 0, extraSubPath);
    return true;
}

int trelNonManagedReferenceAttributesData::GetStdLibraryType() const
{
    return IsValid() ? GetCellInt(0, 0) : 0;
}

bool trelNonManagedReferenceAttributesData::SetStdLibraryType(int libraryType)
{
    if (!IsValid())
        ResetRows();
    return SetCellInt(0, 0, libraryType);
}

trelString trelNonManagedReferenceAttributesData::GetExtraSubPath() const
{
    return IsValid() ? GetCellString(1, 0) : trelString();
}

bool trelNonManagedReferenceAttributesData::SetExtraSubPath(trelStringView extraSubPath)
{
    if (!IsValid())
        ResetRows();
    return SetCell(1, 0, extraSubPath);
}

bool trelNonManagedReferenceAttributesData::Reset()
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    // The same rebuild the setters use, done here while the write lock is held.
    ResetRows();
    return true;
}

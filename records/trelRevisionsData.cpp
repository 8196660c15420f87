/*
 * Keeps a document's revision table in a file-backed grid: rows are found by label, and cells are
 * read or set through the column constants below. UpgradeLayout widens older tables and writes
 * them back. Every lookup goes through FindRev, so for a label missing from column 0 each getter
 * returns empty or false and each setter changes nothing.
 */
#include "records/trelRevisionsData.h"

#include "foundation/trelFileStatus.h"
#include "records/trelFindKeyRow.h"
#include "server/trelObjectManager.h"

namespace {
// Column indexes of the table; kColumns, 4, is one past kCreated.
constexpr int kLabel = 0;
constexpr int kArchive = 1;
constexpr int kModified = 2;
constexpr int kCreated = 3;
} // namespace

trelRevisionsData::~trelRevisionsData() = default;

int trelRevisionsData::FindRev(trelStringView revision) const
{
    // trel_ScanKeyRow gives the row whose column 0 matches, or a negative value when no row does.
    return trel_ScanKeyRow(*this, kLabel, revision);
}

trelString trelRevisionsData::GetNextRev()
{
    trelStringArray cells;
    // A missing row and a row with no cells both end the walk with an empty label.
    if (!GetNextRow(cells) || cells.empty())
        return trelString();
    return cells[kLabel];
}

trelString trelRevisionsData::GetArchiveData(trelStringView revision) const
{
    int row = FindRev(revision);
    return row < 0 ? trelString() : GetCellString(row, kArchive);
}

bool trelRevisionsData::IsArchived(trelStringView revision) const
{
    int row = FindRev(revision);
    // An empty archive cell counts as not archived, so a listed revision with no archive data
    // gives false.
    return row >= 0 && !GetCellString(row, kArchive).empty();
}

bool trelRevisionsData::SetArchiveData(trelStringView revision, trelStringView data)
{
    int row = FindRev(revision);
    return row >= 0 && SetCell(row, kArchive, data);
}

bool trelRevisionsData::AddRev(trelStringView revision)
{
    // Checked first, so a duplicate label never gets a second row.
    if (FindRev(revision) >= 0)
        return false;
    // AddRow returns the new row count, or 0 on failure, so the new row is rows - 1; for a table
    // of three rows it returns 4 and the label goes into row 3.
    int rows = AddRow(kColumns);
    if (rows == 0)
        return false;
    return SetCell(rows - 1, kLabel, revision);
}

bool trelRevisionsData::RemoveRev(trelStringView revision)
{
    int row = FindRev(revision);
    return row >= 0 && RemoveRow(row);
}

trelString trelRevisionsData::GetLatestRev() const
{
    return GetRowCount() > 0 ? GetCellString(GetRowCount() - 1, kLabel) : trelString();
}

bool trelRevisionsData::GetModifiedTime(trelStringView revision, int& time) const
{
    int row = FindRev(revision);
    if (row < 0)
        return false;
    // time is written only when the revision is listed.
    time = GetCellInt(row, kModified);
    return true;
}

bool trelRevisionsData::GetCreatedTime(trelStringView revision, int& time) const
{
    int row = FindRev(revision);
    if (row < 0)
        return false;
    time = GetCellInt(row, kCreated);
    return true;
}

bool trelRevisionsData::SetRevTimes(trelStringView revision, int modified, int created)
{
    int row = FindRev(revision);
    if (row < 0)
        return false;
    // If setting the modified time fails, the created time is not attempted.
    return SetCellInt(row, kModified, modified) && SetCellInt(row, kCreated, created);
}

bool trelRevisionsData::UpgradeLayout(trelStringView project, trelStringView document)
{
    const int columns = GetColCount();
    // Nothing to do for an empty table, a table that already has four columns, or any width other
    // than one or two; each of these counts as success and nothing is written.
    if (GetRowCount() == 0 || columns == kColumns || (columns != 1 && columns != 2))
        return true;

    // One column gets three new ones and two columns get two; a failed AddCol returns false before
    // any row is touched or the file is written.
    for (int added = columns; added < kColumns; ++added)
        if (AddCol() == 0)
            return false;

    for (int row = 0; row < GetRowCount(); ++row) {
        // A one-column table had no archive column, so its new cell is cleared; a two-column table
        // keeps its archive data.
        if (columns == 1)
            ClearCell(row, kArchive);
        trelString path = trelObjectManager::GetRevisionFilePath(document, project, GetCellString(row, kLabel));
        trelFileStatus status;
        // The times come only from a file that exists; otherwise both cells get -1. With labels A
        // and B where only A's file exists, row 0 gets that file's times and row 1 gets -1 and -1.
        if (!path.empty() && trelFileStatus::ReadStatus(path, &status) && status.Exists()) {
            SetCellInt(row, kModified, status.GetModifiedTime());
            SetCellInt(row, kCreated, status.GetCreatedTime());
        } else {
            SetCellInt(row, kModified, -1);
            SetCellInt(row, kCreated, -1);
        }
    }
    // Flush writes the widened table, and its result becomes the result of the upgrade.
    return Flush();
}

/*
 * Shared row handling for the document lists. Storing takes a full-width row keyed by its name in
 * column 0, and reading takes the cursor row into an item record through the column positions each
 * list gives its constructor.
 */
#include "records/trelItemListData.h"

#include "records/trelFindKeyRow.h"
#include "records/trelItemEntry.h"
#include "server/trelObjectManager.h"

trelItemListData::trelItemListData(int width, int descriptionColumn, int numberColumn, int projectColumn)
    : m_nWidth(width), m_nDescriptionColumn(descriptionColumn), m_nNumberColumn(numberColumn),
      m_nProjectColumn(projectColumn)
{
}

trelItemListData::~trelItemListData() = default;

bool trelItemListData::SetItemCells(const trelStringArray& cells, bool replace)
{
    // Only a row of exactly the list's width is taken, which also makes cells[0] present for a
    // nonzero width.
    if (cells.size() != static_cast<size_t>(m_nWidth))
        return false;
    int row = trel_FindKeyRow(*this, 0, cells[0]);
    if (row >= 0 && !replace)
        return false;
    if (row < 0) {
        // AddRow gives the new row count, with 0 for failure. The appended row is therefore the
        // last, at index count - 1.
        int rows = AddRow(m_nWidth);
        if (rows == 0)
            return false;
        row = rows - 1;
    }
    for (int column = 0; column < m_nWidth; ++column)
        SetCell(row, column, cells[column]);
    return true;
}

bool trelItemListData::ReadNextItem(trelItemRow& item)
{
    // The row is captured before GetNextRow moves the cursor on. The values are then read by
    // column from that captured row.
    const int row = GetRowCursor();
    trelStringArray cells;
    if (!GetNextRow(cells))
        return false;
    item.name = GetCellString(row, 0);
    item.revision = GetCellString(row, 1);
    item.description = GetCellString(row, m_nDescriptionColumn);
    item.number = GetCellString(row, m_nNumberColumn);
    item.project = GetCellString(row, m_nProjectColumn);
    // The field is cleared so that a reused row struct does not keep an older project description
    // when no object manager exists.
    item.projectDescription.clear();
    if (trelObjectManager* om = trel_GetObjectManager())
        item.projectDescription = om->GetProjectDescription(item.project);
    return true;
}

bool trelItemListData::GetNextItem(trelItemEntry* item)
{
    trelItemRow row;
    if (!item || !ReadNextItem(row))
        return false;
    // The final 0 marks the item as not a library document, overwriting any earlier flag.
    item->SetInfo(row.name, row.revision, row.description, row.number, row.project, row.projectDescription, 0);
    return true;
}

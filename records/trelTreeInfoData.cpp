/*
 * Keeps a project's tree-info table keyed by the document name in column 0. Every by-name method
 * finds its row through FindEntry. FindEntry scans the rows for the first few lookups, then uses
 * the column-0 key index. It rebuilds the index once KeysChanged has marked it unbuilt after an
 * append, rename or removal, or once the row count or row 0 no longer fit it. Entries move in and
 * out as trelTreeInfoDataEntry values. The refresh methods fill the status and modified-time
 * columns from the object manager and from the documents' property tables. UpgradeLayout widens
 * older files step by step to ten columns and writes them back.
 */
#include "records/trelTreeInfoData.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelStatusManager.h"
#include "records/trelFindKeyRow.h"
#include "records/trelPropertyData2.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {
// Column numbers of the ten-column layout. kColumns in the class gives their count.
constexpr int kName = 0;
constexpr int kNumber = 1;
constexpr int kDescription = 2;
constexpr int kRevision = 3;
constexpr int kOwner = 4;
constexpr int kStatus = 5;
constexpr int kCreated = 6;
constexpr int kModified = 7;
constexpr int kLibrary = 8;
constexpr int kNotRevManaged = 9;
} // namespace

trelTreeInfoData::~trelTreeInfoData() = default;

int trelTreeInfoData::FindEntry(trelStringView name)
{
    // A table asked for a few names only (most requests ask for one) is
    // searched row by row: the index would fold and store every name of the
    // project to find one. A search finds what the index finds: the index
    // holds a name once or is not used.
    constexpr int kScansBeforeIndex = 8;
    // m_nScans only grows, so the scanning phase ends for good after eight lookups. The ninth
    // lookup builds the index even if the table has not changed.
    if (!m_bIndexBuilt && m_nScans < kScansBeforeIndex) {
        ++m_nScans;
        return trel_ScanKeyRow(*this, kName, name);
    }
    // Rebuilt when rows came or went, and when the index no longer fits the
    // rows (the table was loaded again, which drops the index).
    const bool stale = !m_bIndexBuilt || m_nIndexedRows != GetRowCount() ||
                       (m_bIndexWhole && GetRowCount() > 0 && LookupIndex(GetCellString(0, kName)) != 0);
    if (stale) {
        // SetIndex returns whether every row got into the index. If a key occurs twice it returns
        // false, and lookups then fall through to scanning until the next rebuild.
        m_bIndexWhole = SetIndex(kName);
        m_nIndexedRows = GetRowCount();
        m_bIndexBuilt = true;
    }
    if (m_bIndexWhole) {
        int row = LookupIndex(name);
        // A negative row from a whole index means the name is absent, so it is returned without a
        // scan.
        if (row < 0 || trel_StringsEqual(GetCellString(row, kName), name, false))
            return row;
        // A key changed in place since the build.
        m_bIndexBuilt = false;
    }
    // A name held twice in two letter cases stops the index: the rows are
    // searched one by one, so that the later rows are found too.
    return trel_ScanKeyRow(*this, kName, name);
}

bool trelTreeInfoData::SetEntry(trelStringView name, trelStringView latestRevision, trelStringView description,
                                trelStringView number, trelStringView owner, trelStringView status, int createdTime,
                                int modifiedTime, int libraryType, bool notRevisionManaged)
{
    // A table with rows in an older width is refused, so rows of different widths are never mixed.
    // An empty table accepts the row and gets ten cells.
    if (name.empty() || (GetRowCount() > 0 && GetColCount() != kColumns))
        return false;
    int row = FindEntry(name);
    if (row < 0) {
        // AddRow returns the new row count, or 0 on failure. For example, 3 rows become 4, and the
        // new row is 3.
        int rows = AddRow(kColumns);
        if (rows == 0)
            return false;
        row = rows - 1;
        // The new name is not in the index and the row count has changed, so the index must be
        // rebuilt.
        KeysChanged();
    }
    // The chain stops at the first refused cell, so a failure can leave the row only partly set.
    return SetCell(row, kName, name) && SetCell(row, kRevision, latestRevision) &&
           SetCell(row, kDescription, description) && SetCell(row, kNumber, number) && SetCell(row, kOwner, owner) &&
           SetCell(row, kStatus, status) && SetCellInt(row, kCreated, createdTime) &&
           SetCellInt(row, kModified, modifiedTime) && SetCellInt(row, kLibrary, libraryType) &&
           SetCellInt(row, kNotRevManaged, notRevisionManaged ? 1 : 0);
}

bool trelTreeInfoData::SetEntryFromRecord(const trelTreeInfoDataEntry* entry)
{
    if (!entry)
        return false;
    // The fields go in SetEntry's parameter order, which is not column order: revision comes
    // before description and number.
    return SetEntry(entry->GetName(), entry->GetRevision(), entry->GetDescription(), entry->GetNumber(),
                    entry->GetOwner(), entry->GetStatus(), entry->GetCreatedTime(), entry->GetModifiedTime(),
                    entry->GetLibraryType(), entry->GetNotRevisionManaged());
}

bool trelTreeInfoData::GetEntry(trelStringView name, trelTreeInfoDataEntry& entry)
{
    // The entry is left untouched when the name is not found.
    int row = FindEntry(name);
    if (row < 0)
        return false;
    entry.SetName(GetCellString(row, kName));
    entry.SetNumber(GetCellString(row, kNumber));
    entry.SetDescription(GetCellString(row, kDescription));
    entry.SetRevision(GetCellString(row, kRevision));
    entry.SetOwner(GetCellString(row, kOwner));
    entry.SetStatus(GetCellString(row, kStatus));
    entry.SetCreatedTime(GetCellInt(row, kCreated));
    entry.SetModifiedTime(GetCellInt(row, kModified));
    entry.SetLibraryType(GetCellInt(row, kLibrary));
    entry.SetNotRevisionManaged(GetCellInt(row, kNotRevManaged) != 0);
    return true;
}

bool trelTreeInfoData::RenameEntry(trelStringView name, trelStringView newName)
{
    int row = FindEntry(name);
    // The index is keyed by the old name, so it is marked stale only after the cell really
    // changed.
    if (row < 0 || !SetCell(row, kName, newName))
        return false;
    KeysChanged();
    return true;
}

trelError trelTreeInfoData::RemoveEntry(trelStringView name)
{
    int row = FindEntry(name);
    // An absent name and a refused removal both give TREL_ERR_NOT_FOUND.
    if (row < 0 || !RemoveRow(row))
        return trelError(TREL_ERR_NOT_FOUND, u"Could not remove treeinfo.trel.");
    // Rows after the removed one move up, so the row numbers stored in the index are out of date.
    KeysChanged();
    return trelError();
}

bool trelTreeInfoData::MoveEntry(trelStringView name, trelTreeInfoData* source)
{
    // The row is copied before removal because removal deletes it. SetEntryFromRecord then appends
    // the row here, or updates a row of the same name.
    trelTreeInfoDataEntry entry;
    if (!source || !source->GetEntry(name, entry))
        return false;
    if (!source->RemoveEntry(name).IsOK())
        return false;
    return SetEntryFromRecord(&entry);
}

bool trelTreeInfoData::SetStatus(trelStringView name, trelStringView status)
{
    int row = FindEntry(name);
    return row >= 0 && SetCell(row, kStatus, status);
}

bool trelTreeInfoData::SetOwner(trelStringView name, trelStringView owner)
{
    int row = FindEntry(name);
    return row >= 0 && SetCell(row, kOwner, owner);
}

bool trelTreeInfoData::SetLatestRevision(trelStringView name, trelStringView revision)
{
    int row = FindEntry(name);
    return row >= 0 && SetCell(row, kRevision, revision);
}

bool trelTreeInfoData::RefreshModifiedTime(trelStringView name)
{
    int row = FindEntry(name);
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager this returns false even for a listed name.
    if (row < 0 || !om)
        return false;
    // The pool is asked with the name as stored in the row, not the caller's spelling, together
    // with the row's latest revision.
    return SetCellInt(row, kModified, om->dpGetModifiedTime(GetCellString(row, kName), GetCellString(row, kRevision)));
}

trelString trelTreeInfoData::ReadDocProperty(trelStringView document, trelStringView revision,
                                             trelStringView property) const
{
    trelDataManager dm;
    // The property table of the document revision in this table's project is used. If there is
    // none, the result is empty text.
    std::unique_ptr<trelPropertyData2> properties(dm.GetPropertiesData(document, revision, m_strProject));
    return properties ? properties->GetProperty(property, trelStringView()) : trelString();
}

int trelTreeInfoData::RefreshStatuses(trelStringView statusPropertyName)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Every row is overwritten, so a document without the property ends up with an empty status.
    for (int row = 0; row < GetRowCount(); ++row) {
        trelString document = GetCellString(row, kName);
        trelString status = ReadDocProperty(document, GetCellString(row, kRevision), statusPropertyName);
        SetCell(row, kStatus, status);
        // The document pool hears of each status only when there is an object manager. The table
        // is updated either way.
        if (om)
            om->dpSetStatus(document, status);
    }
    return GetRowCount();
}

trelString trelTreeInfoData::GetNextDoc()
{
    trelStringArray cells;
    // The empty check keeps a row with no cells from being indexed at kName.
    if (!GetNextRow(cells) || cells.empty())
        return trelString();
    return cells[kName];
}

void trelTreeInfoData::UpgradeLayout()
{
    const int columns = GetColCount();
    // Empty tables, tables already ten wide and any other width are left as they are.
    if (GetRowCount() == 0 || columns == kColumns || (columns != 5 && columns != 8 && columns != 9))
        return;

    trelObjectManager* om = trel_GetObjectManager();
    trelDataManager dm;

    // Each step reads the width again, so the steps run on from one another. A 5-column table goes
    // to 8, 9 and 10 in one call, an 8-column table runs the last two steps, and a 9-column table
    // runs only the last.
    if (GetColCount() == 5) {
        for (int added = 0; added < 3; ++added)
            if (AddCol() == 0)
                return;
        // Column 5 is filled only while a status manager is active. Otherwise the new status cells
        // stay empty.
        const bool statusesInUse = om && om->GetStatusManager() && om->GetStatusManager()->IsActive();
        for (int row = 0; row < GetRowCount(); ++row) {
            trelString document = GetCellString(row, kName);
            trelString revision = GetCellString(row, kRevision);
            if (statusesInUse)
                SetCell(row, kStatus, ReadDocProperty(document, revision, u"Status"));
            // Without the document pool the times are unknown.
            SetCellInt(row, kModified, om ? om->dpGetModifiedTime(document, revision) : -1);
            SetCellInt(row, kCreated, om ? om->dpGetCreatedTime(document, revision) : -1);
        }
    }
    if (GetColCount() == 8) {
        if (AddCol() == 0)
            return;
        for (int row = 0; row < GetRowCount(); ++row)
            SetCellInt(row, kLibrary,
                       dm.IsGearcratePart(GetCellString(row, kName), GetCellString(row, kRevision), m_strProject));
    }
    if (GetColCount() == 9) {
        if (AddCol() == 0)
            return;
        for (int row = 0; row < GetRowCount(); ++row) {
            // Without an object manager every row is marked 0, managed.
            bool notManaged = om && om->IsNotRevisionManaged(GetCellString(row, kName), m_strProject);
            SetCellInt(row, kNotRevManaged, notManaged ? 1 : 0);
        }
    }
    // The rows in memory are upgraded either way; a file left in the old
    // layout is upgraded again at its next read or write.
    if (!Flush())
        trel_LogMessage(TREL_LOG_ERRORB, u"trelTreeInfoData -- Cannot write the upgraded %s.", GetFilePath());
}

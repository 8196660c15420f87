/*
 * Keeps one item table of a document revision in a trelFileData grid and moves older layouts to
 * version 4 in place. The constructor builds the file path from the document folder, the revision
 * and the kind. Upgrade then climbs from versions 1 to 3 through UpgradeToVersion3 and
 * UpgradeToVersion4, or rebuilds the unversioned layouts, and calls Flush at each step it writes.
 * Readers walk rows by index or by the row cursor. GetNextResolvedItem also asks the installed
 * object manager and its property cache for display values, and may rewrite a row in the file.
 */
#include "datamgr/trelItemData.h"

#include "datamgr/trelItemDataEntry.h"
#include "datamgr/trelPropertyCache.h"
#include "datamgr/trelResolvedItem.h"

#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "platform/trelFormat.h"
#include "server/trelObjectManager.h"

namespace {

// Whether the document pool holds the document at that revision.
bool PoolHolds(trelStringView name, trelStringView revision)
{
    // With no installed object manager or an empty revision this answers false, so Upgrade then
    // gives the row state 2 (versioned) or 3 (unversioned).
    trelObjectManager* objectManager = trel_GetObjectManager();
    return objectManager && !revision.empty() && objectManager->dpExists(name, revision);
}

} // namespace

trelItemData::trelItemData() = default;

trelItemData::trelItemData(trelStringView document, trelStringView revision, trelStringView project, int32_t kind)
{
    // A new table carries the current mark from the start, so its first Flush writes a version-4
    // file.
    SetIndexColumn(kVersion);
    SetFilePath(GetItemDataPath(document, revision, project, kind));
}

trelItemData::~trelItemData() = default;

trelString trelItemData::GetItemDataPath(trelStringView document, trelStringView revision, trelStringView project,
                                         int32_t kind, bool swap)
{
    const char16_t* name = nullptr;
    // swap exchanges only kinds 1 and 2. Kinds 3 and 4 ignore it, and any other kind gives an
    // empty path before the document is even looked at.
    switch (kind) {
    case 1:
        name = swap ? u"whereused" : u"references";
        break;
    case 2:
        name = swap ? u"references" : u"whereused";
        break;
    case 3:
        name = u"ext_references";
        break;
    case 4:
        name = u"ext_whereused";
        break;
    default:
        return trelString();
    }
    // A revision label that fails the safety check, such as "..", yields no path, so the file
    // cannot lie outside the document's folder.
    if (document.empty() || !trel_IsSafeRevisionLabel(revision))
        return trelString();
    trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty())
        return trelString();
    // Example: folder F, revision B, kind 1 without swap gives F\B\references.trel.
    return trel_Format(u"%s\\%s\\%s.trel", folder, revision, name);
}

void trelItemData::LogIfNotWritten(bool written) const
{
    if (!written)
        trel_LogMessage(TREL_LOG_ERRORB, u"trelItemData -- Cannot write %s; it is mended again at its next read.",
                        GetFilePath());
}

void trelItemData::Upgrade(int32_t linkType)
{
    // The header's index-column value serves as the format version.
    const int version = GetIndexColumn();
    // An empty table of any layout only takes the mark in memory and nothing is written, so an
    // empty old file keeps its bytes and its time.
    if (GetRowCount() == 0) {
        SetIndexColumn(kVersion);
        return;
    }
    if (version == kVersion)
        return;
    // A versioned layout is trusted only when its column count fits the version: version v has v+4
    // cells (1→5, 2→6, 3→7). A mismatch falls through to the layout checks below.
    if (version >= 1 && version <= 3 && GetColCount() == version + 4) {
        // Version 1 gains the state. Example: "nut.mbfprt A" when the pool lacks it gives 2. This
        // step writes nothing; the version-3 step writes the combined result.
        if (version == 1) {
            AddCol();
            for (int row = 0; row < GetRowCount(); ++row)
                SetCellInt(row, 5, PoolHolds(GetCellString(row, 0), GetCellString(row, 1)) ? 1 : 2);
            SetIndexColumn(2);
        }
        // If the version-3 write fails, the file still holds its old bytes. The next read then
        // repeats the whole climb from what is on disk.
        if (UpgradeToVersion3()) {
            // At version 3 now, so this step is made (a failed write is
            // logged and mended at the next read).
            (void)UpgradeToVersion4(linkType);
        } else if (GetIndexColumn() == 3) {
            // The version-3 file could not be written: the file keeps its
            // bytes, the caller still gets the current layout.
            AddLinkType(linkType);
        }
        // Every versioned path ends here, so the unversioned rebuild below is reached only for
        // other marks.
        return;
    }
    // This also catches a mark outside 1 to 4 and a versioned mark whose column count did not fit.
    if (GetColCount() == kColumns) {
        // Current cells without the mark: take it again, write nothing.
        SetIndexColumn(kVersion);
        return;
    }

    // The unversioned layouts: rebuild row by row.
    const int columns = GetColCount();
    // The rows are copied before RemoveAllRows clears them. When GetObArray gives none, the copy
    // stays empty and the rebuild adds nothing.
    RowStore old;
    if (const RowStore* rows = GetObArray(true))
        old = *rows;
    RemoveAllRows();
    SetIndexColumn(kVersion);
    // Only the 5-cell and 6-cell old layouts are rebuilt. Any other count returns with no rows,
    // the mark, and no Flush, so the file is untouched.
    if (columns != 5 && columns != 6)
        return;
    for (size_t r = 0; r < old.size(); ++r) {
        const trelString name(old.Cell(r, 0));
        const trelString revision(old.Cell(r, 1));
        // Only name and revision survive; old description, number and project cells are dropped.
        // Example: "out.prt C" when the pool lacks it becomes out.prt|C||1||3|0|linkType.
        AddItem(name, revision, trelString(), 1, trelString(), PoolHolds(name, revision) ? 1 : 3, 0, linkType);
    }
    // The caller gets the current layout either way; the file is upgraded
    // again at its next read.
    LogIfNotWritten(Flush());
}

bool trelItemData::UpgradeToVersion3()
{
    const int version = GetIndexColumn();
    // Already at 3 counts as success without a write, so Upgrade can go on to version 4.
    if (version == 3)
        return true;
    // Any other version, or version 2 with a wrong column count, is refused and left untouched.
    if (version != 2 || GetColCount() != 6)
        return false;
    AddCol();
    for (int row = 0; row < GetRowCount(); ++row)
        SetCellInt(row, 6, 0);
    SetIndexColumn(3);
    // The answer is the write's result. On failure the rows and mark stay at version 3 in memory.
    return Flush();
}

void trelItemData::AddLinkType(int32_t linkType)
{
    // Both callers come here only with 7 columns, so the new column lands at index 7.
    AddCol();
    for (int row = 0; row < GetRowCount(); ++row)
        SetCellInt(row, 7, linkType);
    SetIndexColumn(kVersion);
}

bool trelItemData::UpgradeToVersion4(int32_t linkType)
{
    const int version = GetIndexColumn();
    // Already current: true with nothing written.
    if (version == kVersion)
        return true;
    if (version != 3 || GetColCount() != 7)
        return false;
    AddLinkType(linkType);
    // Only the write result is logged. true comes back even when Flush fails, because the rows in
    // memory are at version 4.
    LogIfNotWritten(Flush());
    return true;
}

bool trelItemData::GetItem(trelItemDataEntry& entry, int row) const
{
    if (!IsValidRow(row))
        return false;
    // The fixed indices follow the 8-cell layout that Upgrade sets up.
    entry.m_strParentConfiguration = GetCellString(row, 4);
    entry.m_strName = GetCellString(row, 0);
    entry.m_strRevision = GetCellString(row, 1);
    entry.m_strConfiguration = GetCellString(row, 2);
    entry.m_nQuantity = GetCellInt(row, 3);
    entry.m_nState = GetCellInt(row, 5);
    entry.m_nLibraryDoc = GetCellInt(row, 6);
    entry.m_nLinkType = GetCellInt(row, 7);
    return true;
}

bool trelItemData::GetItemAtCursor(trelItemDataEntry& entry, bool advance)
{
    const int row = GetRowCursor();
    if (!IsValidRow(row))
        return false;
    // GetItem cannot fail here, since the row was just checked.
    GetItem(entry, row);
    if (advance)
        SetRowCursor(row + 1);
    return true;
}

bool trelItemData::GetNextResolvedItem(trelResolvedItem& item)
{
    const int row = GetRowCursor();
    if (!IsValidRow(row))
        return false;
    // The cursor moves before the layout check, so a table in another layout is still walked to
    // its end instead of stalling.
    SetRowCursor(row + 1);
    if (GetColCount() != kColumns)
        return true;

    item.name = GetCellString(row, 0);
    item.revision = GetCellString(row, 1);
    item.configuration = GetCellString(row, 2);
    item.parentConfiguration = GetCellString(row, 4);
    item.quantity = GetCellInt(row, 3);
    item.state = GetCellInt(row, 5);
    item.libraryDoc = GetCellInt(row, 6);
    item.linkType = GetCellInt(row, 7);

    trelObjectManager* objectManager = trel_GetObjectManager();
    trelString stored;
    // Only state-1 rows are checked against the pool, and without an object manager nothing is
    // repaired.
    if (item.state == 1 && objectManager && !objectManager->dpGetName(item.name, stored)) {
        // The document left the vault: the row says so from now on.
        item.revision.clear();
        item.state = 3;
        SetCell(row, 1, trelStringView());
        SetCellInt(row, 5, 3);
        LogIfNotWritten(Flush());
    }

    // Display values are cleared first, so a record reused across calls does not carry the
    // previous row's values.
    item.description.clear();
    item.number.clear();
    item.project.clear();
    item.projectDescription.clear();
    // A row repaired above has an empty revision by now, so it stops here with empty display
    // values.
    if (!objectManager || item.revision.empty())
        return true;
    // State 2 is filled only when the pool now knows the name and calls it not revision-managed.
    // Any other state gets no display values.
    if (item.state != 1 && !(item.state == 2 && objectManager->dpGetName(item.name, stored) &&
                             objectManager->IsNotRevisionManaged(item.name, trelStringView())))
        return true;
    if (trelPropertyCache* cache = objectManager->GetPropertyCache()) {
        cache->Get(item.name, item.revision, item.configuration, item.description, item.number);
        // Example: configuration M6 has a Number but no Description. The second lookup with no
        // configuration supplies only the Description, and M6's own Number stays.
        if (!item.configuration.empty() && (item.description.empty() || item.number.empty())) {
            trelString description, number;
            cache->Get(item.name, item.revision, trelStringView(), description, number);
            if (item.description.empty())
                item.description = description;
            if (item.number.empty())
                item.number = number;
        }
    }
    // The project and its description are filled whenever the pool reports the project, even when
    // there is no property cache.
    if (objectManager->dpGetProject(item.name, item.project))
        item.projectDescription = objectManager->GetProjectDescription(item.project);
    return true;
}

bool trelItemData::AddItem(trelStringView name, trelStringView revision, trelStringView configuration, int32_t quantity,
                           trelStringView parentConfiguration, int32_t state, int32_t libraryDoc, int32_t linkType)
{
    if (name.empty())
        return false;
    trelStringArray cells;
    // The cells go in column order 0 to 7, with the parent configuration at 4 between quantity and
    // state. The numbers become decimal text, since the row is built from strings.
    cells.reserve(kColumns);
    cells.emplace_back(name);
    cells.emplace_back(revision);
    cells.emplace_back(configuration);
    cells.push_back(trel_Format(u"%d", quantity));
    cells.emplace_back(parentConfiguration);
    cells.push_back(trel_Format(u"%d", state));
    cells.push_back(trel_Format(u"%d", libraryDoc));
    cells.push_back(trel_Format(u"%d", linkType));
    return AddRowFromArray(cells);
}

#include "datamgr/trelItemData.h"

#include "foundation/trelFS.h"
#include "foundation/trelSafeName.h"
#include "platform/trelFormat.h"
#include "server/trelObjectManager.h"

namespace {

// Whether the document pool holds the document at that revision.
bool PoolHolds(trelStringView name, trelStringView revision)
{
    trelObjectManager* objectManager = trel_GetObjectManager();
    return objectManager && !revision.empty() && objectManager->dpExists(name, revision);
}

} // namespace

trelItemData::trelItemData() = default;

trelItemData::trelItemData(trelStringView document, trelStringView revision, trelStringView project, int32_t kind)
{
    SetIndexColumn(kVersion);
    SetFilePath(GetItemDataPath(document, revision, project, kind));
}

trelItemData::~trelItemData() = default;

trelString trelItemData::GetItemDataPath(trelStringView document, trelStringView revision, trelStringView project,
                                         int32_t kind, bool swap)
{
    const char16_t* name = nullptr;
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
    if (document.empty() || !trel_IsSafeRevisionLabel(revision))
        return trelString();
    trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty())
        return trelString();
    return trel_Format(u"%s\\%s\\%s.trel", folder, revision, name);
}

void trelItemData::Upgrade(int32_t linkType)
{
    const int version = GetIndexColumn();
    if (GetRowCount() == 0 || GetColCount() == kColumns) {
        SetIndexColumn(kVersion);
        return;
    }
    const trelString number = trel_Format(u"%d", linkType);
    if (version >= 1 && version <= 3 && GetColCount() == version + 4) {
        if (version == 1) {
            AddCol();
            for (int row = 0; row < GetRowCount(); ++row)
                SetCellInt(row, 5, PoolHolds(GetCellString(row, 0), GetCellString(row, 1)) ? 1 : 2);
        }
        if (version <= 2) {
            AddCol();
            for (int row = 0; row < GetRowCount(); ++row)
                SetCellInt(row, 6, 0);
        }
        AddCol();
        for (int row = 0; row < GetRowCount(); ++row)
            SetCell(row, 7, number);
        SetIndexColumn(kVersion);
        return;
    }

    // The unversioned layouts: rebuild row by row.
    const int columns = GetColCount();
    RowStore old;
    if (const RowStore* rows = GetObArray(true))
        old = *rows;
    RemoveAllRows();
    SetIndexColumn(kVersion);
    if (columns != 5 && columns != 6)
        return;
    for (const trelStringArray& cells : old) {
        const trelString& name = cells[0];
        const trelString& revision = cells[1];
        AddItem(name, revision, trelString(), 1, trelString(), PoolHolds(name, revision) ? 1 : 3, 0, linkType);
    }
}

bool trelItemData::AddItem(trelStringView name, trelStringView revision, trelStringView configuration,
                           int32_t quantity, trelStringView parentConfiguration, int32_t state, int32_t libraryDoc,
                           int32_t linkType)
{
    if (name.empty())
        return false;
    trelStringArray cells;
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

/*
 * Keeps the vault's list of group names in a one-column table and matches names without regard to
 * case through FindGroup. It can also fill the list from the member files in the groups folder.
 * Add, remove and rename change only the table in memory; SyncWithGroupFiles ends with a single
 * Flush, and only when it added a name.
 */
#include "records/trelGroupListData.h"

#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "records/trelFindKeyRow.h"

trelGroupListData::~trelGroupListData() = default;

int trelGroupListData::FindGroup(trelStringView name)
{
    return trel_FindKeyRow(*this, 0, name);
}

bool trelGroupListData::AddGroup(trelStringView name)
{
    if (FindGroup(name) >= 0)
        return false;
    // AddRow returns the new row count, so the name goes into the last row; a count of 0 means no
    // row was added.
    int rows = AddRow(1);
    return rows > 0 && SetCell(rows - 1, 0, name);
}

bool trelGroupListData::RemoveGroup(trelStringView name)
{
    if (name.empty())
        return false;
    int row = FindGroup(name);
    return row >= 0 && RemoveRow(row);
}

bool trelGroupListData::RenameGroup(trelStringView oldName, trelStringView newName)
{
    // The new name is checked first, so a rename that only changes case, such as Shop to SHOP,
    // finds the old row and fails.
    if (FindGroup(newName) >= 0)
        return false;
    int row = FindGroup(oldName);
    return row >= 0 && SetCell(row, 0, newName);
}

int trelGroupListData::GetGroups(trelStringArray& names) const
{
    names.clear();
    GetColumn(0, &names);
    return static_cast<int>(names.size());
}

bool trelGroupListData::Contains(trelStringView name) const
{
    return trel_ScanKeyRow(*this, 0, name) >= 0;
}

void trelGroupListData::SyncWithGroupFiles()
{
    const trelString root = trel_GetVaultRoot();
    if (root.empty())
        return;
    const trelString folder = trel_Format(u"%stvxrc\\groups", root);
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != 0)
        return;

    bool added = false;
    for (const trelFileInfo& entry : entries) {
        // Only member files count: not folders, links or backups ("*.trel_").
        if (entry.isDirectory || entry.isSymlink || !trel_StringsEqual(trel_GetExtension(entry.name), u"trel", false))
            continue;
        trelString name = trel_RemoveExtension(entry.name);
        trel_Trim(name);
        // Trimming can leave nothing, and AddGroup refuses a name already listed in any case, so
        // B.trel adds nothing while b is listed.
        if (!name.empty() && AddGroup(name))
            added = true;
    }
    // The list in memory holds the groups either way; a failed write is
    // repeated at the next sync.
    if (added && !Flush())
        trel_LogMessage(TREL_LOG_ERRORB, u"trelGroupListData -- Cannot write the synchronised %s.", GetFilePath());
}

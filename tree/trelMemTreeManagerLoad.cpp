// The memory tree's start-up load: projects, each project's documents, then
// each project's tree file.
#include "tree/trelMemTreeManager.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"

#include <vector>

int trelMemTreeManager::LoadProjects(trelFileData* projects)
{
    if (!projects)
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    // byDepth[d] is the last project seen at depth d - 1 (the root at 0).
    std::vector<trelString> byDepth{trelString(TREL_TREE_TOPLEVEL)};
    // The rows hold depth, name and description. For rows (0,A), (1,B), (1,C), (0,D): A and D go
    // under the root, and B and C go under A. A row of depth 2 right after A is logged and
    // skipped, because byDepth then has only two entries.
    for (int row = 0; row < projects->GetRowCount(); ++row) {
        const int depth = projects->GetCellInt(row, 0);
        const trelString name = projects->GetCellString(row, 1);
        if (depth < 0 || static_cast<size_t>(depth) >= byDepth.size()) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelMemTreeManager::LoadProjects() -- Project %s has the depth %d, which does not "
                            u"follow the rows before it; it is left out.",
                            name, depth);
            continue;
        }
        // An existing name is not added again, but it still becomes the parent for the deeper rows
        // that follow.
        if (!FindItem(name)) {
            trelMemTreeItem* item = AddItem(name, TREL_ITEM_PROJECT, byDepth[static_cast<size_t>(depth)]);
            // A row that AddItem refuses is skipped and never becomes a parent.
            if (!item)
                continue;
            item->SetDescription(projects->GetCellString(row, 2));
        }
        byDepth.resize(static_cast<size_t>(depth) + 1);
        byDepth.push_back(name);
    }
    return 1;
}

int trelMemTreeManager::LoadProjectDocuments(trelStringView project, trelFileData* treeInfo)
{
    if (!treeInfo)
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    // A missing project is added with an empty parent, but only when a root exists.
    if (!FindItem(project)) {
        if (!GetRoot())
            return 0;
        AddItem(project, TREL_ITEM_PROJECT, trelStringView());
    }
    for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
        const trelString name = treeInfo->GetCellString(row, 0);
        // A name already in the tree gives no item.
        trelMemTreeItem* item = AddItem(name, GetTypeFromName(name), trelStringView());
        if (!item)
            continue;
        item->SetNumber(treeInfo->GetCellString(row, 1));
        item->SetDescription(treeInfo->GetCellString(row, 2));
        item->SetRevision(treeInfo->GetCellString(row, 3));
        item->SetOwner(treeInfo->GetCellString(row, 4));
        item->SetProject(project);
        item->SetStatus(treeInfo->GetCellString(row, 5));
        item->SetLibraryValue(treeInfo->GetCellInt(row, 8));
    }
    return 1;
}

trelError trelMemTreeManager::LoadProjectTree(trelStringView project, trelFileData* tree)
{
    if (!tree)
        return trelError(17);
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    trelMemTreeItem* projectItem = FindItem(project);
    if (!projectItem) {
        if (!GetRoot())
            return trelError(17);
        projectItem = AddItem(project, TREL_ITEM_PROJECT, trelStringView());
        if (!projectItem)
            return trelError(17);
    }
    // byDepth[d] is the item under which a row of depth d is linked.
    std::vector<trelMemTreeItem*> byDepth{projectItem};
    int result = 0;
    // For rows (0,X), (1,Y), (0,Z) under project P: X links to P, Y links to X, and Z links to P.
    // Missing documents are created under project.
    for (int row = 0; row < tree->GetRowCount(); ++row) {
        const int depth = tree->GetCellInt(row, 0);
        const trelString name = tree->GetCellString(row, 1);
        trelMemTreeItem* item = FindItem(name);
        if (!item) {
            item = AddItem(name, GetTypeFromName(name), project);
            if (!item)
                continue;
        }
        // The quantity is set even on a row whose depth is then rejected.
        item->SetQuantity(tree->GetCellInt(row, 2));
        if (depth < 0 || static_cast<size_t>(depth) >= byDepth.size()) {
            // No parent at that depth: a negative depth, or a row deeper
            // than the row before it plus one.
            result = TREL_ERR_TREE_LOAD;
            // A rejected row leaves byDepth unchanged. Later rows still load, and the call reports
            // TREL_ERR_TREE_LOAD at the end.
            continue;
        }
        byDepth.resize(static_cast<size_t>(depth) + 1);
        byDepth.push_back(item);
        trelMemTreeItem* parent = byDepth[static_cast<size_t>(depth)];
        if (!parent || !Link(parent, item))
            result = TREL_ERR_TREE_LOAD;
    }
    return trelError(result);
}

// The projects' tree files "tree.trel": rows of depth, document name and
// quantity in pre-order of the memory tree.
#include "tree/trelMemTreeManager.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <utility>

int trelMemTreeManager::FlushDirtyProjects()
{
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelStringArray projects;
    GetDirtyProjects(projects);
    // A project whose file cannot be written stays dirty (logged) for the
    // next flush; the others are written.
    for (const trelString& project : projects)
        (void)WriteProjectTree(project);
    return 1;
}

int trelMemTreeManager::WriteProjectTree(trelStringView project)
{
    if (project.empty() || !trel_GetObjectManager())
        return 0;
    trelMemTreeItem* projectItem = FindItem(project);
    if (!projectItem)
        return 0;
    std::unique_ptr<trelFileData> table(trelObjectManager::OpenProjectObject(projectItem->GetName(), u"tree.trel"));
    if (!table)
        return 0;
    table->RemoveAllRows();

    const size_t limit = GetItemCount();
    std::vector<std::pair<trelMemTreeItem*, size_t>> stack;
    trelMemTreeItemList pushed;
    projectItem->PushChildren(pushed, false, nullptr);
    for (trelMemTreeItem* item : pushed)
        stack.emplace_back(item, 0);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        const int row = table->AddRow(3) - 1;
        table->SetCellInt(row, 0, static_cast<int>(depth));
        table->SetCell(row, 1, item->GetName());
        table->SetCellInt(row, 2, item->GetQuantity());
        if (depth + 1 >= limit) {
            trelMemTreeItem::LogWalkCut(u"WriteProjectTree");
            continue;
        }
        pushed.clear();
        item->PushChildren(pushed, false, nullptr);
        for (trelMemTreeItem* child : pushed)
            stack.emplace_back(child, depth + 1);
    }
    // A file that already holds these rows stays as it is (the start-up
    // rebuilds every tree that repeats a shared document's rows, mostly to
    // the same bytes): no rewrite, no sync.
    if (!table->FileHoldsText() && !table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMemTreeManager::WriteProjectTree() -- Unable to write %s; the project stays marked "
                        u"for writing.",
                        table->GetFilePath());
        return 0;
    }
    ClearProjectDirty(project);
    return 1;
}

trelError trelMemTreeManager::RebuildShortExtensionProjects()
{
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    trelStringSet projects(false, 257);
    trelStringArray order;
    for (const auto& [key, item] : m_items) {
        const trelString ext = trel_FoldCase(trel_GetExtension(item->GetName()));
        if (ext != u"asm" && ext != u"prt" && ext != u"drw")
            continue;
        if (item->GetProject().empty() || projects.Contains(item->GetProject()))
            continue;
        projects.Add(item->GetProject(), 1);
        order.push_back(item->GetProject());
    }
    // A project whose file cannot be written keeps its file (logged); the
    // others are still rebuilt.
    for (const trelString& project : order)
        (void)trel_RebuildProjectTree(project);
    return trelError(0);
}

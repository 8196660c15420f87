// The check of each project's tree file against its treeinfo table, and the
// rebuild of one project's tree file on a scratch memory tree.
#include "tree/trelTree.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStringSet.h"
#include "platform/trelFileSystem.h"
#include "records/trelTreeData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// Makes the scratch tree current for the calling thread and the stored
// project facts of the rebuild valid, and undoes both on every way out.
class trelScratchTreeScope {
public:
    trelScratchTreeScope(trelMemTreeManager* scratch, trelString& project, trelMemTreeItem*& item)
        : m_pPrevious(trelMemTreeManager::SetInstance(scratch)), m_project(project), m_item(item)
    {
    }
    ~trelScratchTreeScope()
    {
        m_project.clear();
        m_item = nullptr;
        trelMemTreeManager::SetInstance(m_pPrevious);
    }
    trelScratchTreeScope(const trelScratchTreeScope&) = delete;
    trelScratchTreeScope& operator=(const trelScratchTreeScope&) = delete;

private:
    trelMemTreeManager* m_pPrevious;
    trelString& m_project;
    trelMemTreeItem*& m_item;
};

} // namespace

int trelTree::CheckAllProjects()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return 1;
    trelStringArray projects;
    om->GetProjects(projects);
    // A project that cannot be rebuilt is logged and left; the others are
    // still checked.
    for (const trelString& project : projects)
        (void)CheckProject(project, true);
    return 1;
}

int trelTree::CheckProject(trelStringView project, bool rebuild)
{
    trelDataManager dataManager;
    std::unique_ptr<trelTreeData> tree(dataManager.GetTreeData(project));
    std::unique_ptr<trelTreeInfoData> treeInfo(dataManager.GetTreeInfoData(project));
    if (!tree || !treeInfo)
        return 1;
    trelStringSet missing(false, 257);
    treeInfo->ResetRowCursor();
    for (trelString name = treeInfo->GetNextDoc(); !name.empty(); name = treeInfo->GetNextDoc())
        missing.Add(name, 1);
    trelStringSet documents(missing);

    bool error = false;
    tree->ResetRowCursor();
    trelString name;
    int depth = 0;
    while (tree->GetNextEntry(name, depth)) {
        if (depth == 0 && !documents.Contains(name)) {
            error = true;
            break;
        }
        missing.Remove(name);
    }
    if (!error && missing.GetCount() == 0)
        return 1;
    if (!rebuild)
        return 0;
    trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::CheckProject() -- Found errors in project: %s. Rebuilding.", project);
    return RebuildProject(project);
}

int trelTree::RebuildProject(trelStringView project)
{
    trelDataManager dataManager;
    std::unique_ptr<trelTreeInfoData> treeInfo(dataManager.GetTreeInfoData(project));
    if (!treeInfo)
        return 1;

    // The scratch tree is current for this thread only: every other thread
    // keeps seeing the process-wide tree.
    trelMemTreeManager scratch;
    scratch.InitExtensionTypeMap();
    trelScratchTreeScope scope(&scratch, m_strProject, m_pProjectItem);
    m_pProjectItem = scratch.AddItem(project, TREL_ITEM_PROJECT, trelStringView());
    if (!m_pProjectItem) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::RebuildProject() -- No project item for: %s", project);
        return 0;
    }
    m_strProject.assign(project);
    m_expanded.clear();
    // The project's folder is read once for the document folders in it;
    // what it held is forgotten on every way out.
    struct Forget {
        std::unordered_set<trelString>& folders;
        ~Forget() { folders.clear(); }
    } forget{m_seenDocFolders};
    m_seenDocFolders.clear();
    const trelString projectFolder = trelFS::GetProjectFolder(project);
    std::vector<trelString> folders;
    if (!projectFolder.empty() && trelFileSystem::ListFoldersAsSpelled(projectFolder, folders) == kWinErrorSuccess) {
        m_seenDocFolders.reserve(folders.size());
        for (const trelString& folder : folders)
            m_seenDocFolders.insert(projectFolder + u'\\' + folder);
    }

    for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
        if (trelMemTreeItem* item = scratch.AddItem(treeInfo->GetCellString(row, 0), TREL_ITEM_FROM_NAME, project))
            item->SetRevision(treeInfo->GetCellString(row, 3));
    }
    treeInfo->ResetRowCursor();
    for (trelString name = treeInfo->GetNextDoc(); !name.empty(); name = treeInfo->GetNextDoc())
        LinkItemReferences(scratch.FindItem(name));
    m_expanded.clear();
    KeepUnreachedDocuments(scratch, *treeInfo);

    if (!scratch.WriteProjectTree(project)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::RebuildProject() -- Unable to write the tree file of project: %s",
                        project);
        return 0;
    }
    return 1;
}

// A drawing or other document that references only documents of other
// projects hangs under an item the project's tree does not reach (and so
// does a document of the project that only such an item references): the
// tree file would not list it at all, and the check would fail at every
// start. Such a document stands at the top of the project instead.
void trelTree::KeepUnreachedDocuments(trelMemTreeManager& scratch, trelTreeInfoData& treeInfo)
{
    std::unordered_set<const trelMemTreeItem*> reached;
    auto reach = [&reached](trelMemTreeItem* from) {
        std::vector<trelMemTreeItem*> stack{from};
        while (!stack.empty()) {
            trelMemTreeItem* current = stack.back();
            stack.pop_back();
            if (!reached.insert(current).second)
                continue;
            for (trelMemTreeItem* child : current->Children())
                stack.push_back(child);
        }
    };
    reach(m_pProjectItem);
    treeInfo.ResetRowCursor();
    for (trelString name = treeInfo.GetNextDoc(); !name.empty(); name = treeInfo.GetNextDoc()) {
        trelMemTreeItem* item = scratch.FindItem(name);
        if (!item || reached.count(item))
            continue;
        if (!trelMemTreeManager::Link(m_pProjectItem, item))
            continue;
        trel_LogMessage(TREL_LOG_DETAIL2,
                        u"trelTree::RebuildProject() -- %s is not reached from project %s; it stands at its top.",
                        item->GetName(), m_strProject);
        reach(item);
    }
}

int trelTree::LinkItemReferences(trelMemTreeItem* item)
{
    if (!item)
        return 0;
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    trelDataManager dataManager;
    std::vector<trelMemTreeItem*> pending{item};
    while (!pending.empty()) {
        trelMemTreeItem* current = pending.back();
        pending.pop_back();
        // Each item is expanded once: shared parts stay linear and a loop
        // among the references ends.
        if (!m_expanded.insert(current).second)
            continue;
        // A document of the project whose folder the rebuild saw needs no
        // second look at it.
        const bool seen = !m_seenDocFolders.empty() && !current->GetProject().empty() &&
                          m_seenDocFolders.count(trelFS::GetDocFolder(current->GetName(), current->GetProject())) != 0;
        std::unique_ptr<trelItemData> references(dataManager.GetItemData(current->GetName(), current->GetRevision(), 1,
                                                                         current->GetProject(), false, nullptr, seen));
        if (!references)
            continue;
        // Sized as its names come: most documents reference a few.
        trelStringSet handled(false, 0);
        std::vector<trelMemTreeItem*> children;
        for (int row = 0; row < references->GetRowCount(); ++row) {
            const trelString name = references->GetCellString(row, 0);
            if (name.empty() || handled.Contains(name) || references->GetCellInt(row, 5) != 1)
                continue;
            trelMemTreeItem* child = tree->FindItem(name);
            if (!child)
                child = tree->AddItem(name, TREL_ITEM_FROM_NAME, trelStringView());
            if (!child) {
                handled.Add(name, 1);
                continue;
            }
            // A drawing or other document hangs under what it references;
            // anything else has what it references hang under it.
            trelMemTreeItem* parent = current->IsDrawingOrOther() ? child : current;
            trelMemTreeItem* below = current->IsDrawingOrOther() ? current : child;
            // A link that would close a loop is refused: the item then stays
            // where it is.
            if (trelMemTreeManager::Link(parent, below) || parent->HasChild(below->GetName())) {
                if (m_pProjectItem && below != m_pProjectItem)
                    trelMemTreeManager::Unlink(m_pProjectItem, below);
            }
            children.push_back(child);
            handled.Add(name, 1);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
    return 1;
}

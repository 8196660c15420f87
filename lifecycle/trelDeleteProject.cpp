/*
 * Deletes a project under the server write lock. Run checks rights and existence, then gathers the
 * project's documents from its tree-information rows and the pool, and marks them deleted in a
 * trelDeleteNeighbours. It then builds one transaction: the folder move to the vault's obsolete
 * folder, the neighbours' edits and orphan moves, and the sub-projects' cleared parents. Only
 * after Perform succeeds does it update the memory tree, data cache, project list, pool, queues,
 * notification and index. Run throws every failure, and Execute returns it, so nothing is
 * performed after an error.
 */
#include "lifecycle/trelDeleteProject.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelDeleteNeighbours.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// Adds one file-data action per table in the change set, in the set's cursor order.
void AddTableActions(trelTransaction& transaction, trelChangedFileData& changed)
{
    changed.ResetFileCursor();
    while (trelFileData* table = changed.GetNextFileData())
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

// Case-insensitive linear check; the first spelling added is kept.
void AddUnique(trelStringArray& names, trelStringView name)
{
    for (const trelString& held : names)
        if (trel_EqualsNoCase(held, name))
            return;
    names.push_back(trelString(name));
}

} // namespace

trelDeleteProject::trelDeleteProject() : m_pOm(trel_GetObjectManager()) {}

trelDeleteProject::~trelDeleteProject() = default;

trelError trelDeleteProject::Execute(trelStringView project, trelStringView user)
{
    // Any trelError thrown in Run becomes the result, and the unperformed transaction and loaded
    // tables are simply discarded.
    try {
        return Run(project, user);
    } catch (const trelError& error) {
        return error;
    }
}

trelStringArray trelDeleteProject::SubProjects(trelStringView project)
{
    trelStringArray children;
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    {
        ReadWriteLockInstance treeLock(tree->GetLock());
        // Without a read lock the memory tree is skipped, and the attributes search below still
        // finds the sub-projects.
        if (treeLock.AcquireRead()) {
            // A vault whose memory tree lacks the project still has its
            // sub-projects found below, from their attributes.
            if (trelMemTreeItem* item = tree->FindItem(project))
                for (trelMemTreeItem* child : item->Children())
                    if (child && child->IsProject() && !trel_EqualsNoCase(child->GetName(), project))
                        AddUnique(children, child->GetName());
        }
    }
    trelStringArray projects;
    m_pOm->GetProjects(projects);
    trelDataManager dm;
    for (const trelString& other : projects) {
        if (trel_EqualsNoCase(other, project))
            continue;
        std::unique_ptr<trelProjectAttributesData> attributes(dm.GetProjectAttributesData(other));
        if (attributes && trel_EqualsNoCase(attributes->GetParent(), project))
            AddUnique(children, other);
    }
    return children;
}

trelError trelDeleteProject::Run(trelStringView projectArg, trelStringView user)
{
    if (!m_pOm)
        throw trelError(TREL_ERR_GENERAL);
    trelObjectManager& om = *m_pOm;
    // serverLock lives until Run returns, so the commit and every memory update after it happen
    // under the write lock.
    ReadWriteLockInstance serverLock(om.GetServerLock());
    if (!serverLock.AcquireWrite())
        throw trelError(TREL_ERR_LOCKED);
    trelDataManager dm;
    // The administrator check comes before the existence check, so a non-administrator gets 1005
    // even for a name that is not a project.
    if (!dm.IsProjectAdmin(projectArg, user))
        throw trelError(TREL_ERR_NOT_ADMINISTRATOR);
    if (projectArg.empty() || !om.ProjectExists(projectArg))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    // The name as the project list spells it.
    trelString project(projectArg);
    {
        trelStringArray projects;
        om.GetProjects(projects);
        // If "alpha" is asked for and the list holds "Alpha", project becomes "Alpha" for paths,
        // logs and the notification. If several names match, the last one wins.
        for (const trelString& name : projects)
            if (trel_EqualsNoCase(name, projectArg))
                project = name;
    }

    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::DeleteProject() -- Could not get treeinfo for project %s.",
                        project);
        throw trelError(TREL_ERR_FILE_OPERATION);
    }

    // The project's documents: its tree-information rows, and whatever else
    // the pool files under it (nothing of it may be written below the
    // folder once the folder has moved).
    trelDeleteNeighbours neighbours(om);
    trelStringArray documents;
    {
        std::set<trelString> met; // folded
        auto add = [&](const trelString& name) {
            if (!name.empty() && met.insert(trel_FoldCase(name)).second)
                documents.push_back(name);
        };
        // Column 0 of each tree-information row is taken as a document name. add drops empty names
        // and repeats that differ only in case.
        for (int row = 0; row < treeInfo->GetRowCount(); ++row)
            add(treeInfo->GetCellString(row, 0));
        trelStringArray names, revisions;
        om.dpGetDocuments(project, names, revisions);
        for (const trelString& name : names)
            add(name);
    }
    // Every document is marked before any walk. Documents of the project that reference each other
    // are therefore left unedited, and their records are not saved either.
    for (const trelString& name : documents)
        neighbours.AddDeleted(name);

    trelTransaction transaction;
    const trelString folder = trelFS::GetProjectFolder(project);
    const trelString target =
        folder.empty() ? trelString()
                       : neighbours.PlanObsoletePath(transaction, trelFS::GetVaultObsoletePath(u"", false), project);
    if (target.empty())
        throw trelError(TREL_ERR_FILE_OPERATION);
    // The move is planned before any table action, and its target is unique among the dated names
    // in the vault's obsolete folder.
    transaction.AddAction(std::make_unique<trelActionMoveFile>(folder, target));

    // Every referenced document first, so that the users see every orphan.
    for (const trelString& name : documents)
        neighbours.UnlinkReferenced(name);
    for (const trelString& name : documents)
        neighbours.MarkUsers(name);

    neighbours.RetireOrphans(transaction);

    trelChangedFileData changed(false);
    trelStringArray saved;
    // Passing the project keeps its records from being written below a folder that the transaction
    // moves away.
    neighbours.SaveNeighbours(changed, project, saved);
    AddTableActions(transaction, changed);

    // The sub-projects become top-level projects.
    std::vector<std::unique_ptr<trelProjectAttributesData>> attributes;
    const trelStringArray children = SubProjects(project);
    for (const trelString& child : children) {
        std::unique_ptr<trelProjectAttributesData> table(dm.GetProjectAttributesData(child));
        // A child whose attributes cannot be had, or whose parent cannot be cleared, keeps its
        // parent without failing the deletion.
        if (!table || !table->SetParent(u""))
            continue;
        transaction.AddAction(std::make_unique<trelActionFileData>(table.get(), u"", u""));
        // The table is kept in attributes, so the table the action was given stays alive through
        // Perform.
        attributes.push_back(std::move(table));
    }

    if (!transaction.Perform(true, true))
        throw transaction.MakeError();

    // After the commit.
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    (void)tree->RemoveProject(project); // gone already when the tree never had it
    // The children's cache entries are dropped too, since their attributes changed on disk.
    trelDataCacheManager* cache = om.GetDataCacheManager();
    cache->RemoveProject(project);
    for (const trelString& child : children)
        cache->RemoveProject(child);
    for (const trelString& name : saved) {
        // Each saved neighbour's cache entry is dropped under its own project.
        trelString savedProject;
        om.dpGetProject(name, savedProject);
        cache->RemoveDocument(name, savedProject);
    }
    (void)om.InitProjects(); // a failure is logged; the list is rebuilt all the same
    (void)om.dpRemoveProject(project);
    {
        std::set<trelString> folded;
        for (const trelString& name : documents)
            folded.insert(trel_FoldCase(name));
        // Removes rows from the project's documents and rows waiting for them, in one pass over
        // each queue.
        trelDeleteNeighbours::RemoveQueueRows(om, folded, true);
    }
    // Runs after the pool and queue updates, and clears only the orphans that actually moved.
    neighbours.ForgetOrphans();
    (void)om.MarkVaultChanged();
    (void)trelXMLNotification().NotifyDeleteProject(project, user); // best effort
    trel_LogMessage(TREL_LOG_DETAIL2, u"Deleted Project: %s", project);
    // The project's documents leave the index under this project; the orphans already left it
    // under their own projects in ForgetOrphans.
    if (trelDebugIndexer* indexer = om.GetIndexer())
        for (const trelString& name : documents)
            (void)indexer->RemoveDoc(name, u"", project, true); // the index catches up at its rebuild
    return trelError(TREL_ERR_SUCCESS);
}

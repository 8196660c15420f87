// The object manager's side of the memory tree: the start-up load, the
// client's top-level tree and the item facts that other operations read.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelFileSystem.h"
#include "records/trelTreeData.h"
#include "records/trelTreeInfoData.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeItem.h"

#include <memory>

namespace {

// Whether two looks at a path found the same file, not written since: a
// rewrite replaces the file by a new one (another inode, made while the old
// one was still there) and sets its times.
bool SameFile(const trelFileInfo& a, const trelFileInfo& b)
{
    return a.fileId == b.fileId && a.size == b.size && a.modifiedTimeNs == b.modifiedTimeNs &&
           a.changeTimeNs == b.changeTimeNs;
}

} // namespace

bool trelObjectManager::InitMemTree()
{
    trelStringArray projects;
    GetProjects(projects);
    std::unique_ptr<trelFileData> projectTable(GetServerObject(u"projects.trel"));

    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    // Requests may read the tree while it is reloaded: the write lock is
    // held from the reset to the last project.
    ReadWriteLockInstance lock(tree->GetLock());
    if (!lock.AcquireWrite())
        return false;
    // A project whose tree file fails to link is rebuilt; the tree is then
    // loaded once more so that it holds what the files now say, not the
    // rows of the file the rebuild replaced.
    bool rebuilt = false;
    for (int pass = 0; pass < 2; ++pass) {
        tree->Reset();
        tree->InitExtensionTypeMap();
        // Without "projects.trel" the tree holds its root alone.
        (void)tree->LoadProjects(projectTable.get());

        trelDataManager dataManager;
        for (const trelString& project : projects) {
            std::unique_ptr<trelTreeInfoData> treeInfo(dataManager.GetTreeInfoData(project));
            // A project without a treeinfo table has no documents yet.
            (void)tree->LoadProjectDocuments(project, treeInfo.get());
        }
        for (const trelString& project : projects) {
            std::unique_ptr<trelTreeData> treeTable(dataManager.GetTreeData(project));
            if (tree->LoadProjectTree(project, treeTable.get()).GetCode() == 401 && pass == 0) {
                // A file that cannot be rebuilt is logged; the next pass
                // loads what it holds. A rebuild that left the file as it
                // was (the same rows) needs no second pass for it.
                const trelString path = trelDataManager::GetProjectTablePath(project, u"tree.trel");
                trelFileInfo before;
                const bool had = trelFileSystem::GetInfo(path, before) == kWinErrorSuccess;
                (void)trel_RebuildProjectTree(project);
                trelFileInfo after;
                const bool has = trelFileSystem::GetInfo(path, after) == kWinErrorSuccess;
                if (had != has || (had && !SameFile(before, after)))
                    rebuilt = true;
            }
        }
        if (!rebuilt)
            break;
    }
    return true;
}

trelTreeItem* trelObjectManager::GetTopLevelTree(trelStringView user, trelStringSet* excludedProjects,
                                                 const trelStringArray& propertyNames)
{
    int error = 0;
    return trelMemTreeManager::GetInstance()->BuildTree(user, TREL_TREE_TOPLEVEL, error, trelStringView(),
                                                        excludedProjects, propertyNames, 0);
}

int trelObjectManager::GetLibraryDocFlag(trelStringView document, int defaultValue)
{
    return trelMemTreeManager::GetInstance()->GetLibraryValue(document, defaultValue);
}

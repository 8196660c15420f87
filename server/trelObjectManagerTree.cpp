// The object manager's side of the memory tree: the start-up load, the
// client's top-level tree and the item facts that other operations read.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "records/trelTreeData.h"
#include "records/trelTreeInfoData.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeItem.h"

#include <memory>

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
                // loads what it holds.
                (void)trel_RebuildProjectTree(project);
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

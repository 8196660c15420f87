/*
 * Decides whether a project target passes for the filter's user, first from the project's own
 * access and then from the memory tree's sub-projects.
 */
#include "tree/trelHiddenNoAccessProjectFilter.h"

#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

bool trelHiddenNoAccessProjectFilter::Accept(trelFilterTargetInterface& target)
{
    auto* project = dynamic_cast<trelFilterTargetProject*>(&target);
    if (!project)
        return true;
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the access is taken as 3, so only the memory tree can let the
    // project pass.
    const int access = om ? om->GetProjectAccessPermissions(project->GetProject(), m_strUser) : 3;
    if (access != 3 && access != 0)
        return true;
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    ReadWriteLockInstance lock(tree->GetLock());
    if (!lock.AcquireRead())
        return false;
    trelMemTreeItem* item = tree->FindItem(project->GetProject());
    return item && item->IsProject() && item->HasAccessibleSubProject(m_strUser);
}

// Deleting every project of the vault (administrators only): the projects
// folder is emptied in one step and the vault loaded again.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelRefQueueManager.h"
#include "datamgr/trelServerLockHold.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelRefQueueEntry.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

int trelDataManager::DeleteAllProjects()
{
    const trelString root = trel_GetVaultRoot();
    if (root.empty())
        return TREL_ERR_FILE_OPERATION;
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_FILE_OPERATION);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();

    // The folder is first moved aside within the vault (one rename), then
    // made again empty, and only then is the old tree deleted: a failure
    // before the new folder stands leaves every project where it was.
    const trelString projects = trel_Format(u"%sprojects", root);
    const trelString temp = GetTempFolder();
    if (!trelFileSystem::IsDirectory(temp)) {
        const trelWinError e = trelFileSystem::CreateDirectory(temp);
        if (e != kWinErrorSuccess) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::DeleteAllProjects() -- MoveFileEx() failed: %s (%d)",
                            trel_GetErrorText(e), static_cast<int>(e));
            return TREL_ERR_FILE_OPERATION;
        }
    }
    const trelString aside = trel_Format(u"%s\\%s", temp, GetUniqueDatedName(temp, u"projects"));
    bool moved = false;
    if (trelFileSystem::Exists(projects)) {
        const trelWinError e = trelFileSystem::Move(projects, aside);
        if (e != kWinErrorSuccess) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::DeleteAllProjects() -- MoveFileEx() failed: %s (%d)",
                            trel_GetErrorText(e), static_cast<int>(e));
            return TREL_ERR_FILE_OPERATION;
        }
        moved = true;
    }
    if (const trelWinError e = trelFileSystem::CreateDirectory(projects); e != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::DeleteAllProjects() -- CreateDirectory(%s) failed: %s (%d)",
                        projects, trel_GetErrorText(e), static_cast<int>(e));
        // Without a projects folder the vault cannot go on: the projects go
        // back where they were.
        if (moved) {
            const trelWinError back = trelFileSystem::Move(aside, projects);
            if (back != kWinErrorSuccess)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelDataManager::DeleteAllProjects() -- Unable to move %s back to %s: %s (%d)", aside,
                                projects, trel_GetErrorText(back), static_cast<int>(back));
        }
        return TREL_ERR_FILE_OPERATION;
    }
    if (moved) {
        const trelWinError e = trelFileSystem::DeleteTree(aside);
        if (e != kWinErrorSuccess)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::DeleteAllProjects() -- Unable to delete the old projects folder %s: %s "
                            u"(%d)",
                            aside, trel_GetErrorText(e), static_cast<int>(e));
    }

    // An empty entry matches every entry.
    om->GetReferencesQueue()->RemoveMatching(trelRefQueueEntry(), false);
    om->GetExtWhereUsedQueue()->RemoveMatching(trelRefQueueEntry(), false);
    if (const int dropped = om->RemoveAllWorkUnits(); dropped >= 0) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::DeleteAllProjects() -- Pending work units deleted: %d",
                        dropped);
    }
    // Cached tables and the tree's items of the deleted projects go before
    // the load, which fills both again (and may make the library projects).
    om->GetDataCacheManager()->Clear();
    {
        trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
        ReadWriteLockInstance treeLock(tree->GetLock());
        if (treeLock.AcquireWrite(TREL_INFINITE))
            tree->Reset();
    }
    // The load reports its stages as a start-up does, which marks the server
    // as starting; the server is as it was before once the load is done.
    int running = 0, reserved = 0, range = 0, position = 0, stage = 0;
    om->GetStartupStatus(&running, &reserved, &range, &position, &stage);
    om->Init(true);
    om->SetStartupStatus(running != 0, reserved, range, position, stage);
    return 0;
}

// The periodic flush thread.
#include "network/trelFileDataUpdateManager.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelRegistryAccess.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <chrono>

trelFileDataUpdateManager::trelFileDataUpdateManager(trelEvent* shutdownEvent)
    : m_pShutdownEvent(shutdownEvent), m_nInterval(trel_GetServerRegDWORD(u"File Data Update Timeout", 300000))
{
}

trelFileDataUpdateManager::~trelFileDataUpdateManager() = default;

void trelFileDataUpdateManager::Join()
{
    GetHandle().WaitForExit(std::chrono::hours(24));
}

bool trelFileDataUpdateManager::InitInstance()
{
    for (;;) {
        if (!m_pShutdownEvent || m_pShutdownEvent->Wait(m_nInterval)) {
            Flush();
            return false;
        }
        Flush();
    }
}

void trelFileDataUpdateManager::Flush()
{
    if (trelMemTreeManager* tree = trelMemTreeManager::GetInstance()) {
        tree->FlushDirtyProjects();
        trelObjectManager* om = trel_GetObjectManager();
        trelGlobalSettings settings;
        if (om && om->GetGlobalSettings(settings) && settings.UpdateProjectsDataFiles == 1) {
            settings.UpdateProjectsDataFiles = 0;
            trelDataManager dataManager;
            dataManager.SetGlobalSettings(settings);
        }
    }
    if (trelObjectManager* om = trel_GetObjectManager()) {
        // A queue whose write failed keeps its change for the next flush.
        (void)om->GetReferencesQueue()->Flush();
        (void)om->GetExtWhereUsedQueue()->Flush();
    }
    m_nFlushes.fetch_add(1);
}

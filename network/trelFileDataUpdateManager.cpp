// The periodic flush thread.
#include "network/trelFileDataUpdateManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelRegistryAccess.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

trelFileDataUpdateManager::trelFileDataUpdateManager(trelEvent* shutdownEvent)
    : m_pShutdownEvent(shutdownEvent), m_nInterval(trel_GetServerRegDWORD(u"File Data Update Timeout", 300000))
{
}

trelFileDataUpdateManager::~trelFileDataUpdateManager()
{
    Join();
}

bool trelFileDataUpdateManager::CreateThread()
{
    if (m_thread.joinable())
        return false;
    try {
        m_thread = std::thread([this] { InitInstance(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void trelFileDataUpdateManager::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

int trelFileDataUpdateManager::InitInstance()
{
    for (;;) {
        if (!m_pShutdownEvent || m_pShutdownEvent->Wait(m_nInterval)) {
            Flush();
            return 0;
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
    // The two pending-reference queues are written here once the object
    // manager holds them.
    m_nFlushes.fetch_add(1);
}

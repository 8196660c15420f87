// The periodic flush thread.
#include "network/trelFileDataUpdateManager.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "network/trelDataPortWorker.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <chrono>
#include <ctime>

// The interval is in milliseconds, 300000 unless the server setting is present. The staging clock
// starts here, so this thread's first clean-up comes one kStagingFileLifetime after construction.
trelFileDataUpdateManager::trelFileDataUpdateManager(trelEvent* shutdownEvent)
    : m_pShutdownEvent(shutdownEvent), m_nInterval(trel_GetServerRegDWORD(u"File Data Update Timeout", 300000)),
      m_nLastStagingCleanup(static_cast<int64_t>(std::time(nullptr)))
{
}

trelFileDataUpdateManager::~trelFileDataUpdateManager() = default;

void trelFileDataUpdateManager::Join()
{
    GetHandle().WaitForExit();
}

bool trelFileDataUpdateManager::InitInstance()
{
    for (;;) {
        // A set event, or no event at all, ends the loop after one last flush. A wait that times
        // out flushes and waits again.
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
        // A tree file not written (or the lock not had) stays dirty for the
        // next interval.
        (void)tree->FlushDirtyProjects();
        trelObjectManager* om = trel_GetObjectManager();
        trelGlobalSettings settings;
        // The setting is cleared only when it is 1. If writing the cleared settings fails, it
        // stays 1 and the next flush tries again.
        if (om && om->GetGlobalSettings(settings) && settings.UpdateProjectsDataFiles == 1) {
            settings.UpdateProjectsDataFiles = 0;
            trelDataManager dataManager;
            if (!dataManager.SetGlobalSettings(settings).ok())
                trel_LogMessage(TREL_LOG_ERRORA, u"trelFileDataUpdateManager::Flush() -- the global settings could not "
                                                 u"be written; UpdateProjectsDataFiles stays set.");
        }
    }
    if (trelObjectManager* om = trel_GetObjectManager()) {
        // A queue whose write failed keeps its change for the next flush.
        (void)om->GetReferencesQueue()->Flush();
        (void)om->GetExtWhereUsedQueue()->Flush();
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The time is recorded before the removal, so clean-up runs at most once per
    // kStagingFileLifetime seconds, whatever it removes.
    if (now - m_nLastStagingCleanup >= trelDataPortWorker::kStagingFileLifetime) {
        m_nLastStagingCleanup = now;
        trelDataPortWorker::RemoveStaleStagingFiles(now);
    }
    // Counts every flush for GetFlushCount, including the last one at shutdown.
    m_nFlushes.fetch_add(1);
}

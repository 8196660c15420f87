// The periodic flush thread.
#include "network/trelFileDataUpdateManager.h"

#include "foundation/trelRegistryAccess.h"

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
    // The memory tree (dirty project trees, then UPDATE_PROJECTS_DATA_FILES)
    // and the two pending-reference queues are flushed here once the object
    // manager holds them; until then there is nothing in memory to write.
    m_nFlushes.fetch_add(1);
}

// The listeners' shared frame.
#include "network/trelPortListener.h"

#include "network/trelListenSocket.h"
#include "server/trelObjectManager.h"

trelPortListener::trelPortListener(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    if (!m_pShutdownEvent)
        if (trelObjectManager* om = trel_GetObjectManager())
            m_pShutdownEvent = &om->m_shutdownEvent;
}

trelPortListener::~trelPortListener()
{
    if (m_bStarted && !IsCurrentThread())
        Join();
}

bool trelPortListener::Start()
{
    m_bStarted = CreateThread(false);
    return m_bStarted;
}

int trelPortListener::ExitInstance()
{
    ReportListening(0);
    return 0;
}

uint16_t trelPortListener::WaitUntilListening()
{
    m_listening.Wait();
    return m_nBoundPort.load();
}

void trelPortListener::ReportListening(uint16_t port)
{
    if (m_listening.IsSet())
        return;
    m_nBoundPort.store(port);
    m_listening.Set();
}

void trelPortListener::Join()
{
    if (m_bStarted)
        GetHandle().WaitForExit(std::chrono::hours(24));
}

void trelPortListener::WakePort() const
{
    uint16_t port = m_nBoundPort.load();
    if (port != 0)
        trel_WakePort(port);
}

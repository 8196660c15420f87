// The request port's listener.
#include "network/trelRequestPortManager.h"

#include "foundation/trelLog.h"
#include "network/trelListenSocket.h"
#include "network/trelSocketIo.h"

#include <cerrno>
#include <sys/socket.h>

trelRequestPortManager::~trelRequestPortManager()
{
    Join();
}

trelRequestPortWorker* trelRequestPortManager::GetOpenThread()
{
    trelRequestPortWorker* worker = m_pPool ? m_pPool->GetOpenThread() : nullptr;
    if (m_pPool)
        m_nPoolSize.store(m_pPool->GetCount());
    return worker;
}

bool trelRequestPortManager::InitInstance()
{
    uint16_t bound = 0;
    trelListenResult opened = trel_OpenListenSocket(static_cast<uint16_t>(m_nPort), m_listener, bound);
    switch (opened.failedStep) {
    case trelListenResult::kNone: break;
    case trelListenResult::kSocket:
        trel_LogMessage(TREL_LOG_ERRORX, u"trelRequestPortManager::InitInstance() -- socket() failed on port: %d with error %d\n",
                        m_nPort, opened.error);
        return false;
    case trelListenResult::kBind:
        trel_LogMessage(TREL_LOG_ERRORX, u"trelRequestPortManager::InitInstance() -- bind() failed on port: %d with error %d\n",
                        m_nPort, opened.error);
        return false;
    case trelListenResult::kListen:
        trel_LogMessage(TREL_LOG_ERRORX, u"trelRequestPortManager::InitInstance() -- listen() on port: %d failed with error %d\n",
                        m_nPort, opened.error);
        return false;
    }
    m_pPool = std::make_unique<trelWorkerPool<trelRequestPortWorker>>(
        m_pShutdownEvent, u"trelRequestPortManager::GetOpenThread() -- Created new request port thread %d.",
        u"trelRequestPortManager::GetOpenThread() -- Waiting for free request port thread, as server is already using "
        u"the maximum %d request port threads.");
    m_pPool->Start(m_nWorkerCount);
    m_nPoolSize.store(m_pPool->GetCount());
    ReportListening(bound);

    const char16_t* where = u"start";
    try {
        for (;;) {
            where = u"accept";
            trelSocketHandle s = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            where = u"wait";
            if (ShutdownSignalled()) {
                if (s != TREL_INVALID_SOCKET)
                    trel_CloseServerSocket(s); // the wake-up connection
                break;
            }
            if (s == TREL_INVALID_SOCKET)
                continue;
            where = u"getopenthread";
            trelRequestPortWorker* worker = GetOpenThread();
            where = u"setrequestsocket";
            if (!worker || !worker->TryAssign(s)) {
                trel_LogMessage(TREL_LOG_ERRORX,
                                u"trelRequestPortManager::InitInstance() -- Unable to set request socket on request thread.");
                trel_CloseServerSocket(s);
                continue;
            }
            where = u"setevent";
            worker->Wake();
        }
    } catch (...) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelRequestPortManager::InitInstance - Exception: GetLastError = %d, where = %s",
                        errno, where);
    }
    m_listener.Close();
    m_pPool.reset(); // joins the workers, which end on the shutdown event
    return false;
}

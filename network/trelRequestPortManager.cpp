// The request port's listener.
#include "network/trelRequestPortManager.h"

#include "foundation/trelCrashHandler.h"
#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "network/trelListenSocket.h"
#include "network/trelLoginThrottle.h"
#include "network/trelSocketIo.h"
#include "platform/trelHeapReturn.h"

#include <cerrno>

trelRequestPortManager::~trelRequestPortManager()
{
    // Join waits for the listener thread before the members are destroyed, so nothing that thread
    // still uses goes away under it.
    Join();
}

void trelRequestPortManager::SetWorkerIdleTime(std::chrono::milliseconds idle)
{
    m_idleTime = idle;
    // The tick runs at a quarter of the idle time, so a worker idle past its limit ends at most a
    // quarter later; for example, 60 s idle gives a 15 s tick. The idle time reaches the pool when
    // InitInstance builds it.
    SetTick(idle / 4);
}

trelRequestPortWorker* trelRequestPortManager::GetOpenThread()
{
    // Null before InitInstance builds the pool and after the pool is reset; the size is stored
    // afterwards because asking for a worker may create one.
    trelRequestPortWorker* worker = m_pPool ? m_pPool->GetOpenThread() : nullptr;
    if (m_pPool)
        m_nPoolSize.store(m_pPool->GetCount());
    return worker;
}

void trelRequestPortManager::OnTick(std::chrono::steady_clock::time_point now)
{
    // The workers install the crash handler once each; what its overflow
    // report uses is kept current here.
    trel_RefreshCrashReportTargets();
    if (m_pPool) {
        // Workers idle past the idle time end here, and the stored size follows, so m_nPoolSize
        // shows the smaller pool.
        m_pPool->RetireIdle(now);
        m_nPoolSize.store(m_pPool->GetCount());
    }
}

void trelRequestPortManager::HandOver(trelSocketHandle s, const char16_t*& where)
{
    // The peer's address comes from the accept result, or from the socket itself when the accept
    // gave no address family.
    const trelString peer = AcceptedPeer().ss_family == AF_UNSPEC ? trelLoginThrottle::PeerAddress(s)
                                                                  : trelLoginThrottle::AddressText(AcceptedPeer());
    // Each connection takes one slot against the per-peer cap; a held slot moves into the worker
    // along with the socket.
    trelPeerConnections::Slot slot = m_pPeers->TryTake(m_pPeers, peer);
    if (!slot.IsHeld()) {
        // A peer already at its cap is refused before any worker is taken; the repeated log line
        // is keyed by the peer.
        trel_LogRepeated(TREL_LOG_ERRORX, peer,
                         u"trelRequestPortManager -- %s already holds %u request connections; connection closed.", peer,
                         m_pPeers->GetCap());
        trel_CloseServerSocket(s);
        return;
    }
    trelRequestPortWorker* worker = nullptr;
    try {
        where = u"getopenthread";
        worker = GetOpenThread();
    } catch (...) {
        // The socket is closed before rethrowing, so failing to get a worker leaves no accepted
        // connection open; the accept loop's handler logs the step held in where.
        trel_CloseServerSocket(s);
        throw;
    }
    where = u"setrequestsocket";
    // This is decided on the first accepted socket only: whether accepted sockets already carry
    // the preparation set on the listener. The answer is passed to every TryAssign.
    if (m_inherited == Inherited::kUnknown)
        m_inherited = trel_AcceptedSocketIsPrepared(s, TREL_RECEIVE_TIMEOUT_MS) ? Inherited::kYes : Inherited::kNo;
    if (!worker || !worker->TryAssign(s, AcceptedPeer(), m_inherited == Inherited::kYes, std::move(slot))) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestPortManager::InitInstance() -- Unable to set request socket on request thread.");
        trel_CloseServerSocket(s);
        return;
    }
    where = u"setevent";
    // The socket is assigned before the worker is woken, so the worker finds it on waking.
    worker->Wake();
}

bool trelRequestPortManager::InitInstance()
{
    uint16_t bound = 0;
    trelListenResult opened = OpenListening(static_cast<uint16_t>(m_nPort), bound);
    switch (opened.failedStep) {
    case trelListenResult::kNone:
        break;
    case trelListenResult::kSocket:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestPortManager::InitInstance() -- socket() failed on port: %d with error %d\n",
                        m_nPort, opened.error);
        return false;
    case trelListenResult::kBind:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestPortManager::InitInstance() -- bind() failed on port: %d with error %d\n", m_nPort,
                        opened.error);
        return false;
    case trelListenResult::kListen:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestPortManager::InitInstance() -- listen() on port: %d failed with error %d\n",
                        m_nPort, opened.error);
        return false;
    }
    // kUnknown only when the listener was prepared; the first accepted socket then settles whether
    // that preparation carried over.
    m_inherited =
        trel_PrepareListenSocket(m_listener.Get(), TREL_RECEIVE_TIMEOUT_MS) ? Inherited::kUnknown : Inherited::kNo;
    m_pPool = std::make_unique<trelWorkerPool<trelRequestPortWorker>>(
        m_pShutdownEvent, u"trelRequestPortManager::GetOpenThread() -- Created new request port thread %d.",
        u"trelRequestPortManager::GetOpenThread() -- Waiting for free request port thread, as server is already using "
        u"the maximum %d request port threads.",
        u"trelRequestPortManager -- Ended %d idle request port threads; %d left.");
    m_pPool->SetIdleTime(m_idleTime);
    m_pPool->SetLogSource(trel_Format(u"port %d", bound));
    // The per-peer cap is read from its setting, with a default, and is given the pool's maximum
    // worker count.
    m_pPeers = trelPeerConnections::Make(trelPeerConnections::CapSetting(
        TREL_REQUEST_PEER_CAP_VALUE, TREL_POOL_PEER_CAP_DEFAULT, trelWorkerPool<trelRequestPortWorker>::kMaxWorkers));
    // The workers' arenas give back their free tops (trelHeapReturn.h).
    trel_LimitKeptHeap();
    // Workers start after the peer table exists, because HandOver uses that table for every
    // connection.
    m_pPool->Start(m_nWorkerCount);
    m_nPoolSize.store(m_pPool->GetCount());
    ReportListening(bound);

    const char16_t* where = u"start";
    try {
        // Runs until the accept loop ends; an escaping exception is logged with errno and the last
        // step named in where, such as getopenthread.
        AcceptLoop(where, u"trelRequestPortManager::InitInstance() -- accept() failed on port: %d with error %d");
    } catch (...) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestPortManager::InitInstance - Exception: GetLastError = %d, where = %s", errno,
                        where);
    }
    // The listener is closed first so no new connection arrives while the pool is reset.
    m_listener.Close();
    m_pPool.reset(); // ends the workers, each after the request it serves
    m_nPoolSize.store(0);
    // Returns false both when the loop ends normally and after a logged exception.
    return false;
}

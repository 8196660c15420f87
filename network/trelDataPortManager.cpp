// The data port's listener.
#include "network/trelDataPortManager.h"

#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "network/trelListenSocket.h"
#include "network/trelLoginThrottle.h"
#include "network/trelSocketIo.h"

#include <ctime>

#include <sys/socket.h>
#include <sys/time.h>

trelDataPortManager::~trelDataPortManager()
{
    // Waits for the listener thread before the pool and peer table it uses are destroyed with the
    // members.
    Join();
}

void trelDataPortManager::SetWorkerIdleTime(std::chrono::milliseconds idle)
{
    m_idleTime = idle;
    // The tick is a quarter of the idle time. For example, a 60 s idle time gives a 15 s tick, so
    // an idle worker ends between 60 and 75 s after it was last needed.
    SetTick(idle / 4);
}

void trelDataPortManager::OnTick(std::chrono::steady_clock::time_point now)
{
    // The pool exists only between InitInstance building it and resetting it; ticks outside that
    // window do nothing.
    if (m_pPool) {
        m_pPool->RetireIdle(now);
        // The count is copied into an atomic so GetWorkerCount can be read from any thread without
        // touching the pool.
        m_nPoolSize.store(m_pPool->GetCount());
    }
}

void trelDataPortManager::HandOver(trelSocketHandle s, const char16_t*&)
{
    // Takes the address recorded by accept when there is one, and otherwise asks the socket for
    // its peer.
    const trelString peer = AcceptedPeer().ss_family == AF_UNSPEC ? trelLoginThrottle::PeerAddress(s)
                                                                  : trelLoginThrottle::AddressText(AcceptedPeer());
    // The slot counts this connection against the address's cap. It moves into the worker and is
    // given back when the connection closes.
    trelPeerConnections::Slot slot = m_pPeers->TryTake(m_pPeers, peer);
    // Over the cap the connection is closed unanswered. The log line is keyed by the address, so a
    // crowding peer is reported once a minute and not once per connection.
    if (!slot.IsHeld()) {
        trel_LogRepeated(TREL_LOG_ERRORX, peer,
                         u"trelDataPortManager -- %s already holds %u data connections; connection closed.", peer,
                         m_pPeers->GetCap());
        trel_CloseServerSocket(s);
        return;
    }
    trelDataPortWorker* worker = nullptr;
    // If taking a worker throws, the socket is closed first so it does not leak, and the exception
    // continues to the caller.
    try {
        worker = GetOpenThread();
    } catch (...) {
        trel_CloseServerSocket(s);
        throw;
    }
    // With no pool, or no worker to be had, the connection is closed.
    if (!worker) {
        trel_CloseServerSocket(s);
        return;
    }
    // The limits are copied into the worker for each connection; the slot moves with the socket.
    worker->Assign(s, m_limits, std::move(slot));
}

trelDataPortWorker* trelDataPortManager::GetOpenThread()
{
    trelDataPortWorker* worker = m_pPool ? m_pPool->GetOpenThread() : nullptr;
    // Getting a worker may have grown the pool, so the published count is refreshed.
    if (m_pPool)
        m_nPoolSize.store(m_pPool->GetCount());
    return worker;
}

bool trelDataPortManager::InitInstance()
{
    // Uploads that nothing took on within a day go before the first
    // connection is taken (the periodic flush repeats this once a day).
    trelDataPortWorker::RemoveStaleStagingFiles(static_cast<int64_t>(std::time(nullptr)));

    // Only the low 16 bits of the setting form the port.
    uint16_t port = static_cast<uint16_t>(m_nPort & 0xFFFF);
    uint16_t bound = 0;
    // bound receives the port actually bound. That value, which may differ from port, is what the
    // log source and ReportListening use.
    trelListenResult opened = OpenListening(port, bound);
    switch (opened.failedStep) {
    case trelListenResult::kNone:
        break;
    case trelListenResult::kSocket:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelDataPortManager::InitInstance() -- socket() on port: %d failed with error%d\n", port,
                        opened.error);
        return false;
    case trelListenResult::kBind:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelDataPortManager::InitInstance() -- bind() on port: %d failed with error %d\n", port,
                        opened.error);
        return false;
    case trelListenResult::kListen:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelDataPortManager::InitInstance() -- listen() on port %d failed with error %d\n", port,
                        opened.error);
        return false;
    }
    // Failures of these options are logged but do not stop the listener; accepted connections take
    // their buffers and time-outs from this socket.
    int size = 65536;
    if (::setsockopt(m_listener.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt() on SO_RCVBUF returned SOCKET_ERROR");
    if (::setsockopt(m_listener.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt() on SO_SNDBUF returned SOCKET_ERROR");
    if (!trel_SocketSetSendTimeout(m_listener.Get(), TREL_SEND_TIMEOUT_MS))
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt() on SO_SNDTIMEO returned SOCKET_ERROR");
    if (!trel_SocketSetReceiveTimeout(m_listener.Get(), TREL_DATA_RECEIVE_TIMEOUT_MS))
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt() on SO_RCVTIMEO returned SOCKET_ERROR");

    // Built only after listening succeeded, so no worker thread exists if the port could not be
    // opened.
    m_pPool = std::make_unique<trelWorkerPool<trelDataPortWorker>>(
        m_pShutdownEvent, u"trelDataPortManager::GetOpenThread() -- Created new data port thread %d.",
        u"trelDataPortManager::GetOpenThread() -- Waiting for free data port thread, as server is already using the "
        u"maximum %d data port threads.",
        u"trelDataPortManager -- Ended %d idle data port threads; %d left.");
    m_pPool->SetIdleTime(m_idleTime);
    m_pPool->SetLogSource(trel_Format(u"port %d", bound));
    // Read once here, so a change to these settings takes effect only when the listener starts
    // again.
    m_limits = trelDataPortLimits::FromSettings();
    m_pPeers = trelPeerConnections::Make(trelPeerConnections::CapSetting(
        TREL_DATA_PEER_CAP_VALUE, TREL_POOL_PEER_CAP_DEFAULT, trelWorkerPool<trelDataPortWorker>::kMaxWorkers));
    m_pPool->Start(m_nWorkerCount);
    m_nPoolSize.store(m_pPool->GetCount());
    ReportListening(bound);

    const char16_t* where = u"start";
    // Serves connections until the shutdown; all of the listener's work happens inside this call.
    AcceptLoop(where, u"trelDataPortManager::InitInstance() -- accept() failed on port: %d with error %d");
    m_listener.Close();
    // Resetting the pool ends the workers; afterwards the published count returns to 0.
    m_pPool.reset(); // ends the workers, each after the request it serves
    m_nPoolSize.store(0);
    return false;
}

int trelDataPortManager::ExitInstance()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Data Port Manager Thread terminated.");
    return trelPortListener::ExitInstance();
}

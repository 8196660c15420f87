// The admin port's listener.
#include "network/trelAdminPortManager.h"

#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelRepeatedLogLines.h"
#include "network/trelListenSocket.h"
#include "network/trelLoginThrottle.h"
#include "network/trelPeerConnections.h"
#include "network/trelSocketIo.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

trelAdminPortManager::~trelAdminPortManager()
{
    Join();
}

size_t trelAdminPortManager::ReapFinished()
{
    m_workers.remove_if([](const trelThreadHandle& worker) {
        uint32_t code = 0;
        return !worker.GetExitCode(code) || code != TREL_STILL_ACTIVE;
    });
    return m_workers.size();
}

bool trelAdminPortManager::InitInstance()
{
    uint16_t bound = 0;
    trelListenResult opened = OpenListening(static_cast<uint16_t>(m_nPort), bound);
    switch (opened.failedStep) {
    case trelListenResult::kNone:
        break;
    case trelListenResult::kSocket:
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelAdminPortManager::InitInstance() -- socket() failed on port: %d with error %d\n", m_nPort,
                        opened.error);
        return false;
    case trelListenResult::kBind:
        trel_LogMessage(TREL_LOG_ERRORX | TREL_LOG_TRACE,
                        u"trelAdminPortManager::InitInstance() -- bind() failed on port: %d with error %d\n", m_nPort,
                        opened.error);
        return false;
    case trelListenResult::kListen:
        trel_LogMessage(TREL_LOG_ERRORX | TREL_LOG_TRACE,
                        u"trelAdminPortManager::InitInstance() -- listen() failed on port: %d with error %d\n", m_nPort,
                        opened.error);
        return false;
    }
    uint32_t maxWorkers = trel_GetServerRegDWORD(u"Admin Port Threads", kDefaultMaxWorkers);
    if (maxWorkers < 1)
        maxWorkers = 1;
    const std::shared_ptr<trelPeerConnections> peers = trelPeerConnections::Make(
        trelPeerConnections::CapSetting(TREL_ADMIN_PEER_CAP_VALUE, TREL_ADMIN_PEER_CAP_DEFAULT, maxWorkers));
    const uint32_t frameDeadline =
        trel_GetServerRegDWORD(TREL_ADMIN_FRAME_DEADLINE_VALUE, TREL_HEADER_DEADLINE_DEFAULT_MS);
    const trelString portSource = trel_Format(u"port %d", static_cast<int>(bound));
    ReportListening(bound);

    // Non-blocking: an accept whose client left after poll saw it returns at
    // once instead of waiting for the next client.
    trel_SocketSetNonBlocking(m_listener.Get(), true);
    for (;;) {
        // Every worker busy: new connections wait in the accept queue, in
        // their order, until one ends. None waits long: a worker that has
        // no login yet ends within the frame deadline.
        if (ReapFinished() >= maxWorkers) {
            trel_LogRepeated(
                TREL_LOG_ERRORX, portSource,
                u"trelAdminPortManager::InitInstance() -- %d admin requests already running; new connections wait.",
                static_cast<uint32_t>(m_workers.size()));
            if (!m_pShutdownEvent || m_pShutdownEvent->Wait(kFullPause)) {
                trel_LogMessage(TREL_LOG_TRACE, u"Admin Port Manager Thread terminated.\n");
                break;
            }
            continue;
        }
        // poll rather than select: a descriptor numbered beyond the select
        // set's size would be written past it.
        pollfd readable{m_listener.Get(), POLLIN, 0};
        int ready = ::poll(&readable, 1, 2000);
        int32_t selectError = ready < 0 ? trel_GetLastSocketError() : 0;
        if (!m_pShutdownEvent || m_pShutdownEvent->Wait(1)) {
            trel_LogMessage(TREL_LOG_TRACE, u"Admin Port Manager Thread terminated.\n");
            break;
        }
        if (ready < 0) {
            if (selectError != TREL_WSAEINTR)
                trel_LogMessage(TREL_LOG_ERRORX,
                                u"trelAdminPortManager::InitInstance() -- select failed with error %d\n", selectError);
            continue;
        }
        ReapFinished();
        if (ready == 0)
            continue;
        trelSocketHandle s = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (s == TREL_INVALID_SOCKET) {
            AcceptFailed(errno, u"trelAdminPortManager::InitInstance() -- accept() failed on port: %d with error %d");
            continue;
        }
        const trelString peer = trelLoginThrottle::PeerAddress(s);
        trelPeerConnections::Slot slot = peers->TryTake(peers, peer);
        if (!slot.IsHeld()) {
            // A peer that opens connections by the hundred gets one line a
            // minute, not one per connection.
            trel_LogRepeated(TREL_LOG_ERRORX, peer,
                             u"trelAdminPortManager::InitInstance() -- %s already holds %u admin connections; "
                             u"connection closed.",
                             peer, peers->GetCap());
            trel_CloseServerSocket(s);
            continue;
        }
        auto* worker = new trelAdminPortWorker(s);
        worker->SetFrameDeadline(frameDeadline);
        worker->SetPeerSlot(std::move(slot));
        if (!worker->CreateThread(true)) {
            delete worker; // closes the connection
            continue;
        }
        m_workers.push_back(worker->GetHandle());
        worker->ResumeThread();
    }
    m_listener.Close();
    // The requests still running end within their time-outs (the sockets'
    // and the frame deadline), so the wait needs no limit of its own.
    for (const trelThreadHandle& worker : m_workers)
        worker.WaitForExit();
    m_workers.clear();
    return false;
}

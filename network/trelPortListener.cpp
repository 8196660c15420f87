// The listeners' shared frame.
#include "network/trelPortListener.h"

#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "network/trelListenSocket.h"
#include "network/trelSocketIo.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

trelPortListener::trelPortListener(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    // A null event falls back to the object manager's shutdown event, when a manager is installed.
    if (!m_pShutdownEvent)
        if (trelObjectManager* om = trel_GetObjectManager())
            m_pShutdownEvent = &om->m_shutdownEvent;
}

trelPortListener::~trelPortListener()
{
    // A listener that ends on its own thread is not joined from there, since a thread cannot wait
    // for itself to end.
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
    // Has no effect when the port was already reported: ReportListening returns once m_listening
    // is set.
    ReportListening(0);
    trel_GetRepeatedLogLines().Flush();
    return 0;
}

void trelPortListener::SetTick(std::chrono::milliseconds tick)
{
    // For example, a tick of 5 ms becomes 10 ms and one of 3 s becomes 1 s.
    m_tick = std::clamp(tick, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

void trelPortListener::HandOver(trelSocketHandle s, const char16_t*&)
{
    // The base listener has no workers, so it closes each connection.
    trel_CloseServerSocket(s);
}

void trelPortListener::OnTick(std::chrono::steady_clock::time_point) {}

void trelPortListener::AcceptFailed(int error, const char16_t* acceptFailed)
{
    // These return at once, with no log line and no pause.
    switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED: // the client left before it was taken
    case EPROTO:
        return;
    default:
        break;
    }
    // The port actually bound (the setting may be 0: one the system picks).
    const int port = m_nBoundPort.load();
    trel_LogRepeated(TREL_LOG_ERRORX, trel_Format(u"port %d", port), acceptFailed, port,
                     trel_SocketErrorFromErrno(error));
    // The pause waits on the shutdown event, so a shutdown ends it early.
    if (m_pShutdownEvent)
        m_pShutdownEvent->Wait(static_cast<uint32_t>(kAcceptPause.count()));
}

void trelPortListener::AcceptLoop(const char16_t*& where, const char16_t* acceptFailed)
{
    // Non-blocking, an accept whose client left meanwhile returns at once
    // instead of waiting for the next client; the socket is waited for with
    // poll only when the previous accept found the queue empty.
    trel_SocketSetNonBlocking(m_listener.Get(), true);
    // nextTick starts at now, so the first pass ticks at once.
    auto nextTick = std::chrono::steady_clock::now();
    bool queueEmpty = true;
    for (;;) {
        where = u"accept";
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            OnTick(now);
            trel_GetRepeatedLogLines().Sweep();
            nextTick = now + m_tick;
        }
        int error = 0;
        trelSocketHandle s = TREL_INVALID_SOCKET;
        bool readable = !queueEmpty;
        if (!readable) {
            pollfd waitFor{m_listener.Get(), POLLIN, 0};
            // The wait is at most one tick, so OnTick and the check of the shutdown event still
            // run when nobody connects.
            const int ready = ::poll(&waitFor, 1, static_cast<int>(m_tick.count()));
            error = ready < 0 ? errno : 0;
            readable = ready > 0;
        }
        if (readable) {
            socklen_t length = sizeof m_acceptedPeer;
            s = ::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&m_acceptedPeer), &length, SOCK_CLOEXEC);
            error = s == TREL_INVALID_SOCKET ? errno : 0;
            // A null-length or too-long address leaves m_acceptedPeer marked AF_UNSPEC, which
            // AcceptedPeer then reports as no address.
            if (s == TREL_INVALID_SOCKET || length > sizeof m_acceptedPeer)
                m_acceptedPeer.ss_family = AF_UNSPEC;
        }
        // Only a queue found empty sends the listener back to poll; after a
        // connection, or a failure other than that, the accept is tried again.
        queueEmpty = s == TREL_INVALID_SOCKET && (error == EAGAIN || error == EWOULDBLOCK || !readable);
        where = u"wait";
        // The check comes after the accept, so the wake-up connection is taken off the queue and
        // closed and is never handed over.
        if (ShutdownSignalled()) {
            if (s != TREL_INVALID_SOCKET)
                trel_CloseServerSocket(s); // the wake-up connection
            break;
        }
        if (s == TREL_INVALID_SOCKET) {
            // An error of 0 is a poll that timed out; the loop simply goes round again.
            if (error != 0)
                AcceptFailed(error, acceptFailed);
            continue;
        }
        HandOver(s, where);
    }
}

uint16_t trelPortListener::WaitUntilListening()
{
    m_listening.Wait();
    return m_nBoundPort.load();
}

void trelPortListener::ReportListening(uint16_t port)
{
    // Only the first report counts; later calls change neither the port nor the record.
    if (m_listening.IsSet())
        return;
    m_nBoundPort.store(port);
    // A test's listener, with m_bReported false, only sets the port and the event.
    if (m_bReported)
        trel_ReportListeningPort(m_reportedAs, port, m_nListenError);
    m_listening.Set();
}

trelListenResult trelPortListener::OpenListening(uint16_t port, uint16_t& bound)
{
    trelListenResult opened = trel_OpenListenSocket(port, m_listener, bound, TREL_LISTEN_RETRY_TIME, m_pShutdownEvent);
    // A failure's error is kept for the report of port 0; success clears it.
    m_nListenError = opened.failedStep == trelListenResult::kNone ? 0 : opened.error;
    return opened;
}

void trelPortListener::Join()
{
    // A listener that was never started has no thread to wait for.
    if (m_bStarted)
        GetHandle().WaitForExit();
}

void trelPortListener::WakePort() const
{
    uint16_t port = m_nBoundPort.load();
    // Port 0 means nothing is bound, so there is nothing to connect to.
    if (port != 0)
        trel_WakePort(port);
}

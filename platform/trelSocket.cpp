/*
 * Wraps POSIX socket descriptors. trelSocket owns one and closes it on destruction, on Close or on
 * move-assignment, while the free functions work on raw handles. Send and receive retry on EINTR
 * and then report each call, with its requested size and result, to an optional process-wide
 * observer. The remaining helpers set blocking mode and time-outs, read the kernel's listen
 * limits, and build a connected loopback pair.
 */
#include "platform/trelSocket.h"

#include "platform/trelFileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Stored with release and loaded with acquire, so any thread may set or clear the observer while
// others send or receive.
std::atomic<trelSocketObserver> g_observer{nullptr};

void Observe(bool isSend, trelSocketHandle s, size_t requested, ssize_t result)
{
    if (trelSocketObserver obs = g_observer.load(std::memory_order_acquire)) {
        // The observer may change errno; restoring it keeps the failed call's errno for the
        // caller.
        int saved = errno;
        obs(isSend, s, requested, result);
        errno = saved;
    }
}

bool SetTimeout(trelSocketHandle s, int option, uint32_t milliseconds)
{
    struct timeval tv {};
    // 2500 ms gives 2 s and 500000 us. A value of 0 gives a zero timeval, which the socket layer
    // takes as no time-out.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

} // namespace

trelSocket& trelSocket::operator=(trelSocket&& other) noexcept
{
    // Skipping self-move keeps Close from shutting the descriptor that would then be taken back.
    if (this != &other) {
        Close();
        m_socket = other.Release();
    }
    return *this;
}

trelSocketHandle trelSocket::Release()
{
    trelSocketHandle s = m_socket;
    m_socket = TREL_INVALID_SOCKET;
    return s;
}

void trelSocket::Close()
{
    if (m_socket != TREL_INVALID_SOCKET) {
        ::close(m_socket);
        m_socket = TREL_INVALID_SOCKET;
    }
}

ssize_t trel_SocketSend(trelSocketHandle s, const void* data, size_t size, int flags)
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        n = ::send(s, data, size, flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    Observe(true, s, size, n);
    return n;
}

ssize_t trel_SocketRecv(trelSocketHandle s, void* data, size_t size, int flags)
{
    ssize_t n;
    do {
        n = ::recv(s, data, size, flags);
    } while (n < 0 && errno == EINTR);
    Observe(false, s, size, n);
    return n;
}

bool trel_SocketIsNonBlocking(trelSocketHandle s)
{
    int fl = ::fcntl(s, F_GETFL);
    return fl >= 0 && (fl & O_NONBLOCK) != 0;
}

bool trel_SocketSetNonBlocking(trelSocketHandle s, bool nonBlocking)
{
    int fl = ::fcntl(s, F_GETFL);
    if (fl < 0)
        return false;
    fl = nonBlocking ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, fl) == 0;
}

bool trel_SocketSetReceiveTimeout(trelSocketHandle s, uint32_t milliseconds)
{
    return SetTimeout(s, SO_RCVTIMEO, milliseconds);
}

bool trel_SocketSetSendTimeout(trelSocketHandle s, uint32_t milliseconds)
{
    return SetTimeout(s, SO_SNDTIMEO, milliseconds);
}

int trel_SocketMaxListenBacklog()
{
    // The function-local static runs the lambda once, so later calls return the cached value
    // without touching the file again.
    static const int backlog = [] {
        // A kernel setting is read in one read from its start: a read at a
        // later offset gives nothing.
        trelFile setting;
        char text[32] = {};
        size_t got = 0;
        if (setting.Open(trelFileSystem::FromNative("/proc/sys/net/core/somaxconn"), trelFile::ModeRead) == 0 &&
            setting.Read(text, sizeof text - 1, &got) == 0) {
            char* end = nullptr;
            long value = std::strtol(text, &end, 10);
            // Text without digits, zero, negatives and values beyond int all fall back to
            // SOMAXCONN.
            if (end != text && value > 0 && value <= INT32_MAX)
                return static_cast<int>(value);
        }
        return SOMAXCONN;
    }();
    return backlog;
}

int trel_SocketListenBacklog(trelSocketHandle listener)
{
    // For a listening socket the kernel reports the queue's length in
    // tcpi_sacked (and the connections waiting in it in tcpi_unacked).
    tcp_info info{};
    socklen_t length = sizeof info;
    // A socket that is not TCP, or is not listening, gives -1 rather than a meaningless count.
    if (::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_LISTEN)
        return -1;
    return static_cast<int>(info.tcpi_sacked);
}

bool trel_SocketLoopbackPair(trelSocket& client, trelSocket& server)
{
    trelSocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.IsValid())
        return false;
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then writes the chosen port back into
    // addr for the connect below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.Get(), 1) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    trelSocket c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!c.IsValid())
        return false;
    int rc;
    do {
        rc = ::connect(c.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    int a;
    do {
        // The connection made above is queued on this listener, which accept takes. The listener's
        // destructor closes it on every return path.
        a = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (a < 0 && errno == EINTR);
    if (a < 0)
        return false;
    client = std::move(c);
    server = trelSocket(a);
    return true;
}

void trel_SetSocketObserver(trelSocketObserver observer)
{
    g_observer.store(observer, std::memory_order_release);
}

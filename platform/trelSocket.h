#pragma once
// POSIX sockets for the ports: an owning socket handle, the send and receive
// calls every port uses (sends never raise SIGPIPE), and a connected
// loopback pair for tests and for the server's own wake-up connections.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

using trelSocketHandle = int;
inline constexpr trelSocketHandle TREL_INVALID_SOCKET = -1;
inline constexpr int TREL_SOCKET_ERROR = -1;

// Owns one socket descriptor and closes it in its destructor. Move-only.
class trelSocket {
public:
    trelSocket() = default;
    explicit trelSocket(trelSocketHandle s) : m_socket(s) {}
    ~trelSocket() { Close(); }
    trelSocket(const trelSocket&) = delete;
    trelSocket& operator=(const trelSocket&) = delete;
    trelSocket(trelSocket&& other) noexcept : m_socket(other.Release()) {}
    trelSocket& operator=(trelSocket&& other) noexcept;

    trelSocketHandle Get() const { return m_socket; }
    bool IsValid() const { return m_socket != TREL_INVALID_SOCKET; }
    // Gives the descriptor up without closing it.
    trelSocketHandle Release();
    void Close();

private:
    trelSocketHandle m_socket = TREL_INVALID_SOCKET;
};

// send() with MSG_NOSIGNAL added, retried on EINTR. Returns the bytes sent or
// TREL_SOCKET_ERROR (errno is set).
ssize_t trel_SocketSend(trelSocketHandle s, const void* data, size_t size, int flags = 0);
// recv(), retried on EINTR. Returns the bytes received, 0 when the peer
// closed, or TREL_SOCKET_ERROR (errno is set).
ssize_t trel_SocketRecv(trelSocketHandle s, void* data, size_t size, int flags = 0);

// True when the descriptor is in non-blocking mode.
bool trel_SocketIsNonBlocking(trelSocketHandle s);
bool trel_SocketSetNonBlocking(trelSocketHandle s, bool nonBlocking);
// Receive and send time-outs (SO_RCVTIMEO / SO_SNDTIMEO); 0 = none.
bool trel_SocketSetReceiveTimeout(trelSocketHandle s, uint32_t milliseconds);
bool trel_SocketSetSendTimeout(trelSocketHandle s, uint32_t milliseconds);

// The longest accept queue the system lets a listening socket have: the
// kernel's limit (net.core.somaxconn), read once; SOMAXCONN when it cannot be
// read. A listener given less makes a burst of clients wait a SYN retry (a
// second or more) once the queue is full.
int trel_SocketMaxListenBacklog();
// The accept queue length a listening socket has (as the kernel holds it);
// -1 when it cannot be had or the socket does not listen.
int trel_SocketListenBacklog(trelSocketHandle listener);

// A connected TCP pair over 127.0.0.1 (a listener on an ephemeral port,
// connect, accept; the listener is closed again). Returns false on failure.
bool trel_SocketLoopbackPair(trelSocket& client, trelSocket& server);

// Observation of the send and receive calls above, for tests that check how
// a message is cut into pieces. The observer sees each call's requested size
// and result; it runs on the calling thread. nullptr removes it.
using trelSocketObserver = void (*)(bool isSend, trelSocketHandle s, size_t requested, ssize_t result);
void trel_SetSocketObserver(trelSocketObserver observer);

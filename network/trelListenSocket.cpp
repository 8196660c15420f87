// Listening sockets of the ports.
#include "network/trelListenSocket.h"

#include "network/trelSocketIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

trelListenResult OpenOnce(uint16_t port, trelSocket& listener, uint16_t& boundPort);

} // namespace

// Retries only a bind that failed with address-in-use on a nonzero port, every 250 ms until
// retryFor has passed. Any other failure, port 0, or a set stop event returns the last result at
// once.
trelListenResult trel_OpenListenSocket(uint16_t port, trelSocket& listener, uint16_t& boundPort,
                                       std::chrono::milliseconds retryFor, trelEvent* stop)
{
    const auto giveUp = std::chrono::steady_clock::now() + retryFor;
    for (;;) {
        trelListenResult result = OpenOnce(port, listener, boundPort);
        if (result.failedStep != trelListenResult::kBind || result.error != TREL_WSAEADDRINUSE || port == 0 ||
            std::chrono::steady_clock::now() >= giveUp)
            return result;
        // With no stop event, the comma expression sleeps and yields false, so the loop goes on.
        if (stop ? stop->Wait(250) : (std::this_thread::sleep_for(std::chrono::milliseconds(250)), false))
            return result;
    }
}

namespace {

trelListenResult OpenOnce(uint16_t port, trelSocket& listener, uint16_t& boundPort)
{
    trelListenResult result;
    // Zeroed first so every failure reports port 0. listener is assigned only on success.
    boundPort = 0;
    trelSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.IsValid()) {
        result.failedStep = trelListenResult::kSocket;
        result.error = trel_GetLastSocketError();
        return result;
    }
    // SO_REUSEADDR takes effect only when set before bind. Its result is not checked.
    int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        result.failedStep = trelListenResult::kBind;
        result.error = trel_GetLastSocketError();
        return result;
    }
    if (::listen(s.Get(), trel_SocketMaxListenBacklog()) != 0) {
        result.failedStep = trelListenResult::kListen;
        result.error = trel_GetLastSocketError();
        return result;
    }
    socklen_t length = sizeof addr;
    // Reads back the port actually bound, which for port 0 is the one the system picked. If this
    // fails, boundPort stays 0 but the socket is still returned.
    if (::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        boundPort = ntohs(addr.sin_port);
    listener = std::move(s);
    return result;
}

} // namespace

// Opens a connection to the port on loopback and drops it, so a thread blocked accepting there
// wakes. Failures of socket or connect are ignored.
void trel_WakePort(uint16_t port)
{
    trelSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.IsValid())
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

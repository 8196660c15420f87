#pragma once
// The listening socket of a port: IPv4 stream socket with SO_REUSEADDR,
// bound to any local address at the port (0: one the system picks),
// listening with the longest accept queue the system allows. (A queue of 5
// filled up under 64 clients at once: the clients beyond it waited a SYN
// retry of a second or more.) The port actually bound is reported, so that
// tests can listen on port 0.
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"

#include <chrono>

#include <cstdint>

struct trelListenResult {
    enum Step { kNone, kSocket, kBind, kListen } failedStep = kNone;
    int32_t error = 0; // the socket error of the failed step
};

// Opens the listening socket; on failure the socket stays invalid and the
// result names the step and its error. A fixed port that is in use is tried
// again every quarter second for retryFor (a server restarted at once may
// find its old connections still closing, a client socket may hold the
// port for a moment); the tries end early when stop is set.
trelListenResult trel_OpenListenSocket(uint16_t port, trelSocket& listener, uint16_t& boundPort,
                                       std::chrono::milliseconds retryFor = std::chrono::milliseconds(0),
                                       trelEvent* stop = nullptr);

// How long the server's listeners try a port in use before they give up.
inline constexpr std::chrono::milliseconds TREL_LISTEN_RETRY_TIME{5000};

// Connects once to the loopback address at the port and closes again, to
// wake a listener blocked in accept.
void trel_WakePort(uint16_t port);

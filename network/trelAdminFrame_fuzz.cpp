// Fuzz target: the admin port's frame and admission, fed through a socket
// pair to a worker as a client would send it.
#include "network/trelAdminPortWorker.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(pair[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(pair[0], SHUT_WR);
    {
        trelAdminPortWorker worker(pair[1]); // closes pair[1]
        worker.InitInstance();
    }
    ::close(pair[0]);
    return 0;
}

// Fuzz target: the readers of the property and revision-bump bodies, fed
// through a socket pair and the handlers' own source (partial reads under
// the code's limit, so that no length is known in advance). The first byte
// picks the code.
#include "network/trelRequestBodies.h"
#include "network/trelPropertyBodies.h"
#include "network/trelRequestBodyLimits.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<int32_t>& codes = trel_PropertyBodyCodes();
    const int32_t code = codes[data[0] % codes.size()];
    ++data;
    --size;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    // The writer runs beside the reader: a body larger than the socket
    // buffer must not block the sender.
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(pair[0], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(pair[0], SHUT_WR);
    });
    try {
        trelLimitedSocketSource source(pair[1], static_cast<uint32_t>(trelRequestBodyLimits::ForRequestCode(code)));
        trelMfcArchive in(source);
        (void)trel_ReadPropertyBody(code, in); // every code drawn has a reader; crashes are what is looked for
    } catch (const trelArchiveException&) {
    } catch (const trelFileException&) {
    }
    // Whatever the reader left unread is drained so that the writer ends.
    ::shutdown(pair[1], SHUT_RD);
    char sink[4096];
    while (::recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    writer.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}

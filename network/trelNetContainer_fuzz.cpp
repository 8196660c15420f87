// Fuzz target: the reading side of the wire container.
#include "network/trelNetContainer.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

// The input is written to one end of a Unix socket pair, and that end is then shut for writing.
// Receive on the other end thus gets the bytes followed by end of stream instead of waiting for
// more.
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
        trelNetContainer container(pair[1], trelNetContainer::MODE_LOAD);
        // Only a successful Receive leaves an archive to read. The two reads run over the expanded
        // content, and an archive exception from short or malformed content ends the run quietly.
        if (container.Receive() == 0) {
            try {
                trelMfcArchive& ar = container.GetArchive();
                ar.ReadString();
                ar.ReadUInt32();
            } catch (const trelArchiveException&) {
            }
        }
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}

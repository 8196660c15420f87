// Fuzz target: the admin port's raw-body reader and the project-record
// body, fed through a socket pair. The first four bytes are the announced
// BodyLength (little-endian), the rest is what the client sends.
#include "foundation/XMLStoreBudget.h"
#include "network/trelAdminStoreBodies.h"
#include "network/trelFileException.h"
#include "platform/trelMfcArchive.h"
#include "records/trelProjectInfo.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t length = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                      static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    size_t sent = 4;
    while (sent < size) {
        ssize_t n = ::send(pair[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(pair[0], SHUT_WR);
    static XMLStoreBudget budget(size_t(1) << 20);
    {
        trelRawSocketFile file(pair[1], 1);
        std::string body;
        XMLStoreBudget::Reservation reservation;
        try {
            if (trelAdminStoreBodies::ReadRawBody(file, length, budget, body, reservation) ==
                trelAdminStoreBodies::RawBodyResult::kRead) {
                if (body.size() != length)
                    __builtin_trap();
                trelString project;
                trelProjectInfo info;
                trelAdminStoreBodies::ParseProjectInfoBody(body, project, info);
            }
        } catch (const trelArchiveException&) {
        } catch (const trelFileException&) {
        }
        // Whatever happened, the budget never holds more than one body, and
        // nothing once the reservation is gone.
        if (budget.GetInUse() > length)
            __builtin_trap();
    }
    if (budget.GetInUse() != 0)
        __builtin_trap();
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}

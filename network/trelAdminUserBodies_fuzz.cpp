// Fuzz target: the request bodies of the admin port's user, group and
// access-list codes, read by the handlers' own readers from a socket pair as
// a client would send them (the raw ones first received whole, as the
// handlers receive them). The first two bytes pick the code; for the raw
// bodies (1019, 1020) the next four are the header's BodyLength.
#include "network/trelAdminStoreBodies.h"
#include "network/trelAdminUserBodies.h"
#include "network/trelFileException.h"
#include "network/trelRawSocketFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint16_t kCodes[] = {1004, 1008, 1009, 1010, 1011, 1012, 1014, 1015,
                               1016, 1019, 1020, 1028, 1033, 1039, 1071, 1072};

void ReadBody(uint16_t code, uint32_t bodyLength, trelRawSocketFile& file)
{
    if (code == 1019 || code == 1020) {
        static XMLStoreBudget budget(XMLStoreBudget::kDefaultCapacity);
        std::string bytes;
        XMLStoreBudget::Reservation reservation;
        if (trelAdminStoreBodies::ReadRawBody(file, bodyLength, budget, bytes, reservation) !=
            trelAdminStoreBodies::RawBodyResult::kRead)
            return;
        trelAdminNameListBody body;
        trel_ReadAdminAccessListBody(bytes, body);
        return;
    }
    trelSocketLoadArchive in(file);
    switch (code) {
    case 1011:
    case 1039:
        in->ReadString();
        in->ReadString();
        break;
    case 1014: {
        trelAdminNameListBody body;
        trel_ReadAdminNameListBody(*in, body);
        break;
    }
    case 1015: {
        trelAdminGroupMembersBody body;
        trel_ReadAdminGroupMembersBody(*in, body);
        break;
    }
    case 1071: {
        trelAdminProjectAccessBody body;
        trel_ReadAdminProjectAccessBody(*in, body);
        break;
    }
    case 1072: {
        trelAdminGroupMemberBody body;
        trel_ReadAdminGroupMemberBody(*in, body);
        break;
    }
    default:
        in->ReadString();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint16_t pick = static_cast<uint16_t>(data[0] | (data[1] << 8));
    uint16_t code = kCodes[pick % (sizeof(kCodes) / sizeof(kCodes[0]))];
    for (uint16_t listed : kCodes)
        if (listed == pick)
            code = pick;
    data += 2;
    size -= 2;
    uint32_t bodyLength = 0;
    if ((code == 1019 || code == 1020) && size >= 4) {
        bodyLength =
            static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) | (static_cast<uint32_t>(data[3]) << 24);
        data += 4;
        size -= 4;
    }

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
        trelRawSocketFile file(pair[1], 1);
        try {
            ReadBody(code, bodyLength, file);
        } catch (const trelArchiveException&) {
            // A short or bad body: the request would end unanswered.
        } catch (const trelFileException&) {
        }
    }
    ::close(pair[1]);
    ::close(pair[0]);
    return 0;
}

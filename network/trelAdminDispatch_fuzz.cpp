// Fuzz target: the admin port's whole dispatch. The first two bytes pick
// the admin code (little-endian), the rest is the body that follows an
// admitted frame of the administrator "fuzz"; one worker serves it over a
// socket pair against a small generated vault
// (testsupport/trelFuzzServer.h).
//
// Only codes whose handlers change nothing (and write nothing outside the
// vault) run, so that every input meets the same vault and the same
// administrator without a reset: the readers of users, groups, projects,
// access and administrator lists, settings, logs, the scheme, statuses,
// stores and mappings, archive data and the catalog, the answers without an
// operation, and codes without a handler. 1000 (a file beside the program)
// and 1050 (a message into the queue's folder) are left out as well.
#include "foundation/trelVersion.h"
#include "network/trelAdminPortWorker.h"
#include "testsupport/trelFuzzServer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool ChangesTheVault(uint32_t code)
{
    switch (code) {
    case 64:
    case 73:
    case 1000:
    case 1010:
    case 1011:
    case 1012:
    case 1013:
    case 1014:
    case 1015:
    case 1016:
    case 1017:
    case 1018:
    case 1019:
    case 1020:
    case 1021:
    case 1022:
    case 1024:
    case 1025:
    case 1032:
    case 1033:
    case 1036:
    case 1039:
    case 1041:
    case 1043:
    case 1045:
    case 1046:
    case 1049:
    case 1050:
    case 1052:
    case 1054:
    case 1056:
    case 1057:
    case 1058:
    case 1060:
    case 1064:
    case 1066:
    case 1067:
    case 1068:
    case 1071:
    case 1072:
    case 1074:
    case 1075:
    case 1500:
        return true;
    default:
        return false;
    }
}

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The archive form of a short string: FF FE FF, the length, UTF-16LE.
void PutArchiveString(std::string& out, std::u16string_view text)
{
    out += "\xFF\xFE\xFF";
    out.push_back(static_cast<char>(text.size()));
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t code = data[0] | (static_cast<uint32_t>(data[1]) << 8);
    if (ChangesTheVault(code))
        return 0;
    trelFuzzServer::Server();
    std::string frame;
    PutArchiveString(frame, u"fuzz");
    PutArchiveString(frame, u"pw");
    PutArchiveString(frame, u"");
    Put32(frame, code);
    Put32(frame, trelVersion().GetBuildCode());
    Put32(frame, static_cast<uint32_t>(size - 2));
    Put32(frame, 1);
    Put32(frame, 0); // reserved
    std::string bytes;
    Put32(bytes, static_cast<uint32_t>(frame.size()));
    bytes += frame;
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    trelFuzzServer::Exchange(bytes, [](trelSocketHandle s) {
        trelAdminPortWorker worker(s); // closes s
        worker.InitInstance();
    });
    return 0;
}

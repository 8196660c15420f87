// Fuzz target: the request port's whole dispatch. The first two bytes pick
// the request code (little-endian), the rest is the body that follows an
// admitted header of the user "fuzz"; one worker serves it over a socket
// pair against a small generated vault (testsupport/trelFuzzServer.h).
//
// Only codes whose handlers change nothing run (the others are skipped), so
// that every input meets the same vault without a reset: check-in, replace,
// rollback, statuses, properties, bumps, ownership, notes, moves, projects,
// user records, passwords, created times, archive, restore, delete, rename
// and attachments are left out, and 86 (a look at any folder of the
// machine, for an administrator). Gaps of the table and codes outside it run.
#include "foundation/trelVersion.h"
#include "network/trelRequestPortWorker.h"
#include "testsupport/trelFuzzServer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool ChangesTheVault(uint32_t code)
{
    switch (code) {
    case 3:
    case 7:
    case 8:
    case 17:
    case 18:
    case 21:
    case 31:
    case 33:
    case 43:
    case 44:
    case 45:
    case 48:
    case 55:
    case 56:
    case 57:
    case 61:
    case 64:
    case 67:
    case 70:
    case 72:
    case 73:
    case 100:
    case 101:
    case 102:
    case 109:
    case 110:
        return true;
    case 86: // the user is an administrator here: it would look at any folder of the machine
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

void PutString(std::string& out, std::u16string_view text)
{
    Put32(out, 1);
    Put32(out, static_cast<uint32_t>(text.size() * 2));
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
    trelObjectManager& om = trelFuzzServer::Server();
    std::string header;
    PutString(header, u"fuzz");
    PutString(header, u"pw");
    PutString(header, u"prj001");
    Put32(header, code);
    Put32(header, trelVersion().GetBuildCode());
    Put32(header, static_cast<uint32_t>(size - 2));
    Put32(header, 1);
    std::string bytes;
    Put32(bytes, static_cast<uint32_t>(header.size()));
    bytes += header;
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    trelFuzzServer::Exchange(bytes, [&](trelSocketHandle s) {
        trelRequestPortWorker worker(&om.m_shutdownEvent);
        if (worker.TryAssign(s))
            worker.ProcessRequest(); // closes s
    });
    return 0;
}

// Fuzz target: the data port's whole dispatch. The first two bytes pick the
// code (little-endian), the rest is the request's fields after it; one
// worker serves it over a socket pair against a small generated vault
// (testsupport/trelFuzzServer.h), so that downloads meet documents that are
// there.
//
// Every code runs. The only one that changes the vault is the upload
// (2000), and all it leaves is a file of the staging folder: those files
// are removed after each input (the staging clean-up with a time far ahead),
// so that every input meets the same vault.
#include "foundation/trelVaultRoot.h"
#include "network/trelDataPortWorker.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFuzzServer.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t code = data[0] | (static_cast<uint32_t>(data[1]) << 8);
    trelObjectManager& om = trelFuzzServer::Server();
    static const bool staging = [] { return trelFileSystem::CreateDirectories(trel_GetVaultRoot() + u"_temp") == 0; }();
    if (!staging)
        return 0;
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    trelFuzzServer::Exchange(bytes, [&](trelSocketHandle s) {
        trelDataPortWorker worker(&om.m_shutdownEvent);
        worker.Assign(s);
        worker.Execute(); // closes s
    });
    if (code == 2000)
        (void)trelDataPortWorker::RemoveStaleStagingFiles(static_cast<int64_t>(std::time(nullptr)) +
                                                          4 * trelDataPortWorker::kStagingFileLifetime);
    return 0;
}

// Fuzz target: one data-port request, fed through a socket pair to a worker
// over a temporary vault (uploads land in its staging folder).
#include "foundation/trelVaultRoot.h"
#include "network/trelDataPortWorker.h"
#include "platform/trelFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

char g_folder[] = "/tmp/trel_fuzz_vault_XXXXXX";

// The fuzzer ends through exit(): the vault goes with it.
void RemoveVault()
{
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_folder)); // nothing to report at exit
}

void SetUpVault()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char* folder = g_folder;
    if (!::mkdtemp(folder))
        std::abort();
    std::atexit(RemoveVault);
    trelString root = trelFileSystem::FromNative(folder) + u"\\";
    trel_SetVaultRoot(root);
    if (trelFileSystem::CreateDirectory(root + u"_temp") != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpVault();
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
        trelDataPortWorker worker(nullptr);
        worker.Assign(pair[1]);
        worker.Execute(); // closes pair[1]
    }
    ::close(pair[0]);
    return 0;
}

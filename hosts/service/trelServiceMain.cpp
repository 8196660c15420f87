// The server program: runs the vault server as a systemd service, in the
// foreground (-d) or faceless (-f), or installs, removes, starts and stops
// the service, or adds an administrator to the vault (--create-admin NAME).
#include "hosts/service/CTrelService.h"
#include "hosts/service/trelAdminCreator.h"
#include "hosts/trelHostStartup.h"
#include "network/trelNetworkThreads.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"

#include <signal.h>

#include <cstdlib>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Stop requests are taken by the service's own watcher thread: no other
    // thread may receive them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    // Works on the vault's files alone, without a server's object manager.
    if (args.size() > 1 && args[1] == "--create-admin")
        return trelAdminCreator().Run(args);
    static trelObjectManager objectManager;
    trel_InstallObjectManager(&objectManager);
    trel_RegisterNetworkThreads();
    trel_InstallHostTestHooks(objectManager);
    int code = 0;
    {
        CTrelService service;
        code = service.ProcessCommandLine(args);
    }
    trel_UninstallObjectManager(&objectManager);
    return code;
}

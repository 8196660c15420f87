// The desktop program: the vault server with its status dialog as a
// terminal view. It needs a terminal; trelserverd -d runs the same server
// without one.
#include "hosts/desktop/CNetworkServerGUIApp.h"
#include "hosts/desktop/trelTerminalView.h"
#include "hosts/trelHostStartup.h"
#include "network/trelNetworkThreads.h"
#include "server/trelObjectManager.h"

#include <signal.h>

#include <cstdio>
#include <string>

int main()
{
    // The view takes its signals through its own wait: blocked here, before
    // any thread exists, so that every thread of the server inherits the
    // mask and none is stopped by them.
    trelTerminalView::BlockSignals();
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    if (!trelTerminalView::CanShow(why)) {
        std::fputs(trelTerminalView::NeedsTerminalLine(why).c_str(), stderr);
        return 1;
    }
    static trelObjectManager objectManager;
    trel_InstallObjectManager(&objectManager);
    trel_RegisterNetworkThreads();
    trel_InstallHostTestHooks(objectManager);
    int code = 1;
    {
        CNetworkServerGUIApp app;
        (void)app.InitInstance();
        code = app.ExitInstance();
    }
    trel_UninstallObjectManager(&objectManager);
    return code;
}

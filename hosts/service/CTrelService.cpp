#include "hosts/service/CTrelService.h"

#include "hosts/trelHostStartup.h"

#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelFormat.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "server/trelServer.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

constexpr char16_t kNoInstallation[] = u"No Trelwise vault installation detected. Please install vault again.";

// The server log's lines on the terminal, one LF per line.
void MirrorToTerminal(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\r')
            text.push_back(c);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

CTrelService::CTrelService() : CNTService(u"Trelwise Server", u"Trelwise Server") {}

void CTrelService::WatchSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    const timespec wait{0, 100 * 1000 * 1000};
    while (m_bWatching.load()) {
        const int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) {
            if (IsDebug())
                Print(trel_Format(u"Stopping %s.\n", GetDisplayName()));
            Stop();
        }
    }
}

int CTrelService::Run(const std::vector<std::string>& args)
{
    ReportStatus(TREL_SERVICE_START_PENDING, 3000);
    m_stopEvent.Reset();
    m_bWatching = true;
    std::thread watcher(&CTrelService::WatchSignals, this);
    auto finish = [&](int code) {
        m_bWatching = false;
        watcher.join();
        return code;
    };

    // Lines of the registry file that were not read may hide the vault root
    // or a setting: standard error (the journal of a service) names them.
    for (const trelString& warning : trel_GetRegistryFileWarnings()) {
        LogEvent(warning, 2);
        const std::string line = trel_Utf16ToUtf8(warning) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    trelString root;
    if (!trel_FindVaultRoot(root)) {
        // Without a vault root the server would run on an empty path.
        LogEvent(kNoInstallation, 1, 0xC0000002u);
        if (IsDebug())
            Print(trelString(kNoInstallation) + u"\n");
        ReportStatus(TREL_SERVICE_STOPPED, 3000, TREL_EXIT_FAILURE);
        return finish(TREL_EXIT_FAILURE);
    }
    if (IsDebug())
        trel_GetServerLog().SetMirror(MirrorToTerminal);

    ReportStatus(TREL_SERVICE_RUNNING, 3000);
    auto failed = [&](int code, const trelString& message, int exitStatus) {
        LogEvent(message, 1);
        if (IsDebug())
            Print(message + u"\n");
        ReportStatus(TREL_SERVICE_STOPPED, 3000, static_cast<uint32_t>(code));
        trel_GetServerLog().SetMirror(nullptr);
        trel_GetServerLog().Close();
        finish(exitStatus);
        // Threads the start-up began may still run: end the process without
        // destroying what they use.
        std::fflush(nullptr);
        ::_exit(exitStatus);
        return exitStatus;
    };
    int exitStatus = 0;
    {
        trelServer server;
        const trelServerStartup startup = trel_StartServer(server, root);
        if (startup.code != 0)
            return failed(startup.code, startup.message, startup.exitStatus);
        trelString program;
        // Only shown: an unknown path prints as empty.
        (void)trelFileSystem::GetProgramPath(program);
        Print(trel_Format(u"Build: %d\n", static_cast<int>(trelVersion().GetBuildCode())));
        Print(trel_Format(u"Executable: %s\n", program));
        Print(trel_Format(u"Application Path: %s\n", root));
        ReportStatus(TREL_SERVICE_RUNNING, 3000);
        NotifyReady();
        LogEvent(u"Trelwise server started successfully.", 4);

        m_stopEvent.Wait();
        server.Shutdown();
        trelIndexService::Shutdown(); // the indexing worker stops with the server
        ReportStatus(TREL_SERVICE_STOPPED, 3000);
        if (server.GetThreadsLeft() > 0) {
            // Threads that did not end may still use what the server and
            // the object manager hold: end the process without destroying
            // any of it.
            std::fflush(nullptr);
            ::_exit(exitStatus);
        }
    }
    trel_GetServerLog().SetMirror(nullptr);
    (void)args;
    return finish(exitStatus);
}

void CTrelService::Stop()
{
    trel_SetServiceStopping();
    ReportStatus(TREL_SERVICE_STOP_PENDING, 5000);
    LogEvent(u"Trelwise Server exited normally.", 4);
    m_stopEvent.Set();
}

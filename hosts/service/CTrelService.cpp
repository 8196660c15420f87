#include "hosts/service/CTrelService.h"

#include "hosts/service/trelServiceInstallCheck.h"
#include "hosts/trelHostStartup.h"

#include "datamgr/trelUserManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelFormat.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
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
        TellEarlyEnd(trelString(kNoInstallation) + u" " + trel_DescribeMissingVaultRoot(), true);
        ReportStatus(TREL_SERVICE_STOPPED, 3000, TREL_EXIT_FAILURE);
        return finish(TREL_EXIT_FAILURE);
    }
    if (IsDebug())
        trel_GetServerLog().SetMirror(MirrorToTerminal);

    ReportStatus(TREL_SERVICE_RUNNING, 3000);
    auto failed = [&](int code, const trelString& message, int exitStatus) {
        LogEvent(message, 1);
        TellEarlyEnd(message);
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
        TellWhenNoUsers();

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

bool CTrelService::CheckInstall(const std::string& program, const UnitPaths& paths, trelString& reason)
{
    return trelServiceInstallCheck::Check(trel_Utf16ToUtf8(GetAccount()), program, paths.registryFile,
                                          paths.runtimeFolder, paths.defaultRuntimeFolder, reason);
}

void CTrelService::TellEarlyEnd(const trelString& message, bool namesRegistryFile) const
{
    if (IsDebug()) {
        Print(message + u"\n");
        return;
    }
    if (namesRegistryFile)
        PrintError(message + u"\n");
    else
        PrintError(trel_Format(u"%s\nRegistry file: %s\n", message, trel_Utf8ToUtf16(trel_GetRegistryFileAbsolute())));
}

void CTrelService::TellWhenNoUsers() const
{
    trelObjectManager* objectManager = trel_GetObjectManager();
    trelStringArray names;
    if (!objectManager || objectManager->GetUserManager()->GetUserNames(names).GetCode() != 0 || !names.empty())
        return;
    trelString program;
    // An unknown path: the program's name stands for it.
    if (trelFileSystem::GetProgramPath(program) != 0)
        program = u"trelserverd";
    else
        program = trel_Utf8ToUtf16(trelFileSystem::ToNative(program));
    const trelString text =
        trel_Format(u"The vault has no users, so no one can log in. To add an administrator, stop the server and run: "
                    u"TREL_REGISTRY_FILE=%s %s --create-admin NAME",
                    trel_Utf8ToUtf16(trelServiceInstallCheck::ShellWord(trel_GetRegistryFileAbsolute())),
                    trel_Utf8ToUtf16(trelServiceInstallCheck::ShellWord(trel_Utf16ToUtf8(program))));
    // A debug run shows the log on its terminal: the line is said there
    // once, by the log when the log takes it.
    const bool logged = trel_GetServerLog().IsOn(TREL_LOG_NORMAL);
    trel_LogMessage(TREL_LOG_NORMAL, u"%s", text);
    if (!IsDebug())
        PrintError(text + u"\n");
    else if (!logged)
        Print(text + u"\n");
}

void CTrelService::Stop()
{
    trel_SetServiceStopping();
    ReportStatus(TREL_SERVICE_STOP_PENDING, 5000);
    LogEvent(u"Trelwise Server exited normally.", 4);
    m_stopEvent.Set();
}

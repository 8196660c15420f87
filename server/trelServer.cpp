/*
 * Brings the vault server up and down and holds process-wide state that other code reads. Free
 * functions work out the runtime folder and its single-instance lock path, suggest a writable
 * folder when that fails, and keep an atomic stopping flag. trelServer's methods run in the order
 * the hosts call them: single-instance lock, vault lock, logs, then the admin, data and request
 * listeners (each awaited before the next starts), then Init, which decides on validation,
 * recovers interrupted changes, checks the structure and starts the object manager, back-end
 * worker and flush thread. Started threads go into m_threads; Shutdown wakes the listeners with
 * loopback connections, polls those threads, and writes the cache snapshot only when all of them
 * ended.
 */
#include "server/trelServer.h"

#include "foundation/trelCrashHandler.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "platform/trelAccount.h"
#include "platform/trelFileSystem.h"
#include "platform/trelLocalPortRange.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "foundation/trelErrorText.h"
#include "platform/trelWinErrorText.h"
#include "server/EventLog.h"
#include "server/trelCheckStructure.h"
#include "foundation/trelTransactionRecovery.h"
#include "foundation/trelVaultRoot.h"
#include "server/trelObjectManager.h"
#include "server/trelRegistryMigration.h"
#include "server/trelServerThreads.h"
#include "server/trelVaultVersion.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Set by trel_SetServiceStopping and never reset in this file; it is atomic so any thread may read
// it without a lock.
std::atomic<bool> g_bServiceStopping{false};

// A crash report's entries also go to the usage log.
void CrashToUsageLog(trelCrashEntryKind kind, uint32_t sequence, trelStringView summary)
{
    // Exception entries go to LogException and every other kind goes to LogStackFrame; the
    // sequence is narrowed to int for the event log.
    if (kind == trelCrashEntryKind::Exception)
        trel_GetEventLog().LogException(static_cast<int>(sequence), summary);
    else
        trel_GetEventLog().LogStackFrame(static_cast<int>(sequence), summary);
}

// Forwards progress to the object manager with a fixed 0..100 range, and does nothing when there
// is none. Only the final call in Init passes running as true.
void SetStartupStatus(int position, int stage, bool running = false)
{
    if (trelObjectManager* om = trel_GetObjectManager())
        om->SetStartupStatus(running, 0, 100, position, stage);
}

// A system text without the line end it comes with.
trelString TrimmedText(trelString text)
{
    // Strips only trailing CR, LF and spaces, so "Access is denied.\r\n" becomes "Access is
    // denied."; leading blanks and tabs stay.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    return text;
}

// "<path as the administrator gave it>: <system reason> (<code>)", or the
// path alone when no reason is known.
trelString NativeFailure(trelStringView path, trelWinError error)
{
    // The path is turned into its native form and then into UTF-16, so the message shows the path
    // as the file system names it.
    const trelString native = trel_Utf8ToUtf16(trelFileSystem::ToNative(path));
    // With no error code, the bare path is returned, without a ": reason (0)" suffix.
    if (error == kWinErrorSuccess)
        return native;
    return trel_Format(u"%s: %s (%d)", native, TrimmedText(trel_GetSystemErrorText(error)), static_cast<int>(error));
}

// Strips whitespace at both ends and makes sure the root ends in a backslash, so callers can
// append file names directly. For example, "  vault \n" becomes "vault\" and an all-blank root
// becomes "\".
trelString TrimmedRoot(trelStringView root)
{
    auto isBlank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
    };
    size_t b = 0, e = root.size();
    while (b < e && isBlank(root[b]))
        ++b;
    while (e > b && isBlank(root[e - 1]))
        --e;
    trelString result(root.substr(b, e - b));
    // The separator is added only when it is missing, so a root that already ends in one does not
    // get a second.
    if (result.empty() || result.back() != u'\\')
        result.push_back(u'\\');
    return result;
}

} // namespace

// An empty TREL_RUNTIME_DIR counts as unset. Trailing slashes are dropped but a lone "/" is kept,
// so "/var/run//" becomes "/var/run" and "///" becomes "/".
std::string trel_GetRuntimeFolder()
{
    const char* dir = std::getenv("TREL_RUNTIME_DIR");
    std::string folder = dir && *dir ? dir : TREL_DEFAULT_RUNTIME_FOLDER;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string trel_GetSingleInstanceLockPath()
{
    const std::string folder = trel_GetRuntimeFolder();
    // The root folder is special-cased so the result is not "//TREL_SERVER_MUTEX".
    return folder == "/" ? "/TREL_SERVER_MUTEX" : folder + "/TREL_SERVER_MUTEX";
}

// Candidates are tried in order. XDG and home must be absolute and pass usable, while
// /run/user/<uid> must only pass usable. The /tmp fallback is returned without any check. For
// example, with uid 1000, an empty XDG value, an unusable /run/user/1000 and a usable "/home/a",
// the result is "/home/a/.trelwise".
std::string trel_SuggestRuntimeFolder(const std::string& xdgRuntimeDir, uint32_t uid, const std::string& home,
                                      const std::function<bool(const std::string&)>& usable)
{
    // Adds a slash only when the folder lacks one. folder.back() needs a non-empty folder, which
    // each caller below guarantees: XDG and home are checked first and userRun is never empty.
    auto under = [](const std::string& folder, const char* name) {
        return folder.back() == '/' ? folder + name : folder + "/" + name;
    };
    const std::string userRun = "/run/user/" + std::to_string(uid);
    const std::string tmp = "/tmp/trelwise-" + std::to_string(uid);
    if (!xdgRuntimeDir.empty() && xdgRuntimeDir.front() == '/' && usable(xdgRuntimeDir))
        return under(xdgRuntimeDir, "trelwise");
    if (usable(userRun))
        return under(userRun, "trelwise");
    if (!home.empty() && home.front() == '/' && usable(home))
        return under(home, ".trelwise");
    return tmp;
}

std::string trel_SuggestRuntimeFolder()
{
    const trelAccount user = trelAccount::Current();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A folder is usable when the current account may write and enter it and it is a directory. An
    // unset XDG_RUNTIME_DIR is passed as empty, which the overload skips.
    return trel_SuggestRuntimeFolder(xdg ? xdg : "", user.Uid(), user.Home(), [&user](const std::string& folder) {
        return user.May(folder, trelAccount::kWrite | trelAccount::kEnter) &&
               trelFileSystem::IsDirectory(trelFileSystem::FromNative(folder));
    });
}

void trel_SetServiceStopping()
{
    g_bServiceStopping.store(true);
}

bool trel_IsServiceStopping()
{
    return g_bServiceStopping.load();
}

void trel_ThrowIfServiceStopping()
{
    // Reads the flag once, so a flag set just after the load is only seen at the next call.
    if (g_bServiceStopping.load())
        throw trelError(TREL_ERR_SERVICE_STOPPING);
}

trelLog* trel_GetPerformanceEmailLog()
{
    // Never freed: usage-log threads may write while the process ends.
    static trelLog* log = new trelLog();
    // Initialising a function-local static is thread-safe, so concurrent first callers all get the
    // same log.
    return log;
}

trelString trel_GetAdminClientPath()
{
    // The two keys are tried in this order, and the first one that opens decides the result.
    const trelString keys[] = {
        trel_Format(u"Software\\Marbleform\\%s\\Trelwise Workgroup\\Clients", u"Marbleform 2007"),
        trelString(u"Software\\Fernleaf\\Trel/Wise\\Clients 2006")};
    for (const trelString& key : keys) {
        // A key that cannot be opened (non-zero result) falls through to the next key.
        if (trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, key) != 0)
            continue;
        uint32_t type = 0;
        std::string data;
        // Once a key opens, a missing or unreadable InstallDirVA ends the search with an empty
        // path; the second key is not consulted.
        if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, u"InstallDirVA", &type, &data) != 0)
            return {};
        trelString folder = trel_GetRegString(HKEY_LOCAL_MACHINE, key, u"InstallDirVA");
        if (folder.size() > 130)
            folder.resize(130); // at most 260 bytes were read
        // The file name is appended with no separator added, so the stored folder has to end in
        // one for the path to be whole.
        return trel_Format(u"%strelVaultAdmin.exe", folder);
    }
    return {};
}

trelServer::trelServer() = default;

trelServer::~trelServer() = default;

int trelServer::CheckSingleInstance(trelString& message)
{
    message.clear();
    const std::string path = trel_GetSingleInstanceLockPath();
    // Takes the part before the last '/'. For "/TREL_SERVER_MUTEX" this part is empty and is
    // replaced with "/" below.
    const std::string folder = path.substr(0, path.rfind('/'));
    const trelString winFolder = trelFileSystem::FromNative(folder.empty() ? "/" : folder);
    // Only a lock that another process holds means a server is running. A
    // runtime folder or lock file that cannot be made is said as it is,
    // with the system's reason, and is no reason to look for a server.
    const trelWinError made = trelFileSystem::CreateDirectories(winFolder);
    // The result of making the folder is only looked at after this lock fails. A folder error
    // followed by a successful lock is ignored.
    const trelWinError locked = m_singleInstance.Lock(trelFileSystem::FromNative(path), false);
    if (locked == kWinErrorSuccess)
        return 0;
    // Only a lock violation counts as another running server; every other lock error is reported
    // as a runtime failure with code 1.
    if (locked == kWinErrorLockViolation) {
        message = TREL_SERVER_ALREADY_RUNNING_MESSAGE;
        return TREL_SERVER_ALREADY_RUNNING;
    }
    // A folder that cannot be made is reported ahead of the lock error, because the lock file
    // cannot exist without it. The message also suggests a folder from trel_SuggestRuntimeFolder.
    if (made != kWinErrorSuccess)
        message = trel_Format(u"The runtime folder %s cannot be made: %s (%d). Set TREL_RUNTIME_DIR to a folder "
                              u"this user may write, such as %s.",
                              trel_Utf8ToUtf16(folder), TrimmedText(trel_GetSystemErrorText(made)),
                              static_cast<int>(made), trel_Utf8ToUtf16(trel_SuggestRuntimeFolder()));
    else
        message = trel_Format(u"The single-instance lock %s cannot be opened: %s (%d).", trel_Utf8ToUtf16(path),
                              TrimmedText(trel_GetSystemErrorText(locked)), static_cast<int>(locked));
    return TREL_SERVER_RUNTIME_FAILED;
}

int trelServer::LockVault(trelStringView root, trelString& message)
{
    message.clear();
    // Cleared first, so GetVaultLockFailure reflects only this call.
    m_strVaultLockFailure.clear();
    const trelString vaultRoot = TrimmedRoot(root);
    const trelString path = vaultRoot + TREL_VAULT_LOCK_FILE;
    trelWinError e = kWinErrorSuccess;
    {
        trelFile file; // made when missing, never emptied or written
        // The inner scope ends the trelFile before m_vaultLock locks the same path, so the lock is
        // the only handle that stays open.
        e = file.Open(path, trelFile::ModeWrite | trelFile::ModeCreate);
    }
    if (e == kWinErrorSuccess)
        e = m_vaultLock.Lock(path, true);
    if (e == kWinErrorSuccess)
        return 0;
    // A sharing violation maps to "already running" (code 3) and leaves m_strVaultLockFailure
    // empty.
    if (e == kWinErrorSharingViolation) {
        message = TREL_SERVER_ALREADY_RUNNING_MESSAGE;
        return TREL_SERVER_ALREADY_RUNNING;
    }
    // Any other error is kept for GetVaultLockFailure and also embedded in the returned message.
    m_strVaultLockFailure = NativeFailure(path, e);
    message = trel_Format(u"Insufficient permissions to path: %s (%s)", vaultRoot, m_strVaultLockFailure);
    return TREL_SERVER_LOG_FAILED;
}

void trelServer::MigrateRegistry()
{
    trel_MigrateRegistry();
}

int trelServer::InitLogs(trelStringView root, trelString& message)
{
    message.clear();
    SetStartupStatus(5, 1);
    // Registered before the log opens, so every crash report from this point also goes through
    // CrashToUsageLog.
    trel_SetCrashUsageHook(CrashToUsageLog);
    const trelString vaultRoot = TrimmedRoot(root);
    // The trimmed root is stored process-wide; Init reads it back through trel_GetVaultRoot.
    trel_SetVaultRoot(vaultRoot);

    // By default every message type is logged (all mask bits set) and all four frequencies are 0.
    const uint32_t mask = trel_GetServerRegDWORD(u"Log Message Types", 0xFFFFFFFFu);
    const int alert = static_cast<int>(trel_GetServerRegDWORD(u"Log Alert Frequency", 0));
    const int assertFreq = static_cast<int>(trel_GetServerRegDWORD(u"Log Assert Frequency", 0));
    const int brk = static_cast<int>(trel_GetServerRegDWORD(u"Log Break Frequency", 0));
    const int trace = static_cast<int>(trel_GetServerRegDWORD(u"Log Trace Frequency", 0));

    trelLog& log = trel_GetServerLog();
    const bool opened = log.Open(vaultRoot + u"server.log", mask);
    // Frequencies are applied even when the open failed.
    log.SetFrequencies(alert, assertFreq, brk, trace);
    if (!opened) {
        message = trel_Format(u"Insufficient permissions to path: %s (%s)", vaultRoot,
                              NativeFailure(vaultRoot + u"server.log", log.GetOpenError()));
        // A failed open ends the progress report with stage 3, the same stage Init uses for its
        // failures.
        SetStartupStatus(100, 3);
        return TREL_SERVER_LOG_FAILED;
    }
    trelLog* email = trel_GetPerformanceEmailLog();
    // Opened only once per process, so a second InitLogs keeps the first file even if the root
    // differs. Its frequencies are reset to 0 on every call.
    if (!email->IsOpen())
        email->Open(vaultRoot + u"TrelwiseServerPerformanceEmail.log", TREL_LOG_PERFORMANCE_EMAIL);
    email->SetFrequencies(0, 0, 0, 0);

    trelVersion version;
    trelString versionText;
    version.GetVersionText(versionText);
    trelString maskText;
    log.GetMaskText(maskText);
    // A row of 114 asterisks marks the start of each run in the log.
    trel_LogMessage(TREL_LOG_NORMAL, trelString(114, u'*'));
    trel_LogMessage(TREL_LOG_NORMAL, u"%s Server Log Started. (VERSION: %d  BUILD: %u).", versionText, 2,
                    version.GetBuildCode());
    trel_LogMessage(TREL_LOG_NORMAL, u"Logging message types: (%u) - %s", log.GetMask(), maskText);
    return 0;
}

// Takes ownership: a null thread is rejected, and a thread that cannot be created is deleted here.
// It is created suspended so its handle is in m_threads before it runs, which means Shutdown polls
// it even if it ends at once.
bool trelServer::StartThread(trelThread* thread)
{
    if (!thread)
        return false;
    if (!thread->CreateThread(true)) {
        delete thread;
        return false;
    }
    m_threads.Add(thread->GetHandle());
    thread->ResumeThread();
    return true;
}

bool trelServer::StartNetwork()
{
    m_strNetworkFailure.clear();
    // An admin failure adds a general error line. Data and request failures are described by
    // AwaitListener alone.
    if (!StartAdminPort()) {
        trel_LogMessage(TREL_LOG_ERRORX, u"Unable to start Trelwise Sever.");
        return false;
    }
    // A port that cannot be listened on serves nobody: a server without it
    // must not go on to say it is running.
    return StartDataPort() && StartRequestPort();
}

bool trelServer::StartAdminPort()
{
    // Read on every start; the default is 20000, and 0 lets the system pick the port (see
    // AwaitListener).
    m_nAdminPort = trel_GetServerRegDWORD(u"Admin Port", 20000);
    const trelServerThreadCreators creators = trel_GetServerThreadCreators();
    // With no admin listener creator registered, nothing is started and the step succeeds.
    if (!creators.adminListener)
        return true;
    // Drops any earlier report for this port, so the wait below only sees this listener's report.
    trel_ForgetListeningPort(trelListenerPort::Admin);
    if (!StartThread(creators.adminListener(m_nAdminPort)))
        return false;
    return AwaitListener(trelListenerPort::Admin, m_nAdminPort);
}

bool trelServer::AwaitListener(trelListenerPort which, uint32_t& port)
{
    // The listener reports once it listens, or once it gave up (a port in
    // use is tried for a few seconds); the wait only bounds a listener that
    // never ran.
    static constexpr const char16_t* kNames[] = {u"Admin", u"Data", u"Request"};
    // The enumerator's value indexes kNames, so it must be 0, 1 or 2 in the order Admin, Data,
    // Request.
    const char16_t* name = kNames[static_cast<int>(which)];
    int32_t error = 0;
    // A returned port of 0 means the listener did not listen, or did not report within
    // TREL_LISTEN_REPORT_WAIT; error then carries its socket error.
    const uint16_t bound = trel_WaitListeningPort(which, TREL_LISTEN_REPORT_WAIT, &error);
    if (bound == 0) {
        // A port in the range the system takes outgoing connections' ports
        // from may be held by any program's connection, now and again.
        trelString outgoing;
        trelLocalPortRange range;
        // The range hint is added only for error 10048, and only when the local port range can be
        // read and includes this port.
        if (error == 10048 && range.Read() && range.HandsOut(port))
            outgoing = trel_Format(u". The port lies in the system's range for outgoing connections "
                                   u"(net.ipv4.ip_local_port_range %d-%d) and is not reserved: add it to "
                                   u"net.ipv4.ip_local_reserved_ports, or choose a port outside that range",
                                   static_cast<int>(range.First()), static_cast<int>(range.Last()));
        // For example, a data port of 30000 outside the outgoing range with error 10048 gives "The
        // Data Port 30000 cannot be opened (socket error 10048): another program holds it. See the
        // server log."
        m_strNetworkFailure = trel_Format(u"The %s Port %d cannot be opened (socket error %d)%s%s. See the server log.",
                                          name, static_cast<int>(port), static_cast<int>(error),
                                          error == 10048 ? u": another program holds it" : u"", outgoing);
        trel_LogMessage(TREL_LOG_ERRORX, u"%s", m_strNetworkFailure);
        return false;
    }
    // A setting of 0: the system picked the port when the listener bound
    // it. The server logs and wakes that one.
    if (port == 0) {
        // port refers to the server's member, so the bound port is stored and Shutdown later wakes
        // the real port.
        port = bound;
        trel_LogMessage(TREL_LOG_NORMAL, u"%s Port set to 0: the system picked PORT: %d.", name,
                        static_cast<int>(port));
    }
    return true;
}

bool trelServer::StartDataPort()
{
    m_nDataPort = trel_GetServerRegDWORD(u"Data Port", 30000);
    // Defaults to 5 workers, clamped to 1..255 by GetThreadCount.
    const int workers = GetThreadCount(u"Data Port Threads", 5);
    const trelServerThreadCreators creators = trel_GetServerThreadCreators();
    if (!creators.dataListener)
        return true;
    trel_ForgetListeningPort(trelListenerPort::Data);
    if (!StartThread(creators.dataListener(static_cast<uint16_t>(m_nDataPort), static_cast<uint32_t>(workers))))
        return false;
    return AwaitListener(trelListenerPort::Data, m_nDataPort);
}

bool trelServer::StartRequestPort()
{
    m_nRequestPort = trel_GetServerRegDWORD(u"Request Port", 40000);
    // Kept for Init's final "Request Port listening" line.
    m_nRequestWorkers = static_cast<uint32_t>(GetThreadCount(u"Request Port Threads", 10));
    const trelServerThreadCreators creators = trel_GetServerThreadCreators();
    if (creators.requestListener) {
        trel_ForgetListeningPort(trelListenerPort::Request);
        if (!StartThread(creators.requestListener(m_nRequestPort, m_nRequestWorkers)))
            return false;
        if (!AwaitListener(trelListenerPort::Request, m_nRequestPort))
            return false;
    }
    // Logged even when no request listener creator exists.
    trel_LogMessage(TREL_LOG_NORMAL,
                    u"Request ports open but unable to handle most requests until server fully running.");
    return true;
}

bool trelServer::StartFileDataUpdateManager()
{
    const trelServerThreadCreators creators = trel_GetServerThreadCreators();
    // With no flush thread creator registered, the step succeeds with nothing started.
    if (!creators.flushThread)
        return true;
    return StartThread(creators.flushThread());
}

bool trelServer::InitBackEnd()
{
    const trelServerThreadCreators creators = trel_GetServerThreadCreators();
    trelObjectManager* om = trel_GetObjectManager();
    // Succeeds without starting anything when there is no worker creator or no object manager.
    if (!creators.backEndWorker || !om)
        return true;
    trelThread* worker = creators.backEndWorker(om);
    if (!worker)
        return false;
    // Unlike StartThread, this keeps the worker suspended until every document's unit is queued,
    // so it starts with a full queue.
    if (!worker->CreateThread(true)) {
        delete worker;
        return false;
    }
    m_threads.Add(worker->GetHandle());
    // With the back-end thread disabled in the registry, nothing is queued but the worker is still
    // resumed.
    if (!om->GetRegParams().m_bDisableBackEndThread && creators.queueDocumentUnit) {
        try {
            trelStringArray names, revisions;
            om->dpGetDocuments(u"", names, revisions);
            for (const trelString& name : names)
                creators.queueDocumentUnit(worker, name);
        } catch (const trelSEHException& e) {
            e.WriteCrashLog(u"trelServer::InitBackEnd");
        }
    }
    worker->ResumeThread();
    return true;
}

int trelServer::GetThreadCount(trelStringView valueName, int defaultCount)
{
    // A stored 0xFFFFFFFF casts to -1 and becomes 1 with a warning, while 300 becomes 255.
    const int n = static_cast<int>(trel_GetServerRegDWORD(valueName, static_cast<uint32_t>(defaultCount)));
    if (n <= 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelServer::GetThreadCount(%s, %d) -- Warning, invalid entry %d. Defaulting to 1 thread.",
                        valueName, defaultCount, n);
        return 1;
    }
    if (n > 255) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelServer::GetThreadCount(%s, %d) -- Warning, invalid entry %d. Defaulting to %d threads.",
                        valueName, defaultCount, n, 255);
        return 255;
    }
    return n;
}

void trelServer::WakePort(uint32_t port)
{
    // Used by Shutdown after the shutdown event is set. A socket that cannot be created returns
    // silently, and the connect result is ignored, so a port with no listener costs only a refused
    // connection.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::close(s);
}

int trelServer::Init(trelString& message)
{
    SetStartupStatus(10, 2);
    message.clear();
    trelValidationDecision decision;
    // The four validation settings are read once and logged as read, before anything acts on them.
    decision.ReadRegistry();
    trel_LogMessage(TREL_LOG_NORMAL, u"Registry value '%s' set to '%s'.", trelValidationDecision::kForceUpdate,
                    decision.GetForceUpdateText());
    trel_LogMessage(TREL_LOG_NORMAL, u"Registry value '%s' set to '%s'.", trelValidationDecision::kValidateVault,
                    decision.GetValidateVaultText());
    trel_LogMessage(TREL_LOG_NORMAL, u"Registry value '%s' set to '%s'.", trelValidationDecision::kValidateNextStartup,
                    decision.GetNextStartupText());
    trel_LogMessage(TREL_LOG_NORMAL, u"Registry value '%s' set to '%s'.", trelValidationDecision::kValidateEveryStartup,
                    decision.GetEveryStartupText());

    SetStartupStatus(15, 4);
    uint32_t lastBuild = 0, currentBuild = 0;
    // mayOpen is false when the vault is newer than this server. lastBuild stays 0 when the vault
    // has no version file, as the log lines below report.
    const bool mayOpen = trelVaultVersion::CheckVaultVersion(lastBuild, currentBuild);
    const bool needsUpdate = trelVaultVersion::NeedsProjectsDataUpdate();
    const bool validate = decision.Decide(needsUpdate, lastBuild, currentBuild);
    // Marked before the version and recovery checks. The validation values are only cleared near
    // the end, when validate was set.
    decision.MarkValidationStarted();

    if (lastBuild != 0) {
        trelString text;
        trelVersion::FormatVersionText(lastBuild, text);
        trel_LogMessage(TREL_LOG_NORMAL, u"Vault was last opened by %s (BUILD: %u).", text, lastBuild);
    } else {
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"Vault new or was last opened by an unknown build (missing version.trel file).");
    }
    if (decision.WasInterrupted()) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Detected that the Trelwise Server was stopped previously before vault "
                                         u"validation / upgrade was finished.");
        trel_LogMessage(TREL_LOG_NORMAL, u"Restarting vault validation / upgrade.");
        trel_LogMessage(TREL_LOG_NORMAL, u"Please do not stop the server until it is fully started.");
    }
    // Checked after the build lines are logged, so the log shows which build last opened the newer
    // vault.
    if (!mayOpen) {
        message = TREL_VAULT_NEWER_MESSAGE;
        trel_LogMessage(TREL_LOG_ERRORX, u"%s", message);
        SetStartupStatus(100, 3);
        return TREL_VAULT_NEWER_THAN_SERVER;
    }
    // A change that a crash cut short is undone from its backups before
    // anything reads the vault's tables (the data cache loads its snapshot
    // later, in the object manager's start-up); the recovery logs each step.
    // A vault that it cannot bring back to what an operation left is not
    // served, and nothing else touches it.
    if (trel_RecoverTransactions(trel_GetVaultRoot()) == TREL_RECOVERY_INCOMPLETE) {
        // Only TREL_RECOVERY_INCOMPLETE stops the start; any other recovery result carries on.
        message = TREL_SERVER_RECOVERY_FAILED_MESSAGE;
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", message);
        SetStartupStatus(100, 3);
        return TREL_SERVER_RECOVERY_FAILED;
    }
    trel_LogMessage(TREL_LOG_NORMAL, validate ? u"Validating vault." : u"Not validating vault.");

    trelObjectManager* om = trel_GetObjectManager();
    if (validate) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Start: Validating vault folder and file structure.");
        SetStartupStatus(30, 5);
        trelCheckStructure check;
        check.Run(trel_GetVaultRoot());
        // Deleted before om->Init, so a snapshot the structure check rejects is never loaded.
        if (check.GetDeleteSnapshot() && om)
            om->GetDataCacheManager()->DeleteSnapshot();
        trel_LogMessage(TREL_LOG_NORMAL, u"End: Validating vault folder and file structure.");
        trel_LogMessage(TREL_LOG_NORMAL, u"Successfully validated the vault folder and file structure.");
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Not validating vault folder and file structure.");
    }
    SetStartupStatus(40, 6);
    SetStartupStatus(45, 7);
    // The object manager is told whether validation ran.
    if (om)
        om->Init(validate);

    SetStartupStatus(70, 15);
    // The results of InitBackEnd and StartFileDataUpdateManager are ignored; the start carries on
    // either way.
    InitBackEnd();
    if (om && om->GetRegParams().m_bDisableTreeCustomProperties)
        trel_LogMessage(TREL_LOG_NORMAL, u"Tree Custom Properties are disabled.");
    SetStartupStatus(75, 16);
    StartFileDataUpdateManager();
    trel_GetEventLog().Start();

    // The force-update setting is cleared only after every subsystem started.
    decision.ClearForceUpdate();
    if (trelVersion::GetMajorVersion(lastBuild) < trelVersion().GetCurrentMajorVersion())
        SetStartupStatus(90, 18);
    // Written on every start, so the next start's lastBuild is this build.
    trelVaultVersion::WriteVaultVersion();
    if (validate)
        decision.ClearValidationValues();
    // The only progress call with running set to true.
    SetStartupStatus(100, 19, true);
    // Both lines are said only once the request port admits requests: a
    // client that waits for either must not be answered "not ready" after
    // it.
    trel_LogMessage(TREL_LOG_NORMAL, u"Server is running.");
    trel_LogMessage(TREL_LOG_NORMAL, u"Request Port listening for connections on PORT: %d. WORKER THREADS: %d",
                    static_cast<int>(m_nRequestPort), static_cast<int>(m_nRequestWorkers));
    return 0;
}

void trelServer::Shutdown()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Shutting down server...");
    trelObjectManager* om = trel_GetObjectManager();
    // The event is set before the ports are woken, so woken listeners find it already set.
    if (om)
        om->m_shutdownEvent.Set();
    WakePort(m_nRequestPort);
    WakePort(m_nDataPort);
    WakePort(m_nAdminPort);

    // Poll returns how many threads are still running after its passes, and the lambda logs each
    // exit code Poll reports.
    m_nThreadsLeft = m_threads.Poll(trelThreadList::kDefaultPollPasses, [](uint32_t code) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelServer::Shutdown() -- ExitCode: %s (%d)", trel_GetErrorText(code),
                        static_cast<int>(code));
    });
    if (m_nThreadsLeft > 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"Server termination error. %d thread(s) did not respond to shutdown request. Forcefully "
                        u"killing them.",
                        static_cast<int>(m_nThreadsLeft));
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Shutdown all threads. Vault is stopped.");
    }

    // The snapshot is written only once nothing can change a table any
    // more: a snapshot taken while threads still write would serve stale
    // tables at the next start.
    if (om) {
        trelDataCacheManager* cache = om->GetDataCacheManager();
        if (m_nThreadsLeft == 0) {
            // The snapshot is dumped only when every thread ended.
            cache->DumpCache();
            const int gets = cache->GetGets(), hits = cache->GetHits(), misses = cache->GetMisses();
            trel_LogMessage(TREL_LOG_DETAIL,
                            u"Data Cache Statistics: Total: [%d] Hits: [%d] Misses: [%d] Hit Rate: [%.2f]", gets, hits,
                            misses, gets > 0 ? static_cast<double>(hits) / gets : 0.0);
        } else {
            // When threads are left, the earlier snapshot is deleted as well, so the next start
            // does not load one that no longer matches the tables.
            cache->DeleteSnapshot();
        }
    }
    trel_GetEventLog().Stop();
    // The server log closes last, after the usage log stopped.
    trel_GetServerLog().Close();
}

/*
 * Runs the server as a systemd service, writes and removes its unit file and drives it through
 * systemctl. ProcessCommandLine is the entry point: it reads dash flags and either installs,
 * removes, starts or stops the unit, or runs the server through Run, as a service or
 * interactively. Install and remove also add or drop this service's name in the registry's
 * event-log source list, which is kept as UTF-16LE multi-strings. Status changes reach systemd
 * through sd_notify, except in interactive mode. The constructor publishes the live instance in an
 * atomic pointer, and the destructor clears it only if it still points at that object.
 */
#include "hosts/service/CNTService.h"

#include "foundation/trelRegistryAccess.h"
#include "hosts/trelHostStartup.h"
#include "platform/trelAbsolutePath.h"
#include "platform/trelEventLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelProcess.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "platform/trelWinErrorText.h"
#include "server/trelServer.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Newest constructed service, which GetInstance returns; null once it is destroyed and no newer
// one exists.
std::atomic<CNTService*> g_pService{nullptr};

// Parent key of every event-log source: its "Sources" multi-string lists the names, and each
// source gets a subkey named after it.
constexpr char16_t kEventLogKey[] = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

std::string Utf8(trelStringView text)
{
    return trel_Utf16ToUtf8(text);
}

// The multi-string value as its entries (UTF-16LE, each ending in NUL, a
// final NUL).
trelStringArray SplitMultiString(const std::string& data)
{
    trelStringArray out;
    trelString current;
    // Reads the bytes as little-endian pairs, so an odd last byte is ignored; an empty entry ends
    // the list, so "A\0 \0\0" gives just "A".
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c =
            static_cast<char16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
        if (c == 0) {
            if (current.empty())
                break;
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Data with no final NUL still keeps its last entry.
    if (!current.empty())
        out.push_back(current);
    return out;
}

// Inverse of SplitMultiString: an empty array gives two zero bytes, and an empty entry would end
// the list early when it is read back.
std::string JoinMultiString(const trelStringArray& entries)
{
    std::string out;
    auto put = [&out](char16_t c) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    };
    for (const trelString& e : entries) {
        for (char16_t c : e)
            put(c);
        put(0);
    }
    put(0);
    return out;
}

// Expand-string data: UTF-16LE with a closing zero unit.
std::string Utf16Bytes(trelStringView text)
{
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
    return out;
}

// Whether a unit file line can hold the text: no control character.
bool UnitCarries(const std::string& text)
{
    // The cast keeps UTF-8 bytes of 0x80 and above from counting as control characters where char
    // is signed.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The text as one word of a unit file line: '%' doubled (systemd's
// specifiers), '$' doubled in a command line (its variables), and within
// double quotes, each backslash and double quote escaped by a backslash,
// when it holds a blank, a quote or a backslash.
std::string UnitWord(const std::string& text, bool commandLine)
{
    // Example: "/opt/a b/100%" with commandLine set gives "/opt/a b/100%%", and the blank makes it
    // quoted. A lone '%' or '$' is doubled but does not cause quoting.
    bool quote = false;
    std::string body;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\')
            quote = true;
        if (c == '%')
            body += '%';
        else if (c == '$' && commandLine)
            body += '$';
        else if (c == '\\' || c == '"')
            body += '\\';
        body += c;
    }
    if (!quote)
        return body;
    return '"' + body + '"';
}

// Empty on failure; InstallService then reports errno through LastErrorText, so nothing may change
// errno between the two.
std::string ProgramPath()
{
    trelString path;
    if (trelFileSystem::GetProgramPath(path) != 0)
        return {};
    return trelFileSystem::ToNative(path);
}

} // namespace

// An empty display name falls back to the service name. Storing this replaces any earlier
// instance.
CNTService::CNTService(trelStringView serviceName, trelStringView displayName)
    : m_strServiceName(serviceName), m_strDisplayName(displayName.empty() ? serviceName : displayName)
{
    g_pService.store(this);
}

CNTService::~CNTService()
{
    CNTService* self = this;
    // The compare-exchange clears the pointer only when it still holds this, so destroying an
    // older instance leaves a newer one published.
    g_pService.compare_exchange_strong(self, nullptr);
}

CNTService* CNTService::GetInstance()
{
    return g_pService.load();
}

void CNTService::Print(const trelString& text) const
{
    const std::string bytes = Utf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void CNTService::PrintError(const trelString& text) const
{
    const std::string bytes = Utf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

trelString CNTService::LastErrorText(int error)
{
    // A negative code means the current errno.
    const int e = error < 0 ? errno : error;
    return trel_Utf8ToUtf16(std::strerror(e));
}

int CNTService::ProcessCommandLine(const std::vector<std::string>& args)
{
    // The last of -i, -u, -s and -e wins. -d and -f return at once with the full argument list, so
    // flags after them are not read.
    enum Action { None, Install, Remove, Start, StopIt } action = None;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Non-flag arguments and a lone "-" are skipped; only the second character counts, so
        // "-install" acts as -i.
        if (a.size() < 2 || a[0] != '-')
            continue;
        // Takes the value attached ("-lname") or consumes the next argument; at the end of the
        // list it is cleared but still counts as given.
        auto value = [&](trelString& out, bool& given) {
            given = true;
            if (a.size() > 2)
                out = trel_Utf8ToUtf16(a.substr(2));
            else if (i + 1 < args.size())
                out = trel_Utf8ToUtf16(args[++i]);
            else
                out.clear();
        };
        bool unused = false;
        switch (a[1]) {
        case 'i':
            action = Install;
            break;
        case 'u':
            action = Remove;
            break;
        case 's':
            action = Start;
            break;
        case 'e':
            action = StopIt;
            break;
        case 'l':
            value(m_strAccount, unused);
            break;
        case 'p': {
            trelString password;
            value(password, m_bPasswordGiven);
            // Only the fact that a password was given is kept, and that makes InstallService
            // refuse. The text is zeroed before it goes out of scope.
            std::fill(password.begin(), password.end(), u'\0');
            break;
        }
        case 'd':
            return RunInteractive(args, false);
        case 'f':
            return RunInteractive(args, true);
        default:
            break;
        }
    }
    switch (action) {
    case Install:
        return InstallService() ? 0 : TREL_EXIT_FAILURE;
    case Remove:
        return RemoveService() ? 0 : TREL_EXIT_FAILURE;
    case Start:
        return StartInstalledService() ? 0 : TREL_EXIT_FAILURE;
    case StopIt:
        return StopInstalledService() ? 0 : TREL_EXIT_FAILURE;
    case None:
        break;
    }
    // No action flag, including -l or -p alone, means running under systemd.
    return RunAsService(args);
}

std::string CNTService::GetUnitFolder()
{
    // Trailing slashes are trimmed, but a lone "/" is kept, so "/srv/units//" becomes
    // "/srv/units".
    trelString folder = trel_GetServerRegString(u"Service Unit Folder");
    if (folder.empty())
        return "/etc/systemd/system";
    std::string native = Utf8(folder);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

std::string CNTService::GetUnitPath()
{
    // The unit name is fixed and does not follow m_strServiceName; every systemctl call here uses
    // the same name.
    return GetUnitFolder() + "/trelService.service";
}

CNTService::UnitPaths CNTService::GetUnitPaths()
{
    UnitPaths paths;
    paths.registryFile = trel_GetRegistryFileAbsolute();
    const std::string runtime = trel_GetRuntimeFolder();
    // The relative form is kept if it cannot be made absolute. The default-folder test compares
    // the resulting path.
    paths.runtimeFolder = trel_AbsoluteNativePath(runtime);
    if (paths.runtimeFolder.empty())
        paths.runtimeFolder = runtime;
    paths.defaultRuntimeFolder = paths.runtimeFolder == TREL_DEFAULT_RUNTIME_FOLDER;
    return paths;
}

bool CNTService::BuildUnitText(const std::string& programPath, const UnitPaths& paths, std::string& text,
                               trelString& error) const
{
    const std::string account = Utf8(m_strAccount);
    // Every value is checked before any text is built; the error names the first value that fails.
    for (const std::string* value : {&programPath, &paths.registryFile, &paths.runtimeFolder, &account}) {
        if (!UnitCarries(*value)) {
            error =
                trel_Format(u"%s holds a control character, which a unit file cannot carry", trel_Utf8ToUtf16(*value));
            return false;
        }
    }
    // An account with such characters is rejected rather than quoted.
    if (account.find_first_of(" \t\"'\\") != std::string::npos) {
        error = trel_Format(u"the account name %s holds a blank, a quote or a backslash, which User= cannot carry",
                            m_strAccount);
        return false;
    }
    text.clear();
    text += "[Unit]\n";
    text += "Description=" + Utf8(m_strDisplayName) + "\n";
    text += "After=network.target\n\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    // Only ExecStart doubles '$', because systemd expands variables there; Environment values are
    // written with commandLine false.
    text += "ExecStart=" + UnitWord(programPath, true) + "\n";
    if (!account.empty())
        text += "User=" + UnitWord(account, false) + "\n";
    // The service reads the registry file and runtime folder of the program
    // that installed it, whatever folder systemd starts it in.
    text += "Environment=" + UnitWord("TREL_REGISTRY_FILE=" + paths.registryFile, false) + "\n";
    text += "Environment=" + UnitWord("TREL_RUNTIME_DIR=" + paths.runtimeFolder, false) + "\n";
    // The default runtime folder is made by systemd, for the account the
    // service runs under, and kept after a stop: every server on this
    // machine shares it.
    if (paths.defaultRuntimeFolder) {
        text += "RuntimeDirectory=trelwise\n";
        text += "RuntimeDirectoryPreserve=yes\n";
    }
    // Systemd's stop timeout, which the EXTEND_TIMEOUT_USEC that ReportStatus sends while stopping
    // can lengthen.
    text += "TimeoutStopSec=60\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return true;
}

bool CNTService::InstallService()
{
    // The checks run in order (password, program path, unit text, CheckInstall), and nothing is
    // written until all of them pass.
    if (m_bPasswordGiven) {
        Print(trel_Format(u"Unable to install %s - %s\n", m_strDisplayName,
                          u"a password is not accepted: the service runs under its account without a stored password"));
        return false;
    }
    const std::string program = ProgramPath();
    if (program.empty()) {
        Print(trel_Format(u"Unable to install %s - %s\n", m_strDisplayName, LastErrorText()));
        return false;
    }
    const UnitPaths paths = GetUnitPaths();
    std::string text;
    trelString reason;
    if (!BuildUnitText(program, paths, text, reason) || !CheckInstall(program, paths, reason)) {
        Print(trel_Format(u"Unable to install %s - %s\n", m_strDisplayName, reason));
        return false;
    }
    const trelString unit = trelFileSystem::FromNative(GetUnitPath());
    // A nonzero error aborts before systemd is told of any change.
    if (trelWinError e = trelFileSystem::ReplaceFileAtomic(unit, text)) {
        Print(trel_Format(u"CreateService failed - %s\n", trel_GetSystemErrorText(e)));
        return false;
    }
    // The unit file is in place: a reload or an event source that fails is
    // told, and the installation stands.
    if (Systemctl({"daemon-reload"}) != 0)
        Print(u"systemctl daemon-reload failed: the unit is read at the next reload.\n");
    Print(trel_Format(u"%s installed.\n", m_strDisplayName));
    if (!RegisterEventLogSource(trel_Utf8ToUtf16(program), 7))
        Print(u"Unable to register the event log source.\n");
    LogEvent(u"Service installed", 4);
    return true;
}

bool CNTService::RemoveService()
{
    const trelString unit = trelFileSystem::FromNative(GetUnitPath());
    // A missing unit file means nothing is installed: nothing is stopped or deleted.
    if (!trelFileSystem::Exists(unit)) {
        Print(trel_Format(u"OpenService failed - %s\n", trel_GetSystemErrorText(1060)));
        return false;
    }
    Print(trel_Format(u"Stopping %s.", m_strDisplayName));
    (void)Systemctl({"stop", "--no-block", "trelService.service"}); // WaitForState tells
    // The stop is queued with --no-block so dots can be printed while polling. A failed stop is
    // reported, but the unit file is still deleted.
    const bool stopped = WaitForState("deactivating", "inactive");
    Print(trel_Format(stopped ? u"\n%s stopped.\n" : u"\n%s failed to stop.\n", m_strDisplayName));
    if (trelWinError e = trelFileSystem::DeleteFile(unit)) {
        Print(trel_Format(u"DeleteService failed - %s\n", trel_GetSystemErrorText(e)));
        return false;
    }
    // The reload makes systemd drop the deleted unit now.
    if (Systemctl({"daemon-reload"}) != 0)
        Print(u"systemctl daemon-reload failed: the unit is dropped at the next reload.\n");
    Print(trel_Format(u"%s removed.\n", m_strDisplayName));
    if (!DeregisterEventLogSource())
        Print(u"Unable to deregister the event log source.\n");
    return true;
}

bool CNTService::StopInstalledService()
{
    if (!trelFileSystem::Exists(trelFileSystem::FromNative(GetUnitPath()))) {
        Print(trel_Format(u"OpenService failed - %s\n", trel_GetSystemErrorText(1060)));
        return false;
    }
    Print(trel_Format(u"Stopping %s.", m_strDisplayName));
    (void)Systemctl({"stop", "--no-block", "trelService.service"}); // WaitForState tells
    const bool stopped = WaitForState("deactivating", "inactive");
    Print(trel_Format(stopped ? u"\n%s stopped.\n" : u"\n%s failed to stop.\n", m_strDisplayName));
    return stopped;
}

bool CNTService::StartInstalledService()
{
    if (!trelFileSystem::Exists(trelFileSystem::FromNative(GetUnitPath()))) {
        Print(trel_Format(u"OpenService failed - %s\n", trel_GetSystemErrorText(1060)));
        return false;
    }
    Print(trel_Format(u"Starting up %s.", m_strDisplayName));
    // --no-block returns once the start is queued; WaitForState then decides success.
    if (Systemctl({"start", "--no-block", "trelService.service"}) != 0) {
        Print(trel_Format(u"\n%s failed to start: %s\n", m_strDisplayName, u"systemctl start failed"));
        return false;
    }
    const bool started = WaitForState("activating", "active");
    Print(trel_Format(started ? u"\n%s started.\n" : u"\n%s failed to start.\n", m_strDisplayName));
    return started;
}

int CNTService::Systemctl(const std::vector<std::string>& args, std::string* output) const
{
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return trel_RunProcess(argv, output);
}

bool CNTService::WaitForState(const char* pending, const char* wanted) const
{
    // Polls once a second while the state equals the pending one, printing a dot each time. It
    // returns true only if the first other state is the wanted one: "activating", "activating",
    // "active" prints two dots and gives true, while "failed" gives false.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (;;) {
        std::string out;
        // A query that fails prints nothing: neither pending nor wanted.
        (void)Systemctl({"is-active", "trelService.service"}, &out);
        // Removes the trailing newline from systemctl's output before comparing.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
            out.pop_back();
        if (out != pending)
            return out == wanted;
        Print(u".");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

bool CNTService::RegisterEventLogSource(trelStringView programPath, uint32_t types)
{
    const trelString key = trelString(kEventLogKey) + u"\\" + m_strServiceName;
    // Every value is written even after an earlier write fails; ok gathers the results.
    bool ok = trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"EventMessageFile", REG_EXPAND_SZ,
                                     Utf16Bytes(programPath)) == 0;
    // Little-endian DWORD bytes.
    std::string dword(4, '\0');
    for (int i = 0; i < 4; ++i)
        dword[static_cast<size_t>(i)] = static_cast<char>((types >> (8 * i)) & 0xFF);
    ok = trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"TypesSupported", REG_DWORD, dword) == 0 && ok;

    // A rewrite keeps the type the existing value has. The reset after a failed query keeps
    // whatever that query left out of the type used.
    uint32_t type = REG_MULTI_SZ;
    std::string data;
    trelStringArray sources;
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kEventLogKey, u"Sources", &type, &data) == 0)
        sources = SplitMultiString(data);
    else
        type = REG_MULTI_SZ;
    // A name already listed is not added twice; the result then reflects only the two value
    // writes.
    for (const trelString& s : sources)
        if (s == m_strServiceName)
            return ok;
    sources.push_back(m_strServiceName);
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kEventLogKey, u"Sources", type, JoinMultiString(sources)) == 0 &&
           ok;
}

bool CNTService::DeregisterEventLogSource()
{
    const trelString key = trelString(kEventLogKey) + u"\\" + m_strServiceName;
    // The source's key goes with its values; a key that is not there is
    // deregistered already.
    const trelWinError e = trelRegistry::DeleteKey(HKEY_LOCAL_MACHINE, key);
    // A key that is already gone counts as success.
    bool ok = e == 0 || e == kWinErrorFileNotFound || e == kWinErrorPathNotFound;
    uint32_t type = REG_MULTI_SZ;
    std::string data;
    // With no Sources value there is no name to drop.
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kEventLogKey, u"Sources", &type, &data) != 0)
        return ok;
    // Drops every copy of the name and keeps the others in their order.
    trelStringArray sources = SplitMultiString(data), kept;
    for (const trelString& s : sources)
        if (s != m_strServiceName)
            kept.push_back(s);
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kEventLogKey, u"Sources", type, JoinMultiString(kept)) == 0 && ok;
}

void CNTService::LogEvent(trelStringView text, uint32_t type, uint32_t eventId)
{
    // An event ID of zero means a default chosen from the type.
    if (eventId == 0)
        eventId = type == 1 ? 0xC0000002u : type == 2 ? 0x80000001u : 0x40000000u;
    trelEventSource source;
    // If the source cannot be registered, the message is dropped without a report.
    if (!source.Register(m_strServiceName))
        return;
    source.Report(static_cast<uint16_t>(type), 0, eventId, trelStringArray{trelString(text)});
}

bool CNTService::ReportStatus(uint32_t state, uint32_t waitHintMs, uint32_t exitCode)
{
    // The mutex keeps the state and checkpoint consistent when several threads report.
    std::lock_guard<std::mutex> guard(m_statusMutex);
    m_nCurrentState = state;
    // The checkpoint grows only on pending states.
    if (state != TREL_SERVICE_RUNNING && state != TREL_SERVICE_STOPPED)
        ++m_nCheckPoint;
    // Interactive runs record the state but tell systemd nothing.
    if (m_bInteractive)
        return true;
    std::string message;
    switch (state) {
    case TREL_SERVICE_START_PENDING:
        // Milliseconds become microseconds in 64 bits, so large hints do not overflow: 3000 ms
        // gives 3000000.
        message = "STATUS=Starting\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{waitHintMs} * 1000);
        break;
    case TREL_SERVICE_RUNNING:
        message = "STATUS=Running";
        break;
    case TREL_SERVICE_STOP_PENDING:
        message = "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{waitHintMs} * 1000);
        break;
    case TREL_SERVICE_STOPPED:
        message = "STATUS=Stopped";
        // A nonzero exit code is passed to systemd as EXIT_STATUS.
        if (exitCode)
            message += "\nEXIT_STATUS=" + std::to_string(exitCode);
        break;
    // Other states are recorded but not sent.
    default:
        return true;
    }
    sd_notify(0, message.c_str());
    return true;
}

void CNTService::NotifyReady()
{
    // The unit is Type=notify, so systemd counts the start as finished only after READY=1.
    if (!m_bInteractive)
        sd_notify(0, "READY=1\nSTATUS=Running");
}

int CNTService::RunAsService(const std::vector<std::string>& args)
{
    // START_PENDING is sent before Run and STOPPED with its exit code after Run returns.
    ReportStatus(TREL_SERVICE_START_PENDING, 3000);
    const int code = Run(args);
    ReportStatus(TREL_SERVICE_STOPPED, 3000, static_cast<uint32_t>(code));
    return code;
}

int CNTService::RunInteractive(const std::vector<std::string>& args, bool faceless)
{
    // Set before Run so ReportStatus and NotifyReady skip sd_notify; -f runs without the debug
    // banner.
    m_bInteractive = true;
    m_bDebug = !faceless;
    if (m_bDebug)
        Print(trel_Format(u"Debugging %s.\n", m_strDisplayName));
    return Run(args);
}

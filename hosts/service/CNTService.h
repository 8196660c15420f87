#pragma once
// The generic service shell of the server program: its command line, the
// systemd unit that installs it, start and stop through systemctl, the
// foreground (debug) and faceless runs, the event log and the status told
// to systemd. The application class derives from it and supplies Run and
// Stop.
#include "platform/trelEvent.h"
#include "platform/trelString.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Service states as the shell reports them.
enum trelServiceState : uint32_t {
    TREL_SERVICE_STOPPED = 1,
    TREL_SERVICE_START_PENDING = 2,
    TREL_SERVICE_STOP_PENDING = 3,
    TREL_SERVICE_RUNNING = 4,
    TREL_SERVICE_CONTINUE_PENDING = 5,
    TREL_SERVICE_PAUSE_PENDING = 6,
};

// Exit status of the program: 0, 3 (another server runs), 7 (the log
// cannot be opened), anything else 1.
inline constexpr int TREL_EXIT_FAILURE = 1;

class CNTService {
public:
    CNTService(trelStringView serviceName, trelStringView displayName = {});
    virtual ~CNTService();
    CNTService(const CNTService&) = delete;
    CNTService& operator=(const CNTService&) = delete;

    // The one shell of the process; null when none exists.
    static CNTService* GetInstance();

    virtual int Run(const std::vector<std::string>& args) = 0;
    virtual void Stop() = 0;
    virtual void Pause() {}
    virtual void Continue() {}
    virtual void Shutdown() {}

    // Parses the arguments (the program name first) and runs the chosen
    // action; returns the program's exit status.
    virtual int ProcessCommandLine(const std::vector<std::string>& args);
    virtual int RunAsService(const std::vector<std::string>& args);
    // Writes the unit, tells systemd to read it and registers the event
    // source. Nothing is written when a password was given, when the unit
    // cannot be built, or when CheckInstall refuses.
    [[nodiscard]] virtual bool InstallService();
    [[nodiscard]] virtual bool RemoveService();
    [[nodiscard]] virtual bool StopInstalledService();
    [[nodiscard]] virtual bool StartInstalledService();
    virtual int RunInteractive(const std::vector<std::string>& args, bool faceless);
    [[nodiscard]] virtual bool RegisterEventLogSource(trelStringView programPath, uint32_t types);
    [[nodiscard]] virtual bool DeregisterEventLogSource();
    // Writes the text to the system's event log (1 error, 2 warning, 4
    // information).
    virtual void LogEvent(trelStringView text, uint32_t type = 4, uint32_t eventId = 0);

    // Records the state and tells systemd (skipped in a debug run and when
    // no service manager listens). exitCode: the program's exit code. The
    // main thread and the thread that takes the stop signals both report:
    // one report at a time, so that the state recorded last is the one told
    // last.
    bool ReportStatus(uint32_t state, uint32_t waitHintMs = 3000, uint32_t exitCode = 0);
    uint32_t GetCurrentState() const { return m_nCurrentState.load(); }
    // Tells systemd that start-up is complete (skipped in interactive runs).
    void NotifyReady();

    // Console output of the actions (standard output); a debug run mirrors
    // the server log there too.
    void Print(const trelString& text) const;
    // Standard error: what a service run tells systemd's journal.
    void PrintError(const trelString& text) const;

    // The folder of the unit file: the server setting "Service Unit Folder",
    // default /etc/systemd/system (native form).
    static std::string GetUnitFolder();
    // "<unit folder>/trelService.service".
    static std::string GetUnitPath();
    // What the unit gives the service besides its program: the registry file
    // and the runtime folder this process uses, as absolute native paths,
    // and whether that is the default runtime folder, which systemd then
    // makes for the service's account (RuntimeDirectory=).
    struct UnitPaths {
        std::string registryFile;
        std::string runtimeFolder;
        bool defaultRuntimeFolder = false;
    };
    static UnitPaths GetUnitPaths();
    // The unit file's text for the program at the path with those paths, and
    // the account when one was given (User=). False, with the reason, when a
    // path or the account holds a character that a unit file cannot carry
    // (a control character).
    [[nodiscard]] bool BuildUnitText(const std::string& programPath, const UnitPaths& paths, std::string& text,
                                     trelString& error) const;

    const trelString& GetServiceName() const { return m_strServiceName; }
    const trelString& GetDisplayName() const { return m_strDisplayName; }
    const trelString& GetAccount() const { return m_strAccount; }
    bool IsInteractive() const { return m_bInteractive; }
    bool IsDebug() const { return m_bDebug; }

protected:
    // Whether a service installed to run the program (its absolute native
    // path) with those paths would start; false with the reason (the error
    // text of "Unable to install"). The shell itself asks nothing.
    [[nodiscard]] virtual bool CheckInstall(const std::string& program, const UnitPaths& paths, trelString& reason)
    {
        (void)program;
        (void)paths;
        (void)reason;
        return true;
    }
    // The system's text for the last error (errno), or for the given one.
    static trelString LastErrorText(int error = -1);
    // Runs systemctl with the arguments; its exit status (-1: not started).
    [[nodiscard]] int Systemctl(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // Polls "systemctl is-active" once a second, printing "." while the
    // unit is in the pending state; true when it ends in the wanted one.
    [[nodiscard]] bool WaitForState(const char* pending, const char* wanted) const;

    trelString m_strServiceName;
    trelString m_strDisplayName;
    trelString m_strAccount;
    bool m_bPasswordGiven = false;
    // Both under m_statusMutex; the state is also read without it.
    uint32_t m_nCheckPoint = 0;
    std::atomic<uint32_t> m_nCurrentState{TREL_SERVICE_STOPPED};
    std::mutex m_statusMutex;
    bool m_bInteractive = false;
    bool m_bDebug = false;
    // Set by Stop; Run waits on it.
    trelEvent m_stopEvent{true, false};
};

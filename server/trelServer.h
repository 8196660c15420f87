#pragma once
// The server object that the hosts drive to bring the vault server up and
// down, and the process-wide items every subsystem reaches: the
// service-stopping flag, the performance-email log and the path of the
// administration client.
//
// The hosts call, on one thread and in this order: CheckSingleInstance,
// LockVault, MigrateRegistry, InitLogs, StartNetwork, Init, then (after
// running) Shutdown once. A non-zero code of CheckSingleInstance, LockVault,
// InitLogs or Init ends the program without Shutdown.
#include "platform/trelFileLock.h"
#include "platform/trelShareLock.h"
#include "foundation/trelLog.h"
#include "platform/trelString.h"
#include "platform/trelThread.h"
#include "server/trelServerThreads.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr int TREL_SERVER_ALREADY_RUNNING = 3;
inline constexpr int TREL_SERVER_LOG_FAILED = 7;
// CheckSingleInstance: the runtime folder or its lock file cannot be made.
inline constexpr int TREL_SERVER_RUNTIME_FAILED = 1;
inline constexpr char16_t TREL_SERVER_ALREADY_RUNNING_MESSAGE[] =
    u"A Trelwise Server is already running.  Shutting down this one.";
// Init: changes that a crash cut short could not all be undone.
inline constexpr int TREL_SERVER_RECOVERY_FAILED = 0x303;
inline constexpr char16_t TREL_SERVER_RECOVERY_FAILED_MESSAGE[] =
    u"Interrupted changes of the vault could not be undone; the vault is not served. See the server log.";

class trelServer {
public:
    trelServer();
    virtual ~trelServer();
    trelServer(const trelServer&) = delete;
    trelServer& operator=(const trelServer&) = delete;

    // 0, or 3 with its message when another server holds the single-instance
    // lock ("TREL_SERVER_MUTEX" in the runtime folder, made when missing);
    // 1 with a message naming the folder (or lock file) and the system's
    // error when that cannot be made, and (the folder) a runtime folder this
    // user may use (trel_SuggestRuntimeFolder).
    int CheckSingleInstance(trelString& message);
    // Holds the vault for the process's life: an exclusive lock on
    // "vault.lock" in the vault root (made when missing), whatever runtime
    // folder each process has. 0; 3 with the "already running" message when
    // another process holds it; 7 with "Insufficient permissions to path: %s"
    // followed by the lock file's native path and the system's reason in
    // parentheses when the lock file cannot be made or locked
    // (GetVaultLockFailure then holds that path and reason). The hosts call
    // it right after CheckSingleInstance, before anything touches the vault.
    int LockVault(trelStringView root, trelString& message);
    // "<lock file>: <reason> (<code>)" of the last LockVault that failed
    // other than by another process's lock; empty otherwise.
    const trelString& GetVaultLockFailure() const { return m_strVaultLockFailure; }
    void MigrateRegistry();
    // 0, or 7 with "Insufficient permissions to path: %s" when the server log
    // cannot be opened in the vault root, followed by the log file's native
    // path and the system's reason in parentheses.
    int InitLogs(trelStringView root, trelString& message);
    // Starts the admin, data and request listeners, each once the one
    // before listens; false when a listener cannot be started or cannot
    // listen on its port (after its tries of a port in use; the later ones
    // are then not started). GetNetworkFailure then names the port; a port
    // in use that the system hands out to outgoing connections
    // (trelLocalPortRange) is said to be one, with the setting.
    bool StartNetwork();
    // Why StartNetwork failed: the port and its socket error; empty when it
    // did not fail on a port.
    const trelString& GetNetworkFailure() const { return m_strNetworkFailure; }
    // The start-up: validation decision, recovery of interrupted changes,
    // structure check, object manager, back-end worker, flush thread and
    // usage log. 0, or 0x302 with its message when the vault is newer than
    // this server, or 0x303 with its message when the recovery cannot
    // finish (the vault is left as it is, its journals kept).
    int Init(trelString& message);
    // Stops the threads, writes the cache snapshot when every thread ended,
    // stops the usage log and closes the server log.
    void Shutdown();

    // The thread count of a registry value, brought into 1..255 with a
    // warning.
    int GetThreadCount(trelStringView valueName, int defaultCount);
    // One loopback connection to the port, closed at once.
    static void WakePort(uint32_t port);

    bool StartAdminPort();
    bool StartDataPort();
    bool StartRequestPort();
    bool StartFileDataUpdateManager();
    bool InitBackEnd();

    // The threads the server started, polled by Shutdown (tests shorten the
    // pause between polls).
    trelThreadList& GetThreadList() { return m_threads; }
    // Threads that had not ended when Shutdown gave up polling them; the host
    // then ends the process at once instead of destroying what they use.
    size_t GetThreadsLeft() const { return m_nThreadsLeft; }

    uint32_t GetDataPort() const { return m_nDataPort; }
    uint32_t GetRequestPort() const { return m_nRequestPort; }
    uint32_t GetAdminPort() const { return m_nAdminPort; }
    uint32_t GetRequestWorkers() const { return m_nRequestWorkers; }

private:
    // Creates the thread suspended, registers its handle, lets it run.
    bool StartThread(trelThread* thread);
    // Waits for the listener's report: false, with the failure said, when
    // it could not listen; a port setting of 0 becomes the port it got.
    bool AwaitListener(trelListenerPort which, uint32_t& port);

    trelThreadList m_threads;
    trelFileLock m_singleInstance;
    trelShareLock m_vaultLock;
    uint32_t m_nDataPort = 30000;
    uint32_t m_nRequestPort = 40000;
    uint32_t m_nAdminPort = 20000;
    uint32_t m_nRequestWorkers = 10;
    size_t m_nThreadsLeft = 0;
    trelString m_strNetworkFailure;
    trelString m_strVaultLockFailure;
};

// How long the start-up waits for a listener to say whether it listens: it
// tries a port in use for a few seconds and then reports.
inline constexpr std::chrono::seconds TREL_LISTEN_REPORT_WAIT{30};

// The name of the lock file in the vault root that one process at a time
// holds (trelServer::LockVault).
inline constexpr char16_t TREL_VAULT_LOCK_FILE[] = u"vault.lock";

// The runtime folder when TREL_RUNTIME_DIR is not set.
inline constexpr char TREL_DEFAULT_RUNTIME_FOLDER[] = "/run/trelwise";
// The runtime folder: TREL_RUNTIME_DIR (default /run/trelwise), native
// form, without a trailing '/'.
std::string trel_GetRuntimeFolder();
// The single-instance lock file: "TREL_SERVER_MUTEX" in the runtime folder,
// native form.
std::string trel_GetSingleInstanceLockPath();
// A runtime folder to suggest to a user who cannot make the one set: a
// "trelwise" folder in the first of XDG_RUNTIME_DIR, /run/user/<uid>, the
// home folder (as ".trelwise" there) and /tmp (as "trelwise-<uid>") that
// exists and that the user may write.
std::string trel_SuggestRuntimeFolder();
// The same from the facts given: usable tells whether a folder exists and
// the user may write it.
std::string trel_SuggestRuntimeFolder(const std::string& xdgRuntimeDir, uint32_t uid, const std::string& home,
                                      const std::function<bool(const std::string&)>& usable);

// The service-stopping flag: set once, never cleared; read from any thread.
void trel_SetServiceStopping();
bool trel_IsServiceStopping();
// Throws trelError with code 18 once the flag is set; nothing before.
void trel_ThrowIfServiceStopping();

// The performance-email log, opened by InitLogs on
// "TrelwiseServerPerformanceEmail.log" in the vault root.
trelLog* trel_GetPerformanceEmailLog();

// The full path of the administration client program from its install
// folder in the registry; empty when neither key holds it.
trelString trel_GetAdminClientPath();

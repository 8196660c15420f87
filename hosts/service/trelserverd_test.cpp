// The server program run as its users run it: a real process on a
// temporary vault and registry, stopped with SIGTERM.
#include "datamgr/trelUserManager.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "network/trelNetContainer.h"
#include "platform/trelFileSystem.h"
#include "platform/trelProcess.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "records/trelProjects.h"
#include "records/trelGlobalSettings.h"
#include "server/trelServer.h"
#include "server/trelVaultVersion.h"
#include "hosts/service/trelAdminCreator.h"
#include "platform/trelFaultInjection.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelOtherAccount.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelSpawn.h"
#include "testsupport/trelTestBytes.h"
#include "tree/trelTreeItem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The file's bytes; empty when there is no file.
std::string ReadFile(const std::string& native)
{
    std::string bytes;
    const trelWinError e = trelFileSystem::ReadFile(trelFileSystem::FromNative(native), bytes);
    EXPECT_TRUE(trel_DoneOrMissing(e));
    if (e)
        bytes.clear();
    return bytes;
}

void WriteFile(const std::string& native, const std::string& bytes)
{
    ASSERT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(native), bytes), 0u);
}

// One run of the program with its own output and error files.
struct Child {
    pid_t pid = -1;
    std::string out;
    std::string err;
};

class ServerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_registry = m_env.NativePath() + "/registry.reg";
        m_runtime = m_env.NativePath() + "/run";
        m_vault = m_env.NativePath() + "/vault";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_vault)));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_runtime)));
        ::setenv("TREL_REGISTRY_FILE", m_registry.c_str(), 1);
        ::setenv("TREL_RUNTIME_DIR", m_runtime.c_str(), 1);
        SetRoot(m_vault);
        // Ports of this test process alone, so that test programs running at
        // once do not meet on the default ports. They lie below the range
        // the system hands out to outgoing connections (32768 and up), where
        // a client socket of another test could hold one of them, so that the
        // server's bind failed and that port never answered; and below the
        // kill test's (20000 and up).
        m_nBasePort = 10000 + static_cast<uint32_t>(getpid() % 3000) * 3;
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Admin Port", m_nBasePort));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Data Port", m_nBasePort + 1));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Request Port", m_nBasePort + 2));
    }
    std::string ListeningLine() const
    {
        return "Request Port listening for connections on PORT: " + std::to_string(m_nBasePort + 2) +
               ". WORKER THREADS: 10";
    }
    void SetRoot(const std::string& native)
    {
        ASSERT_TRUE(trel_SetServerRegString(u"rootPath", trelFileSystem::FromNative(native) + u"\\"));
    }

    Child Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& input = {})
    {
        std::vector<std::string> argv{TREL_SERVERD_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return Spawn(argv, extraEnv, input);
    }
    // Any program (argv[0] its path), in the folder given or this one.
    Child Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {},
                const std::string& input = {}, const std::string& folder = {})
    {
        Child run;
        run.out = m_env.NativePath() + "/out" + std::to_string(m_nRuns++) + ".txt";
        run.err = run.out + ".err";
        std::vector<char*> a;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        // The extra entries replace those of the same name.
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const std::string& x : extraEnv)
                replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
            if (!replaced)
                env.push_back(entry);
        }
        std::vector<char*> e;
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!input.empty())
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        EXPECT_EQ(posix_spawn(&run.pid, a[0], &actions, nullptr, a.data(), e.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    // The exit status; a sanitizer's report on standard error fails the
    // test with it.
    static int Wait(const Child& run)
    {
        int status = 0;
        EXPECT_EQ(waitpid(run.pid, &status, 0), run.pid);
        const std::string err = ReadFile(run.err);
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Waits (at most a few minutes, for slow machines) until the text shows
    // up in the server log, written by the program started as run.
    bool WaitForLog(const std::string& text, const Child& run, size_t from = 0)
    {
        return WaitForText(m_vault + "/server.log", text, run, from);
    }
    // Waits (as long) until the text shows up in the file. A program that
    // ended writes no more: the wait stops at once and fails with its
    // status and output (the exit is left for Wait to reap).
    static bool WaitForText(const std::string& file, const std::string& text, const Child& run, size_t from = 0)
    {
        for (int i = 0; i < 3000; ++i) {
            if (ReadFile(file).find(text, from) != std::string::npos)
                return true;
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == run.pid) {
                const std::string how = info.si_code == CLD_EXITED ? "with status " + std::to_string(info.si_status)
                                                                   : "by signal " + std::to_string(info.si_status);
                ADD_FAILURE() << "the program ended " << how << " before \"" << text << "\" was in " << file
                              << "\nits output:\n"
                              << ReadFile(run.out) << "\nits errors:\n"
                              << ReadFile(run.err);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string Log() { return ReadFile(m_vault + "/server.log"); }
    // A copy of the program in the folder (made, mode 755), with the mode
    // given: what another account runs, or a run with the source tree
    // hidden, does not then depend on where the build lies.
    std::string CopyOfProgram(const std::string& folder, mode_t mode = 0755)
    {
        const std::string copy = folder + "/trelserverd";
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(folder)));
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(0u, trelFileSystem::CopyFile(trelFileSystem::FromNative(TREL_SERVERD_PATH),
                                               trelFileSystem::FromNative(copy)));
        EXPECT_EQ(::chmod(copy.c_str(), mode), 0);
        return copy;
    }

    trelTempFolder m_env;
    std::string m_registry, m_runtime, m_vault;
    int m_nRuns = 0;
    uint32_t m_nBasePort = 0;
};

TEST_F(ServerProgram, RunsOnAnEmptyFolderStopsOnSigtermAndRefusesASecondInstance)
{
    const std::string stages = m_env.NativePath() + "/stages.txt";
    const std::string stageHook = "TREL_TEST_STAGE_FILE=" + stages;
    Child first = Start({"-d"}, {stageHook});
    ASSERT_TRUE(WaitForLog(ListeningLine(), first));
    std::string log = Log();
    const size_t a = log.find("Validating vault.");
    const size_t b = log.find("Server is running.", a);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_LT(b, log.find("Request Port listening"));
    EXPECT_TRUE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/tvxrc/version.trel")));

    Child second = Start({"-d"});
    EXPECT_EQ(Wait(second), 3);
    EXPECT_NE(ReadFile(second.out).find("A Trelwise Server is already running.  Shutting down this one."),
              std::string::npos);

    ASSERT_TRUE(WaitForText(first.out, "Build: ", first));
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(first), 0);
    log = Log();
    EXPECT_NE(log.find("Shutdown all threads. Vault is stopped."), std::string::npos);
    EXPECT_TRUE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/data/cache.store")));
    const std::string out = ReadFile(first.out);
    EXPECT_EQ(out.rfind("Debugging Trelwise Server.\n", 0), 0u) << out;
    EXPECT_NE(out.find("Stopping Trelwise Server.\n"), std::string::npos);
    EXPECT_NE(out.find("Server is running."), std::string::npos) << "the log is mirrored to the terminal";
    // A vault without users says once, in the log and so on the terminal,
    // how to add an administrator.
    const std::string noUsers = "The vault has no users, so no one can log in. To add an administrator, stop the "
                                "server and run: TREL_REGISTRY_FILE=" +
                                m_registry + " " + TREL_SERVERD_PATH + " --create-admin NAME";
    EXPECT_EQ(Count(out, noUsers), 1u) << out;
    EXPECT_EQ(Count(log, noUsers), 1u) << log;
    // A first start validates: every stage but 3 (a failure) and 17.
    EXPECT_EQ(ReadFile(stages), "1\n2\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n18\n19\n");

    ASSERT_EQ(trelFileSystem::DeleteFile(trelFileSystem::FromNative(stages)), 0u);
    const size_t restartAt = Log().size();
    Child again = Start({"-d"}, {stageHook});
    ASSERT_TRUE(WaitForLog("Not validating vault.", again, restartAt));
    ASSERT_TRUE(WaitForLog(ListeningLine(), again, restartAt));
    // The program prints its build once start-up (stage 19) is over.
    ASSERT_TRUE(WaitForText(again.out, "Build: ", again));
    ASSERT_EQ(kill(again.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(again), 0);
    EXPECT_EQ(ReadFile(stages), "1\n2\n4\n6\n7\n8\n9\n11\n13\n14\n15\n16\n19\n");
}

TEST_F(ServerProgram, NewerVaultAndMissingRootEndWithStatusOne)
{
    trel_SetVaultRoot(trelFileSystem::FromNative(m_vault) + u"\\");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_vault + "/tvxrc")));
    ASSERT_TRUE(trelVaultVersion::WriteVaultVersion(2161832801u));
    const std::string version = ReadFile(m_vault + "/tvxrc/version.trel");
    Child newer = Start({"-d"});
    EXPECT_EQ(Wait(newer), 1);
    EXPECT_EQ(ReadFile(m_vault + "/tvxrc/version.trel"), version);
    EXPECT_NE(Log().find("Vault data is newer than service. Data corruption is possible. Exiting."), std::string::npos);

    // A key without "rootPath" (and no key at all) does not start on an
    // empty root.
    ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), u"rootPath"), 0u);
    Child noRoot = Start({"-d"});
    EXPECT_EQ(Wait(noRoot), 1);
    EXPECT_NE(ReadFile(noRoot.out).find("No Trelwise vault installation detected."), std::string::npos);

    // A runtime folder that cannot be made (here under a regular file; as a
    // user without rights to /run the same) is said with its reason; no
    // server is running anywhere, so "already running" would mislead.
    SetRoot(m_vault);
    WriteFile(m_env.NativePath() + "/plain", "x");
    const std::string badRuntime = "TREL_RUNTIME_DIR=" + m_env.NativePath() + "/plain/run";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d"}, std::vector<std::string>{"--create-admin", "admin"}}) {
        SCOPED_TRACE(args.back());
        Child run = Start(args, {badRuntime, "TREL_ADMIN_PASSWORD=pw"});
        EXPECT_EQ(Wait(run), 1);
        const std::string out = ReadFile(run.out);
        EXPECT_NE(out.find("The runtime folder " + m_env.NativePath() + "/plain/run cannot be made: "),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("already running"), std::string::npos) << out;
    }
}

// A port that another program holds: the start ends with status 1 after its
// retries and names the port; it never says it is running. Run as a
// service, it says so on standard error with its registry file. A port the
// system may give to outgoing connections is said to be one, with the
// setting, unless it is reserved.
TEST_F(ServerProgram, APortHeldByAnotherProgramEndsTheStartWithStatusOneNamingIt)
{
    const uint16_t port = static_cast<uint16_t>(m_nBasePort + 2);
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    // Connections of an earlier server on the port may still be closing.
    const int on = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    ASSERT_EQ(::listen(holder, 1), 0);

    const std::string sysctl = m_env.NativePath() + "/sysctl";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(sysctl)));
    const std::string p = std::to_string(port);
    const std::string heldText = "The Request Port " + p +
                                 " cannot be opened (socket error 10048): another program "
                                 "holds it";
    const std::string rangeText = ". The port lies in the system's range for outgoing connections "
                                  "(net.ipv4.ip_local_port_range 10000-20000) and is not reserved: add it to "
                                  "net.ipv4.ip_local_reserved_ports, or choose a port outside that range. See the "
                                  "server log.";
    struct Case {
        const char* name;
        std::string reserved;
        bool inRange;
    } cases[] = {
        {"in the range", "8080,9000-9010\n", true},
        {"reserved", "8080," + std::to_string(port - 1) + "-" + std::to_string(port + 5) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(sysctl + "/ip_local_port_range", "10000\t20000\n");
        WriteFile(sysctl + "/ip_local_reserved_ports", c.reserved);
        const size_t from = Log().size();
        Child run = Start({}, {"TREL_TEST_NET_SYSCTL_FOLDER=" + sysctl});
        EXPECT_EQ(Wait(run), 1);
        const std::string err = ReadFile(run.err);
        EXPECT_NE(err.find(heldText + (c.inRange ? rangeText : ". See the server log.") +
                           "\nRegistry file: " + m_registry + "\n"),
                  std::string::npos)
            << err;
        const std::string log = Log().substr(from);
        EXPECT_NE(log.find("bind() failed on port: " + p), std::string::npos) << log;
        EXPECT_EQ(log.find("Server is running."), std::string::npos) << log;
    }
    ::close(holder);
}

// A service start that ends before the server runs says why on standard
// error (what systemd's journal keeps), naming the registry file.
TEST_F(ServerProgram, AServiceStartWithoutAVaultRootSaysWhyOnStandardError)
{
    ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), u"rootPath"), 0u);
    Child run = Start({});
    EXPECT_EQ(Wait(run), 1);
    EXPECT_EQ(ReadFile(run.err),
              "No Trelwise vault installation detected. Please install vault again. The registry file " + m_registry +
                  " holds no \"rootPath\" under [HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\"
                  "Trelwise Workgroup\\Server].\n");
    const std::string missing = m_env.NativePath() + "/none.reg";
    Child none = Start({}, {"TREL_REGISTRY_FILE=" + missing});
    EXPECT_EQ(Wait(none), 1);
    EXPECT_EQ(ReadFile(none.err), "No Trelwise vault installation detected. Please install vault again. The "
                                  "registry file " +
                                      missing + " does not exist.\n");
}

// The program reads nothing of the source tree when it runs (the race
// build's suppressions are compiled in), as it must for the service's
// account, which may not be let into the folder the project was built in: a
// copy of it, started with the source tree hidden (an empty folder mounted
// over it in a mount namespace of its own), runs as it does anywhere.
TEST_F(ServerProgram, RunsWithTheSourceTreeHidden)
{
    const std::string source = TREL_SOURCE_DIR;
    if (::geteuid() != 0 || trel_RunProcess({"/usr/bin/unshare", "--mount", "--", "/bin/true"}) != 0)
        GTEST_SKIP() << "needs root and a mount namespace of its own to hide the source tree";
    if (m_env.NativePath().rfind(source + "/", 0) == 0)
        GTEST_SKIP() << "the test folder lies in the source tree";
    ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), u"rootPath"), 0u);
    const std::string program = CopyOfProgram(m_env.NativePath() + "/bin");
    Child run = Spawn({"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=1m,mode=0700 trelhidden \"$1\" && exec \"$2\"", "sh", source, program});
    EXPECT_EQ(Wait(run), 1);
    EXPECT_EQ(ReadFile(run.err),
              "No Trelwise vault installation detected. Please install vault again. The registry file " + m_registry +
                  " holds no \"rootPath\" under [HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\"
                  "Trelwise Workgroup\\Server].\n");
}

// A vault this account cannot write, and a runtime folder it cannot make:
// each said with the path as typed and the system's reason, and a runtime
// folder the account has.
TEST_F(ServerProgram, WhatThisAccountMayNotWriteIsNamedWithTheSystemsReason)
{
    trelOtherAccount other;
    if (!trel_FindOtherAccount(other))
        GTEST_SKIP() << "needs root to act as another account";
    trel_OpenTestRootToAll();
    ASSERT_EQ(::chmod(m_env.NativePath().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_registry.c_str(), 0644), 0);
    ASSERT_EQ(::chown(m_runtime.c_str(), other.uid, other.gid), 0);
    const std::string home = m_env.NativePath() + "/home";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(home)));
    ASSERT_EQ(::chown(home.c_str(), other.uid, other.gid), 0);
    // The program where the account may run it, wherever the build lies.
    const std::string serverd = CopyOfProgram(m_env.NativePath() + "/bin");
    auto runAs = [&](const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{serverd};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{"TREL_REGISTRY_FILE=" + m_registry, "TREL_RUNTIME_DIR=" + m_runtime,
                                     "HOME=" + home, "PATH=/usr/bin:/bin", "TREL_ADMIN_PASSWORD=pw"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            env.erase(
                std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
                env.end());
            env.push_back(e);
        }
        Child run;
        run.out = m_env.NativePath() + "/out" + std::to_string(m_nRuns++) + ".txt";
        run.err = run.out + ".err";
        run.pid = trel_SpawnAs(other, argv, env, run.out, run.err);
        EXPECT_GT(run.pid, 0);
        return run;
    };
    // The vault is root's.
    const std::string reason = m_vault + "/vault.lock: Access is denied. (5)";
    Child server = runAs({"-d"});
    EXPECT_EQ(Wait(server), 7);
    EXPECT_NE(ReadFile(server.out)
                  .find("Insufficient permissions to path: " + trel_Utf16ToUtf8(trelFileSystem::FromNative(m_vault)) +
                        "\\ (" + reason + ")\n"),
              std::string::npos)
        << ReadFile(server.out);
    Child admin = runAs({"--create-admin", "admin"});
    EXPECT_EQ(Wait(admin), 1);
    EXPECT_NE(ReadFile(admin.out).find("Unable to create administrator admin - the vault " + m_vault +
                                       "/ cannot be locked (" + reason + ").\n"),
              std::string::npos)
        << ReadFile(admin.out);

    // A runtime folder it cannot make, without XDG_RUNTIME_DIR: a folder it
    // has is suggested, never "/trelwise".
    const std::string closed = m_env.NativePath() + "/closed";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(closed)));
    Child run = runAs({"-d"}, {"TREL_RUNTIME_DIR=" + closed + "/run"});
    EXPECT_EQ(Wait(run), 1);
    const std::string userRun = "/run/user/" + std::to_string(other.uid);
    const std::string suggested = ::access(userRun.c_str(), F_OK) == 0 ? userRun + "/trelwise" : home + "/.trelwise";
    EXPECT_NE(ReadFile(run.out).find("The runtime folder " + closed +
                                     "/run cannot be made: Access is denied. (5). Set "
                                     "TREL_RUNTIME_DIR to a folder this user may write, such as " +
                                     suggested + ".\n"),
              std::string::npos)
        << ReadFile(run.out);
}

// Interrupted changes that the recovery cannot undo: the start ends with
// status 1 before it serves or touches anything, and the journal stays for
// the next start.
TEST_F(ServerProgram, ARecoveryThatCannotFinishEndsTheStartWithStatusOneAndChangesNothing)
{
    const trelString vault = trelFileSystem::FromNative(m_vault) + u"\\";
    const trelString journal = vault + u"_temp\\_transactions\\trelJournal_1_000000";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(journal));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault + u"projects\\p1"));
    WriteFile(m_vault + "/projects/p1/a.txt", "A");
    WriteFile(m_vault + "/projects/p1/b.txt", "B");
    // A move whose source and destination are both there: never guessed at.
    WriteFile(m_vault + "/_temp/_transactions/trelJournal_1_000000/journal",
              "trel transaction journal 1\nstate\tpending\nmove\t1\t" +
                  trel_Utf16ToUtf8(vault + u"projects\\p1\\a.txt") + "\t" +
                  trel_Utf16ToUtf8(vault + u"projects\\p1\\b.txt") + "\n");
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault);

    Child run = Start({"-d"});
    EXPECT_EQ(Wait(run), 1);
    trelFolderSnapshot now = trelFolderSnapshot::Take(vault);
    // The process's own files: its logs and the lock it holds the vault by.
    now.Remove(u"server.log");
    now.Remove(u"TrelwiseServerPerformanceEmail.log");
    now.Remove(TREL_VAULT_LOCK_FILE);
    EXPECT_TRUE(trel_SameSnapshot(before, now));
    const std::string log = Log();
    EXPECT_NE(log.find("Could not undo move of"), std::string::npos) << log;
    EXPECT_NE(log.find("Interrupted changes of the vault could not be undone; the vault is not served."),
              std::string::npos);
    EXPECT_EQ(log.find("Server is running."), std::string::npos);
    EXPECT_EQ(log.find("Validating vault folder"), std::string::npos);
}

TEST_F(ServerProgram, ToldToSystemdWhenReadyAndWhenStopping)
{
    const std::string socketPath = m_env.NativePath() + "/notify.sock";
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{300, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    Child run = Start({}, {"NOTIFY_SOCKET=" + socketPath});
    auto receiveUntil = [&](const std::string& what) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            if (std::string(buffer, static_cast<size_t>(n)).find(what) != std::string::npos)
                return true;
        }
    };
    ASSERT_TRUE(receiveUntil("READY=1"));
    EXPECT_NE(Log().find("Request Port listening"), std::string::npos) << "ready only after the last stage";
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_TRUE(receiveUntil("STOPPING=1"));
    EXPECT_EQ(Wait(run), 0);
    close(s);
}

// "--create-admin": the first administrator of a new vault.
class CreateAdmin : public ServerProgram {
protected:
    // Runs the command; the password (when given) through the environment,
    // else the input text on standard input.
    int Run(const std::string& name, const char* password, std::string* out = nullptr, const std::string& input = {},
            std::vector<std::string> env = {})
    {
        std::string inputFile;
        if (!input.empty()) {
            inputFile = m_env.NativePath() + "/input.txt";
            WriteFile(inputFile, input);
        }
        if (password)
            env.push_back(std::string("TREL_ADMIN_PASSWORD=") + password);
        Child run = Start({"--create-admin", name}, env, inputFile);
        const int code = Wait(run);
        if (out)
            *out = ReadFile(run.out);
        return code;
    }
    std::string Table(const char* name) { return ReadFile(m_vault + "/tvxrc/" + name); }
    // ASCII text as it stands in a table file (UTF-16LE).
    static std::string Wide(const std::string& ascii)
    {
        std::string out;
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    }
    // The accounts as the server reads them.
    int Login(trelStringView user, trelStringView password, const std::string& vault = {})
    {
        trel_SetVaultRoot(trelFileSystem::FromNative(vault.empty() ? m_vault : vault) + u"\\");
        trelUserManager users;
        EXPECT_TRUE(users.Load());
        return users.Authenticate(user, password).GetCode();
    }
};

TEST_F(CreateAdmin, NewVaultGetsAnAdministratorWhoCanLogIn)
{
    const std::string password = "Pw-4f9!quartz";
    std::string out;
    ASSERT_EQ(Run("alice", password.c_str(), &out), 0) << out;
    EXPECT_NE(out.find("Administrator alice created."), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_NE(Table("admin.trel").find(Wide("alice\tU\t+")), std::string::npos);
    EXPECT_EQ(Table("admin.trel").find(Wide(password)), std::string::npos);
    EXPECT_NE(Table("users.trel").find(Wide("alice\t")), std::string::npos);
    EXPECT_EQ(Table("users.trel").find(Wide(password)), std::string::npos) << "stored scrambled";
    struct stat st {};
    ASSERT_EQ(::stat((m_vault + "/tvxrc/users.trel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A server starts on the vault; alice logs in over its admin port (an
    // administrator's request is admitted: status 0) and its request port
    // (an authenticated ping: acknowledgement 0); a wrong password is 30.
    // The temporary file an interrupted replace left goes at the start,
    // said without an error text.
    WriteFile(m_vault + "/tvxrc/.trel~1_1.tmp", "half");
    Child server = Start({"-d"});
    ASSERT_TRUE(WaitForLog("Request Port listening", server));
    EXPECT_NE(Log().find("trel_RecoverTransactions() -- Removed the temporary file " +
                         trel_Utf16ToUtf8(trelFileSystem::FromNative(m_vault)) + "\\tvxrc\\.trel~1_1.tmp.\r"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("The operation completed successfully."), std::string::npos);
    EXPECT_EQ(Log().find("The vault has no users"), std::string::npos) << "alice is there";
    const uint32_t build = trelVersion().GetBuildCode();
    const std::u16string pw16 = trel_Utf8ToUtf16(password);
    using namespace trelWire;
    const uint16_t adminPort = static_cast<uint16_t>(m_nBasePort);
    const uint16_t requestPort = static_cast<uint16_t>(m_nBasePort + 2);
    EXPECT_EQ(trel_TestExchange(adminPort, AdminFrame(u"alice", pw16, u"", 1006, build, 1)).substr(0, 4), U32(0));
    EXPECT_EQ(trel_TestExchange(adminPort, AdminFrame(u"alice", u"wrong", u"", 1006, build, 1)), U32(30));
    EXPECT_EQ(trel_TestExchange(requestPort, RequestHeader(u"alice", pw16, u"", 10, build, 1)),
              Message(U32(0) + StoreString(u"")));
    EXPECT_EQ(trel_TestExchange(requestPort, RequestHeader(u"alice", u"wrong", u"", 10, build, 1)),
              Message(U32(30) + StoreString(u"")));
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(server), 0);
    EXPECT_EQ(Log().find(password), std::string::npos);
    EXPECT_EQ(ReadFile(server.out).find(password), std::string::npos);
    EXPECT_EQ(Login(u"alice", trel_Utf8ToUtf16(password)), 0);
    EXPECT_EQ(Login(u"ALICE", trel_Utf8ToUtf16(password)), 0);
    EXPECT_EQ(Login(u"alice", u"wrong"), 30);

    // Refusals: a taken name (any case), unsafe names, an empty password.
    const std::string users = Table("users.trel"), admins = Table("admin.trel");
    EXPECT_EQ(Run("Alice", "other", &out), 1);
    EXPECT_NE(out.find("user exists"), std::string::npos) << out;
    for (const char* bad : {"..", "a/b", "a\\b", "con"}) {
        EXPECT_EQ(Run(bad, "x", &out), 1) << bad;
        EXPECT_NE(out.find("the name is not allowed"), std::string::npos) << out;
    }
    EXPECT_EQ(Run("bob", "", &out), 1);
    EXPECT_EQ(Table("users.trel"), users);
    EXPECT_EQ(Table("admin.trel"), admins);
}

TEST_F(CreateAdmin, PasswordFromStandardInputIsAskedTwice)
{
    std::string out;
    EXPECT_EQ(Run("bob", nullptr, &out, "first\nsecond\n"), 1);
    EXPECT_NE(out.find("The two passwords differ."), std::string::npos) << out;
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/tvxrc/users.trel")));
    ASSERT_EQ(Run("bob", nullptr, &out, "same pw\nsame pw\n"), 0) << out;
    EXPECT_EQ(out.find("same pw"), std::string::npos);
    EXPECT_EQ(Login(u"bob", u"same pw"), 0);
    EXPECT_EQ(Login(u"bob", u"first"), 30);
}

TEST_F(CreateAdmin, RefusedWithStatusThreeWhileAServerRuns)
{
    Child server = Start({"-d"});
    ASSERT_TRUE(WaitForLog("Request Port listening", server));
    const trelFolderSnapshot before = trelFolderSnapshot::Take(trelFileSystem::FromNative(m_vault + "/tvxrc"));
    std::string out;
    EXPECT_EQ(Run("carol", "pw", &out), 3);
    EXPECT_NE(out.find("A Trelwise Server is already running."), std::string::npos) << out;
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(trelFileSystem::FromNative(m_vault + "/tvxrc"))));
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(server), 0);
    EXPECT_EQ(Login(u"carol", u"pw"), 23);
}

// One vault, one process: the vault's own lock refuses a second process on
// it whatever runtime folder (and so single-instance lock) that one has.
TEST_F(CreateAdmin, AServerHoldsItsVaultAgainstCreateAdminAndASecondServerOfAnotherRuntimeFolder)
{
    ASSERT_EQ(Run("alice", "alice-pw"), 0);
    Child server = Start({"-d"});
    ASSERT_TRUE(WaitForLog(ListeningLine(), server));
    ASSERT_TRUE(WaitForText(server.out, "Build: ", server));
    const std::string otherRuntime = "TREL_RUNTIME_DIR=" + m_env.NativePath() + "/run2";
    auto vaultNow = [&] {
        trelFolderSnapshot now = trelFolderSnapshot::Take(trelFileSystem::FromNative(m_vault));
        now.Remove(u"server.log"); // the running server's own
        return now;
    };
    const trelFolderSnapshot before = vaultNow();
    const std::string logBefore = Log();

    std::string out;
    EXPECT_EQ(Run("carol", "pw", &out, {}, {otherRuntime}), 3);
    EXPECT_NE(out.find("A Trelwise Server is already running on the vault " + m_vault + "/: stop it first."),
              std::string::npos)
        << out;
    Child second = Start({"-d"}, {otherRuntime});
    EXPECT_EQ(Wait(second), 3);
    EXPECT_NE(ReadFile(second.out).find("A Trelwise Server is already running.  Shutting down this one."),
              std::string::npos);
    EXPECT_TRUE(trel_SameSnapshot(before, vaultNow()));
    EXPECT_EQ(Log().rfind("Server Log Started"), logBefore.rfind("Server Log Started")) << "no second log opened";

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(server), 0);
    EXPECT_EQ(Login(u"carol", u"pw"), 23);
    EXPECT_EQ(Login(u"alice", u"alice-pw"), 0);
    // The lock ends with its process.
    EXPECT_EQ(Run("carol", "pw", &out, {}, {otherRuntime}), 0) << out;
    EXPECT_EQ(Login(u"carol", u"pw"), 0);
}

// scripts/run as a new user types it, on a server program already built: a
// relative vault is made where the command was typed, and two vaults in one
// folder keep one initial password each.
TEST_F(CreateAdmin, RunCommandMakesARelativeVaultWhereTypedWithAPasswordFilePerVault)
{
    const std::string here = m_env.NativePath() + "/elsewhere";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(here)));
    const char* names[] = {"myvault", "second"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // This test's ports, in the registry file the command finds beside
        // the vault and keeps.
        char ports[200];
        std::snprintf(ports, sizeof ports,
                      "\"Admin Port\"=dword:%08x\n\"Data Port\"=dword:%08x\n\"Request Port\"=dword:%08x\n", m_nBasePort,
                      m_nBasePort + 1, m_nBasePort + 2);
        WriteFile(here + "/" + name + ".registry.reg",
                  "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]\n" +
                      std::string(ports));
        Child run = Spawn(
            {"/bin/bash", TREL_SOURCE_DIR "/scripts/run", name},
            {std::string("TREL_SERVERD=") + TREL_SERVERD_PATH, "TREL_REGISTRY_FILE=", "TREL_RUNTIME_DIR="}, {}, here);
        // Stopped whatever happened, so that no server is left running.
        const bool up = WaitForText(here + "/" + name + "/server.log", ListeningLine(), run) &&
                        WaitForText(run.out, "Build: ", run);
        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        EXPECT_EQ(Wait(run), 0);
        ASSERT_TRUE(up);
        EXPECT_NE(ReadFile(run.out).find("its password is in " + here + "/" + name + ".initial-admin-password"),
                  std::string::npos);
        struct stat st {};
        EXPECT_EQ(::stat((std::string(TREL_SOURCE_DIR) + "/" + name).c_str(), &st), -1) << "not in the project";
    }
    std::string passwords[2];
    for (int i = 0; i < 2; ++i) {
        const std::string file = here + "/" + names[i] + ".initial-admin-password";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        passwords[i] = ReadFile(file);
        ASSERT_EQ(passwords[i].size(), 17u);
        passwords[i].pop_back(); // its line end
    }
    EXPECT_EQ(Login(u"admin", trel_Utf8ToUtf16(passwords[0]), here + "/myvault"), 0);
    EXPECT_EQ(Login(u"admin", trel_Utf8ToUtf16(passwords[1]), here + "/second"), 0);
    EXPECT_EQ(Login(u"admin", trel_Utf8ToUtf16(passwords[1]), here + "/myvault"), 30);
}

// A new user's first hour, as the README tells it: the run command on a
// fresh vault, the initial password read from its file, and then, over
// loopback, the administrator makes a restricted project and a user who may
// write to it; the user sees the project in the hierarchy and the tree.
TEST_F(CreateAdmin, NewVaultFromTheRunCommandIsAdministeredAndBrowsedOverLoopback)
{
    using namespace trelWire;
    const std::string here = m_env.NativePath() + "/walk";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(here)));
    char ports[200];
    std::snprintf(ports, sizeof ports,
                  "\"Admin Port\"=dword:%08x\n\"Data Port\"=dword:%08x\n\"Request Port\"=dword:%08x\n", m_nBasePort,
                  m_nBasePort + 1, m_nBasePort + 2);
    WriteFile(here + "/designs.registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]\n" +
                  std::string(ports));
    Child run =
        Spawn({"/bin/bash", TREL_SOURCE_DIR "/scripts/run", "designs"},
              {std::string("TREL_SERVERD=") + TREL_SERVERD_PATH, "TREL_REGISTRY_FILE=", "TREL_RUNTIME_DIR="}, {}, here);
    trelStopAtScopeEnd stop(run.pid);
    ASSERT_TRUE(WaitForText(here + "/designs/server.log", ListeningLine(), run));
    ASSERT_TRUE(WaitForText(run.out, "Build: ", run));
    std::string password = ReadFile(here + "/designs.initial-admin-password");
    ASSERT_EQ(password.size(), 17u);
    password.pop_back();
    const std::u16string adminPassword = trel_Utf8ToUtf16(password);

    const uint32_t build = trelVersion().GetBuildCode();
    const uint16_t adminPort = static_cast<uint16_t>(m_nBasePort);
    const uint16_t requestPort = static_cast<uint16_t>(m_nBasePort + 2);
    auto admin = [&](uint32_t code, const std::string& body = {}, uint32_t bodyLength = 0) {
        return trel_TestExchange(adminPort,
                                 AdminFrame(u"admin", adminPassword, u"", code, build, 1, bodyLength) + body);
    };
    const std::string accepted = U32(12) + U32(0) + U32(1) + U32(0);

    // The administrator list that the run command's --create-admin admin
    // made: status 0, one name.
    EXPECT_EQ(trel_BytesToHex(admin(1028, ArchiveString(u""))),
              trel_BytesToHex(trel_HexToBytes("00000000 0100 FFFEFF05 6100 6400 6D00 6900 6E00")));
    // 1024: the project "Widgets", restricted (flag 1). The record: access,
    // description, parent, two further texts, the flag, the attribute text,
    // the number.
    const std::string widgets = U32(0) + ArchiveString(u"Widget parts") + ArchiveString(u"") + ArchiveString(u"") +
                                ArchiveString(u"") + U32(1) + ArchiveString(u"") + U32(0);
    EXPECT_EQ(admin(1024, ArchiveString(u"Widgets") + widgets), U32(0));
    // 1010 and 1013: the user dana and her password.
    EXPECT_EQ(admin(1010, ArchiveString(u"dana")), U32(0));
    EXPECT_EQ(admin(1013, ArchiveString(u"dana") + ArchiveString(u"dana-pw")), U32(0));
    // 1020: the write list of Widgets, a raw body of BodyLength bytes.
    const std::string writers = ArchiveString(u"Widgets") + ArchiveStringArray({u"dana"});
    EXPECT_EQ(admin(1020, writers, static_cast<uint32_t>(writers.size())), U32(0));
    EXPECT_EQ(admin(1009, ArchiveString(u"Widgets")), U32(0) + ArchiveStringArray({u"dana"}));
    // 1002: every user.
    EXPECT_EQ(admin(1002), U32(0) + ArchiveStringArray({u"admin", u"dana"}));

    // dana on the request port. 54: the hierarchy, one node: name,
    // description, her access (1, write), depth 0, no next node, then the
    // previous and parent names (none).
    EXPECT_EQ(trel_TestExchange(requestPort, RequestHeader(u"dana", u"dana-pw", u"", 54, build, 1)),
              accepted + U32(0) + ArchiveString(u"Widgets") + ArchiveString(u"Widget parts") + U32(1) + U32(0) +
                  std::string("\0\0", 2) + ArchiveString(u"") + ArchiveString(u""));
    // 51 from a client that has seen nothing: the bare status 0, then the
    // container with the change time, the tree, the hierarchy and the
    // settings.
    int32_t changeTime = 0;
    {
        trelTestClient client(requestPort);
        ASSERT_TRUE(client.Send(RequestHeader(u"dana", u"dana-pw", u"", 51, build, 1) + U32(0) + ArchiveCount(0) +
                                ArchiveCount(0)));
        ASSERT_EQ(client.Receive(16), accepted);
        ASSERT_EQ(client.Receive(4), U32(0));
        trelNetContainer container(client.Descriptor(), trelNetContainer::MODE_LOAD);
        ASSERT_EQ(container.Receive(), 0);
        trelMfcArchive& ar = container.GetArchive();
        changeTime = ar.ReadInt32();
        EXPECT_GT(changeTime, 0);
        trelTreeItem root;
        root.ReadTree(ar);
        std::vector<std::u16string> names;
        std::vector<trelTreeItem*> walk{&root};
        while (!walk.empty()) {
            trelTreeItem* item = walk.back();
            walk.pop_back();
            names.push_back(item->m_strName);
            for (trelTreeItem* child = item->m_pFirstChild; child; child = child->m_pNextSibling)
                walk.push_back(child);
        }
        root.DeleteLinked();
        EXPECT_EQ(std::count(names.begin(), names.end(), u"Widgets"), 1) << names.size();
        trelProjects projects;
        projects.Serialize(ar);
        EXPECT_EQ(projects.GetName(), u"Widgets");
        EXPECT_EQ(projects.GetAccess(), 1);
        EXPECT_EQ(projects.GetNext(), nullptr);
        trelGlobalSettings settings;
        settings.Serialize(ar);
        EXPECT_EQ(ar.BytesLeft(), 0u);
        EXPECT_EQ(client.ReceiveAll(), "");
    }
    // Asked again with that time: up to date, the bare status 300.
    EXPECT_EQ(trel_BytesToHex(trel_TestExchange(requestPort, RequestHeader(u"dana", u"dana-pw", u"", 51, build, 1) +
                                                                 U32(static_cast<uint32_t>(changeTime)) +
                                                                 ArchiveCount(0) + ArchiveCount(0))),
              trel_BytesToHex(accepted + trel_HexToBytes("2C010000")));

    stop.Dismiss();
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(run), 0);
    EXPECT_EQ(ReadFile(here + "/designs/server.log").find(password), std::string::npos);
}

// Every file call of the creation fails in turn: both tables stay as they
// were and the status is 1, or the administrator is there in full.
TEST(CreateAdminFaults, EveryFailingFileCallLeavesBothTablesAsTheyWere)
{
    trelTempVault vault;
    trelString message;
    ASSERT_EQ(trelAdminCreator::Create(u"root", u"root-pw", message), 0) << trel_Utf16ToUtf8(message);
    const trelString tables = vault.Sub(u"tvxrc");
    const std::string usersBefore = trel_ReadTestFile(vault.Sub(u"tvxrc\\users.trel"));
    const std::string adminBefore = trel_ReadTestFile(vault.Sub(u"tvxrc\\admin.trel"));
    ASSERT_EQ(trelAdminCreator::Create(u"alice", u"alice-pw", message), 0);
    const trelFolderSnapshot after = trelFolderSnapshot::Take(tables);

    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(vault.Sub(u"tvxrc\\users.trel_"))));
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(vault.Sub(u"tvxrc\\admin.trel_"))));
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\users.trel"), usersBefore));
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\admin.trel"), adminBefore));
        const trelFolderSnapshot start = trelFolderSnapshot::Take(tables);
        int code = 0;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = trelAdminCreator::Create(u"alice", u"alice-pw", message);
            fired = faults.Fired(id);
        }
        trelFolderSnapshot now = trelFolderSnapshot::Take(tables);
        if (code == 0) {
            // Once both files are written the change stands; a backup whose
            // removal failed may stay beside its table.
            now.Remove(u"users.trel_");
            now.Remove(u"admin.trel_");
            trelFolderSnapshot expected = start;
            expected.SetFile(u"users.trel", after.Entries().at(u"users.trel").bytes);
            expected.SetFile(u"admin.trel", after.Entries().at(u"admin.trel").bytes);
            EXPECT_TRUE(trel_SameSnapshot(expected, now));
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_NE(message.find(u"Unable to create administrator alice"), trelString::npos);
            EXPECT_TRUE(trel_SameSnapshot(start, now));
        }
        if (fired == 0)
            break;
        ASSERT_LT(nth, 200u);
    }
}

class ServiceUnit : public ServerProgram {
protected:
    void SetUp() override
    {
        ServerProgram::SetUp();
        m_units = m_env.NativePath() + "/units";
        m_bin = m_env.NativePath() + "/bin";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_units)));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_bin)));
        ASSERT_TRUE(trel_SetServerRegString(u"Service Unit Folder", trelFileSystem::FromNative(m_units)));
        // A systemctl that records its arguments and answers is-active from
        // a state file.
        WriteFile(m_bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + m_env.NativePath() +
                                            "/systemctl.log\"\n"
                                            "if [ \"$1\" = is-active ]; then cat \"" +
                                            m_env.NativePath() + "/state\"; fi\nexit 0\n");
        chmod((m_bin + "/systemctl").c_str(), 0755);
        m_path = std::string("PATH=") + m_bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    }
    int RunTool(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        Child run = Start(args, {m_path});
        const int code = Wait(run);
        if (out)
            *out = ReadFile(run.out);
        return code;
    }
    std::string Unit() { return ReadFile(m_units + "/trelService.service"); }
    trelStringArray Sources()
    {
        uint32_t type = 0;
        std::string data;
        EXPECT_EQ(0u, trelRegistry::QueryValue(HKEY_LOCAL_MACHINE,
                                               u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                                               u"Sources", &type, &data));
        trelStringArray out;
        trelString cur;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            char16_t c = static_cast<char16_t>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
            if (c)
                cur.push_back(c);
            else if (!cur.empty())
                out.push_back(cur), cur.clear();
        }
        return out;
    }
    std::string m_units, m_bin, m_path;
};

TEST_F(ServiceUnit, InstallWritesANotifyUnitAndRemoveTakesItAway)
{
    // Typed where the registry file lies, by its relative name, without a
    // runtime folder: the unit names both absolutely, and has systemd make
    // the default runtime folder.
    std::string out;
    Child install = Spawn({TREL_SERVERD_PATH, "-i"}, {m_path, "TREL_REGISTRY_FILE=registry.reg", "TREL_RUNTIME_DIR="},
                          {}, m_env.NativePath());
    ASSERT_EQ(Wait(install), 0) << ReadFile(install.out);
    EXPECT_NE(ReadFile(install.out).find("Trelwise Server installed.\n"), std::string::npos);
    EXPECT_EQ(Unit(), std::string("[Unit]\n"
                                  "Description=Trelwise Server\n"
                                  "After=network.target\n"
                                  "\n"
                                  "[Service]\n"
                                  "Type=notify\n"
                                  "ExecStart=") +
                          TREL_SERVERD_PATH +
                          "\n"
                          "Environment=TREL_REGISTRY_FILE=" +
                          m_registry +
                          "\n"
                          "Environment=TREL_RUNTIME_DIR=/run/trelwise\n"
                          "RuntimeDirectory=trelwise\n"
                          "RuntimeDirectoryPreserve=yes\n"
                          "TimeoutStopSec=60\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n");
    ASSERT_EQ(RunTool({"-i"}), 0);
    EXPECT_EQ(Sources(), trelStringArray{u"Trelwise Server"}) << "registered once";
    const trelString sourceKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Trelwise Server";
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, sourceKey), 0u);

    WriteFile(m_env.NativePath() + "/state", "active\n");
    ASSERT_EQ(RunTool({"-s"}, &out), 0);
    EXPECT_NE(out.find("Starting up Trelwise Server.\nTrelwise Server started.\n"), std::string::npos) << out;
    WriteFile(m_env.NativePath() + "/state", "inactive\n");
    ASSERT_EQ(RunTool({"-e"}, &out), 0);
    EXPECT_NE(out.find("\nTrelwise Server stopped.\n"), std::string::npos) << out;

    // -i then -u: the last action wins. The event source's key goes too.
    ASSERT_EQ(RunTool({"-i", "-u"}, &out), 0);
    EXPECT_NE(out.find("Trelwise Server removed.\n"), std::string::npos) << out;
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_units + "/trelService.service")));
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, sourceKey), 2u);
    const std::string calls = ReadFile(m_env.NativePath() + "/systemctl.log");
    EXPECT_NE(calls.find("start --no-block trelService.service"), std::string::npos);
    EXPECT_NE(calls.find("stop --no-block trelService.service"), std::string::npos);
}

// An install that would give a service that cannot start is refused with
// status 1, says what is missing, and writes nothing.
TEST_F(ServiceUnit, InstallWithoutAVaultOrAnAccountIsRefusedAndWritesNothing)
{
    const std::string missing = m_env.NativePath() + "/none.reg";
    const std::string rootKey =
        "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool noRoot;
        std::string said;
    } cases[] = {
        {"no registry file",
         {"-i"},
         {"TREL_REGISTRY_FILE=" + missing},
         false,
         "Unable to install Trelwise Server - The registry file " + missing +
             " does not exist. Set TREL_REGISTRY_FILE to the vault's registry file (the run command keeps it "
             "beside the vault, as <vault>.registry.reg)\n"},
        {"no root path",
         {"-i"},
         {},
         true,
         "Unable to install Trelwise Server - The registry file " + m_registry + " holds no \"rootPath\" under " +
             rootKey + ". Set TREL_REGISTRY_FILE"},
        {"no such account",
         {"-l", "no-such-account-4711", "-i"},
         {},
         false,
         "Unable to install Trelwise Server - the account no-such-account-4711 does not exist. Make it with: "
         "useradd --system --no-create-home no-such-account-4711\n"},
        // -l standing alone and followed by -p takes -p as the account.
        {"-l then -p", {"-l", "-p", "-i"}, {}, false, "the account -p does not exist."},
        {"a password", {"-i", "-p", "secret"}, {}, false, "Unable to install Trelwise Server - a password is not "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.noRoot) {
            ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), u"rootPath"), 0u);
        }
        const std::string before = ReadFile(m_registry);
        std::vector<std::string> env{m_path};
        env.insert(env.end(), c.env.begin(), c.env.end());
        Child run = Start(c.args, env);
        EXPECT_EQ(Wait(run), 1);
        const std::string out = ReadFile(run.out);
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("secret"), std::string::npos);
        EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_units + "/trelService.service")));
        EXPECT_EQ(ReadFile(m_registry), before) << "no event source";
        EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(missing)));
        EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_env.NativePath() + "/systemctl.log")));
        if (c.noRoot)
            SetRoot(m_vault);
    }
}

// The program the unit starts must be one the account may run: a copy in a
// folder only its owner may enter (as a build in root's home is), then one
// the account may not execute, is refused with status 1, naming the folder
// or the file and the command that mends it, and nothing is written; once
// mended, the same program is installed.
TEST_F(ServiceUnit, InstallForAnAccountRefusesAProgramItCannotRun)
{
    trelOtherAccount other;
    if (!trel_FindOtherAccount(other))
        GTEST_SKIP() << "needs root to act as another account";
    trel_OpenTestRootToAll();
    ASSERT_EQ(::chmod(m_env.NativePath().c_str(), 0755), 0);
    const std::string name = other.name;
    for (const std::string& own : {"chown -R " + name + ": " + m_vault + " " + m_runtime,
                                   "chown " + name + ": " + m_registry + " " + m_env.NativePath()})
        ASSERT_EQ(trel_RunProcess({"/bin/sh", "-c", own}), 0) << own;
    const std::string closed = m_env.NativePath() + "/home";
    const std::string program = CopyOfProgram(closed, 0700);
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    const std::string refusals[] = {
        "the account " + name + " cannot run the program " + program + ": the folder " + closed +
            " is closed to it. Build or copy the program into a folder the account can reach (not below a home "
            "folder only its owner may enter) and install from there, or open the way with: chmod o+x " +
            closed + "\n",
        "the account " + name + " cannot run the program " + program + ". Mend it with: chmod a+x " + program + "\n",
    };
    const std::string registryBefore = ReadFile(m_registry);
    auto install = [&](std::string& out) {
        Child run = Spawn({program, "-l", name, "-i"}, {m_path});
        const int code = Wait(run);
        out = ReadFile(run.out);
        return code;
    };
    for (const std::string& refusal : refusals) {
        std::string out;
        EXPECT_EQ(install(out), 1);
        ASSERT_NE(out.find("Unable to install Trelwise Server - " + refusal), std::string::npos) << out;
        EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_units + "/trelService.service")));
        EXPECT_EQ(ReadFile(m_registry), registryBefore) << "no event source";
        const std::string mend = refusal.substr(refusal.rfind("with: ") + 6);
        ASSERT_EQ(trel_RunProcess({"/bin/sh", "-c", mend.substr(0, mend.size() - 1)}), 0) << mend;
    }
    std::string out;
    ASSERT_EQ(install(out), 0) << out;
    EXPECT_NE(Unit().find("\nExecStart=" + program + "\nUser=" + name + "\n"), std::string::npos) << Unit();
}

// For an account, the install is refused until the account may use the
// vault, the registry file and the runtime folder, each time with the
// command that mends it; then the unit names the account, and the program
// started as the unit starts it (its account and environment) answers on
// its port, owning what it writes.
TEST_F(ServiceUnit, InstallForAnAccountNamesWhatItMayNotUseThenStartsAsTheUnitWould)
{
    trelOtherAccount other;
    const bool switchUsers = trel_FindOtherAccount(other);
    if (!switchUsers)
        GTEST_SKIP() << "needs root to act as another account";
    trel_OpenTestRootToAll();
    ASSERT_EQ(::chmod(m_env.NativePath().c_str(), 0755), 0);
    // The program where the account may run it, wherever the build lies.
    const std::string serverd = CopyOfProgram(m_env.NativePath() + "/bin");
    auto runTool = [&](const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> argv{serverd};
        argv.insert(argv.end(), args.begin(), args.end());
        Child run = Spawn(argv, {m_path});
        const int code = Wait(run);
        *out = ReadFile(run.out);
        return code;
    };
    // The vault given to the account, but not what an earlier run as root
    // wrote in it.
    WriteFile(m_vault + "/server.log", "an earlier root run's log\r\n");
    ASSERT_EQ(::chown(m_vault.c_str(), other.uid, other.gid), 0);
    // Each refusal in turn: nothing written, the mend run as it is said.
    const std::string name = other.name;
    const std::string refusals[] = {
        "the account " + name + " cannot read and write the vault folder " + m_vault + " (first: " + m_vault +
            "/server.log). Mend it with: chown -R " + name + ": " + m_vault + "\n",
        "the account " + name + " cannot read and write the registry file " + m_registry +
            " (it is replaced whole in its folder, under its lock file; a folder of the account's own suits it "
            "best). Mend it with: chown " +
            name + ": " + m_registry + " " + m_env.NativePath() + "\n",
        "the account " + name + " cannot read and write the runtime folder " + m_runtime + " (first: " + m_runtime +
            "). Mend it with: chown -R " + name + ": " + m_runtime + "\n",
    };
    for (const std::string& refusal : refusals) {
        std::string out;
        EXPECT_EQ(runTool({"-l", name, "-i"}, &out), 1);
        ASSERT_NE(out.find("Unable to install Trelwise Server - " + refusal), std::string::npos) << out;
        EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_units + "/trelService.service")));
        const std::string mend = refusal.substr(refusal.find("Mend it with: ") + 14);
        ASSERT_EQ(trel_RunProcess({"/bin/sh", "-c", mend.substr(0, mend.size() - 1)}), 0) << mend;
    }
    std::string out;
    ASSERT_EQ(runTool({"-l", name, "-i"}, &out), 0) << out;
    const std::string unit = Unit();
    EXPECT_EQ(unit, std::string("[Unit]\n"
                                "Description=Trelwise Server\n"
                                "After=network.target\n"
                                "\n"
                                "[Service]\n"
                                "Type=notify\n"
                                "ExecStart=") +
                        serverd + "\nUser=" + name +
                        "\n"
                        "Environment=TREL_REGISTRY_FILE=" +
                        m_registry +
                        "\n"
                        "Environment=TREL_RUNTIME_DIR=" +
                        m_runtime +
                        "\n"
                        "TimeoutStopSec=60\n"
                        "\n"
                        "[Install]\n"
                        "WantedBy=multi-user.target\n");
    // The install's own registry write (the event source) leaves the file
    // the account's.
    struct stat st {};
    ASSERT_EQ(::stat(m_registry.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other.uid);

    // As systemd starts it: the unit's program, account and environment.
    std::vector<std::string> env{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin", "USER=" + name,
                                 "LOGNAME=" + name, "HOME=/"};
    std::string program;
    for (size_t at = 0; at < unit.size();) {
        const size_t end = unit.find('\n', at);
        const std::string line = unit.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Environment=", 0) == 0)
            env.push_back(line.substr(12));
        else if (line.rfind("ExecStart=", 0) == 0)
            program = line.substr(10);
    }
    // The sanitizers' settings are this build's, not the unit's.
    for (const char* setting : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(setting))
            env.push_back(std::string(setting) + "=" + value);
    Child run;
    run.out = m_env.NativePath() + "/service.out";
    run.err = m_env.NativePath() + "/service.err";
    run.pid = trel_SpawnAs(other, {program}, env, run.out, run.err);
    ASSERT_GT(run.pid, 0);
    trelStopAtScopeEnd stop(run.pid);
    ASSERT_TRUE(WaitForLog(ListeningLine(), run));
    using namespace trelWire;
    const std::string answer =
        trel_TestExchange(static_cast<uint16_t>(m_nBasePort + 2),
                          RequestHeader(u"nobody here", u"pw", u"", 10, trelVersion().GetBuildCode(), 1));
    EXPECT_FALSE(answer.empty()) << "the request port answers";
    // The vault has no users: the journal is told once how to add one.
    ASSERT_TRUE(WaitForText(run.err, "--create-admin NAME", run));
    const std::string noUsers = "The vault has no users, so no one can log in. To add an administrator, stop the "
                                "server and run: TREL_REGISTRY_FILE=" +
                                m_registry + " " + serverd + " --create-admin NAME\n";
    stop.Dismiss();
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(run), 0);
    EXPECT_EQ(ReadFile(run.err), noUsers);
    EXPECT_EQ(Count(Log(), "The vault has no users"), 1u);
    ASSERT_EQ(::stat((m_vault + "/tvxrc/version.trel").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other.uid) << "written by the account";
    ASSERT_EQ(::stat((m_runtime + "/TREL_SERVER_MUTEX").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other.uid);
}

} // namespace

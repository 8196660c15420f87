/*
 * Exercises the server's start and stop against a temporary vault: the stages a fresh start and a
 * repeated start pass through, and the order of the log lines. It also covers refusing a newer
 * vault, trimming the vault root, bringing registry thread counts into range, and the
 * single-instance check with its runtime folder. The remaining tests cover the stopping flag, the
 * admin client path and a listener thread that never ends. The fixture installs an object manager
 * whose startup observer appends each stage number, so tests compare the recorded list. TearDown
 * closes the server log, empties the thread creators and uninstalls the manager, so each test
 * starts without another's listeners or observer.
 */
#include "server/trelServer.h"

#include "foundation/trelError.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelEvent.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "platform/trelWinErrorText.h"
#include "server/trelObjectManager.h"
#include "server/trelServerThreads.h"
#include "server/trelVaultVersion.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A failed read is marked as a test failure without stopping the test, and the caller still gets
// the buffer.
std::string ReadNative(const trelString& path)
{
    std::string bytes;
    EXPECT_EQ(0u, trelFileSystem::ReadFile(path, bytes));
    return bytes;
}

// An installed object manager whose start-up stages are recorded.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override { Install(); }
    // Thread creators are process-wide, so they are emptied here; a test that registered its own
    // would otherwise leave them to the next one.
    void TearDown() override
    {
        trel_GetServerLog().Close();
        trel_SetServerThreadCreators({});
        Uninstall();
    }
    void Install()
    {
        m_om = std::make_unique<trelObjectManager>();
        ASSERT_TRUE(trel_InstallObjectManager(m_om.get()));
        // Appends under m_stagesLock, which Stages and ClearStages also take, so the list can be
        // read while the server is still calling the observer.
        m_om->SetStartupObserver([this](int stage, int, bool) {
            std::lock_guard<std::mutex> lock(m_stagesLock);
            m_stages.push_back(stage);
        });
    }
    void Uninstall()
    {
        // A second call, as after Restart or a later TearDown, does nothing.
        if (!m_om)
            return;
        // The observer captures this fixture, so it is removed before the manager goes.
        m_om->SetStartupObserver(nullptr);
        trel_UninstallObjectManager(m_om.get());
        m_om.reset();
    }
    // A new process as far as the server is concerned: a fresh object
    // manager, the recorded stages emptied.
    void Restart()
    {
        Uninstall();
        ClearStages();
        Install();
    }
    // Returns a copy taken under the lock, which the test can compare without holding it.
    std::vector<int> Stages()
    {
        std::lock_guard<std::mutex> lock(m_stagesLock);
        return m_stages;
    }
    void ClearStages()
    {
        std::lock_guard<std::mutex> lock(m_stagesLock);
        m_stages.clear();
    }
    // The log is the server.log that InitLogs opens in the vault folder.
    std::string Log() { return ReadNative(m_vault.Path() + u"server.log"); }

    trelTempFolder m_vault;
    std::unique_ptr<trelObjectManager> m_om;
    std::mutex m_stagesLock;
    std::vector<int> m_stages;
};

size_t Find(const std::string& text, const std::string& what, size_t from = 0)
{
    return text.find(what, from);
}

TEST_F(ServerFixture, FreshVaultStartsThroughEveryStageAndRestartsWithoutValidating)
{
    {
        trelServer server;
        trelString message;
        ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
        ASSERT_TRUE(server.StartNetwork());
        ASSERT_EQ(server.Init(message), 0) << trel_Utf16ToUtf8(message);
        EXPECT_TRUE(m_om->IsServerRunning());
        // Stage 3 appears only as the last stage of the refusals below; a full first start is
        // every stage up to 19 except 3 and 17.
        EXPECT_EQ(Stages(), (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19}));
        // A short poll interval keeps Shutdown's wait on the thread list brief.
        server.GetThreadList().SetPollInterval(std::chrono::milliseconds(10));
        server.Shutdown();
        EXPECT_EQ(server.GetThreadsLeft(), 0u);
    }
    const std::string log = Log();
    // Each line is searched for from where the previous one was found, so the four must appear in
    // this order; once one is missing, later searches start at npos and miss too.
    const size_t a = Find(log, "Validating vault.");
    const size_t b = Find(log, "Server is running.", a);
    const size_t c = Find(log, "Request Port listening for connections on PORT: 40000. WORKER THREADS: 10", b);
    const size_t d = Find(log, "Shutdown all threads. Vault is stopped.", c);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_NE(c, std::string::npos);
    EXPECT_NE(d, std::string::npos);
    // The first start leaves the version file and the cache store behind in the vault the restart
    // reuses.
    EXPECT_TRUE(trelFileSystem::Exists(m_vault.Path() + u"tvxrc\\version.trel"));
    EXPECT_TRUE(trelFileSystem::Exists(m_vault.Path() + u"data\\cache.store"));

    // The restart also skips stages 5, 10, 12 and 18, and its log says it does not validate.
    Restart();
    {
        trelServer server;
        trelString message;
        ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
        ASSERT_TRUE(server.StartNetwork());
        ASSERT_EQ(server.Init(message), 0);
        EXPECT_EQ(Stages(), (std::vector<int>{1, 2, 4, 6, 7, 8, 9, 11, 13, 14, 15, 16, 19}));
        server.Shutdown();
    }
    EXPECT_NE(Find(Log(), "Not validating vault."), std::string::npos);
}

// What the server log's mirror saw when "Server is running." was written:
// whether the request port admitted requests at that moment.
std::atomic<int> g_runningLines{0};
// Atomics, since the mirror runs on whatever thread writes to the log.
std::atomic<int> g_runningLinesAdmitted{0};
void WatchRunningLine(const std::string& bytes)
{
    if (bytes.find("Server is running.") == std::string::npos)
        return;
    ++g_runningLines;
    // A running line counts as admitted only if an installed manager already reports the server
    // running at the moment of the write.
    if (trelObjectManager* om = trel_GetObjectManager(); om && om->IsServerRunning())
        ++g_runningLinesAdmitted;
}

TEST_F(ServerFixture, ServerIsRunningIsSaidOnlyOnceRequestsAreAdmitted)
{
    g_runningLines = 0;
    g_runningLinesAdmitted = 0;
    trelServer server;
    trelString message;
    ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
    // The mirror is removed right after Init and before any assertion can return early, so it
    // never outlives this test's counters.
    trel_GetServerLog().SetMirror(&WatchRunningLine);
    ASSERT_TRUE(server.StartNetwork());
    const int code = server.Init(message);
    trel_GetServerLog().SetMirror(nullptr);
    ASSERT_EQ(code, 0);
    // Exactly one running line, written when requests were already admitted.
    EXPECT_EQ(g_runningLines.load(), 1);
    EXPECT_EQ(g_runningLinesAdmitted.load(), 1) << "the line came before requests were admitted";
    server.GetThreadList().SetPollInterval(std::chrono::milliseconds(10));
    server.Shutdown();
}

TEST_F(ServerFixture, NewerVaultIsRefusedAndItsVersionFileLeftAlone)
{
    trelServer server;
    trelString message;
    ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Path() + u"tvxrc"));
    // The stored version is one the test expects this service to treat as newer; the file's bytes
    // are kept to show Init leaves them unchanged.
    ASSERT_TRUE(trelVaultVersion::WriteVaultVersion(2161832801u));
    const std::string before = ReadNative(m_vault.Path() + u"tvxrc\\version.trel");
    ASSERT_FALSE(before.empty());
    // Init refuses with 0x302 and this message, and stage 3 is the last stage recorded.
    EXPECT_EQ(server.Init(message), 0x302);
    EXPECT_EQ(message, u"Vault data is newer than service. Data corruption is possible. Exiting.");
    EXPECT_EQ(Stages().back(), 3);
    EXPECT_EQ(ReadNative(m_vault.Path() + u"tvxrc\\version.trel"), before);
}

TEST_F(ServerFixture, VaultRootIsTrimmedToOneTrailingBackslash)
{
    const trelString root = m_vault.Path();
    const trelString bare = root.substr(0, root.size() - 1);
    // The root without its backslash, padded with spaces and a tab, and the exact root both yield
    // the root with one trailing backslash.
    for (const trelString& given : {u"  " + bare + u" \t", root}) {
        trelServer server;
        trelString message;
        ASSERT_EQ(server.InitLogs(given, message), 0);
        EXPECT_EQ(trel_GetVaultRoot(), root);
        // Closed each time so the next InitLogs opens the log afresh.
        trel_GetServerLog().Close();
    }
    trelServer server;
    trelString message;
    // A folder that does not exist gives 7 and a message naming the held root, the native path of
    // server.log below it, and the system's error text with its code.
    EXPECT_EQ(server.InitLogs(root + u"missing\\folder", message), 7);
    // The root as held, then the file as the administrator would type it
    // and the system's reason.
    EXPECT_EQ(message, u"Insufficient permissions to path: " + root + u"missing\\folder\\ (" +
                           trel_Utf8ToUtf16(m_vault.NativePath()) +
                           u"/missing/folder/server.log: The system cannot find the path specified. (3))");
    EXPECT_EQ(Stages().back(), 3);
}

TEST_F(ServerFixture, ThreadCountsAreBroughtIntoRangeWithAWarning)
{
    trelServer server;
    trelString message;
    ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
    struct Case {
        int stored;
        int expected;
        const char* warning;
    };
    // Stored values below 1 become 1 and values above 255 become 255, each with a warning that
    // names the key, the default and the stored value; 1 and 255 pass without a warning. For
    // example, 300 is logged and becomes 255.
    const Case cases[] = {
        {0, 1,
         "trelServer::GetThreadCount(Request Port Threads, 10) -- Warning, invalid entry 0. Defaulting to 1 thread."},
        {-4, 1,
         "trelServer::GetThreadCount(Request Port Threads, 10) -- Warning, invalid entry -4. Defaulting to 1 thread."},
        {300, 255,
         "trelServer::GetThreadCount(Request Port Threads, 10) -- Warning, invalid entry 300. Defaulting to 255 "
         "threads."},
        {255, 255, nullptr},
        {1, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Stored as a DWORD, so -4 goes in as its unsigned bit pattern; the expected warning shows
        // GetThreadCount reads it back as -4.
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Request Port Threads", static_cast<uint32_t>(c.stored)));
        // Only the log bytes this call adds are checked, measured from the log's size before it.
        const size_t before = Log().size();
        EXPECT_EQ(server.GetThreadCount(u"Request Port Threads", 10), c.expected) << c.stored;
        const std::string added = Log().substr(before);
        if (c.warning)
            EXPECT_NE(added.find(c.warning), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
    }
}

TEST(trelServerInstance, SecondServerIsRefusedWithItsMessage)
{
    trelServer first, second;
    trelString message = u"x";
    // The first check succeeds and clears the message; the second, made while the first server
    // object still exists in this process, gets 3.
    EXPECT_EQ(first.CheckSingleInstance(message), 0);
    EXPECT_EQ(message, u"");
    EXPECT_EQ(second.CheckSingleInstance(message), 3);
    EXPECT_EQ(message, u"A Trelwise Server is already running.  Shutting down this one.");
}

TEST(trelServerInstance, RuntimeFolderThatCannotBeMadeIsNamedNotTakenForARunningServer)
{
    // Tests run as root: a folder under a regular file cannot be made.
    trelTempFolder temp;
    ASSERT_EQ(0u, trelFileSystem::WriteFile(temp.Sub(u"plain"), std::string("x")));
    // The variable is put back right after the check, before any expectation can end the test.
    const char* saved = std::getenv("TREL_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    const std::string folder = temp.NativePath() + "/plain/run";
    ASSERT_EQ(::setenv("TREL_RUNTIME_DIR", folder.c_str(), 1), 0);
    trelServer server;
    trelString message;
    const int code = server.CheckSingleInstance(message);
    ::setenv("TREL_RUNTIME_DIR", restore.c_str(), 1);
    // A folder that cannot be made gives 1, not the 3 of a running server. The message names the
    // folder and the not-a-directory error text (compared on its first 20 characters), has no
    // carriage return, and suggests a folder the user may write.
    EXPECT_EQ(code, 1);
    const std::string text = trel_Utf16ToUtf8(message);
    EXPECT_NE(text.find(folder), std::string::npos) << text;
    EXPECT_NE(text.find(trel_Utf16ToUtf8(trel_GetSystemErrorText(trel_WinErrorFromErrno(ENOTDIR))).substr(0, 20)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("already running"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_NE(text.find("may write, such as " + trel_SuggestRuntimeFolder() + "."), std::string::npos) << text;
    // The usual folder still works afterwards.
    EXPECT_EQ(server.CheckSingleInstance(message), 0);
}

// The runtime folder suggested to a user who cannot make the one set: the
// first that exists and that the user may write.
TEST(trelServerInstance, SuggestedRuntimeFolderIsOneTheUserHas)
{
    // The cases show the order tried: an absolute session folder without its trailing slash, then
    // /run/user/ with the uid, then .trelwise in the home, then /tmp with the uid. A folder the
    // stub does not report usable, or a relative session folder, is passed over.
    struct Case {
        const char* name;
        std::string xdg, home;
        std::vector<std::string> usable;
        std::string suggested;
    } cases[] = {
        {"session folder", "/run/user/1000", "/home/ann", {"/run/user/1000", "/home/ann"}, "/run/user/1000/trelwise"},
        {"session folder with a slash", "/run/user/1000/", "", {"/run/user/1000/"}, "/run/user/1000/trelwise"},
        {"no session: the user's runtime folder",
         "",
         "/home/ann",
         {"/run/user/1000", "/home/ann"},
         "/run/user/1000/trelwise"},
        {"a session folder that is not there", "/gone", "/home/ann", {"/home/ann"}, "/home/ann/.trelwise"},
        {"no runtime folder: the home", "", "/home/ann", {"/home/ann"}, "/home/ann/.trelwise"},
        {"a relative session folder", "run", "/home/ann", {"run", "/home/ann"}, "/home/ann/.trelwise"},
        {"no home either", "", "/nonexistent", {}, "/tmp/trelwise-1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the check that a folder exists and the user may write it: true only for
        // folders the case lists.
        const auto usable = [&c](const std::string& folder) {
            return std::find(c.usable.begin(), c.usable.end(), folder) != c.usable.end();
        };
        EXPECT_EQ(trel_SuggestRuntimeFolder(c.xdg, 1000, c.home, usable), c.suggested);
    }
    // Never the root of the file system ("$XDG_RUNTIME_DIR/trelwise" with
    // the variable unset).
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    // With the session variable unset, the real call must not build /trelwise from an empty value.
    const std::string suggested = trel_SuggestRuntimeFolder();
    // Restored only when it was set, so an unset variable stays unset.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    EXPECT_NE(suggested, "/trelwise");
    const std::string parent = suggested.substr(0, suggested.rfind('/'));
    // The suggestion's parent must be a directory that exists on this system.
    EXPECT_TRUE(trelFileSystem::IsDirectory(trelFileSystem::FromNative(parent))) << suggested;
}

TEST(trelServerStopping, FlagThrowsCode18OnlyOnceSet)
{
    EXPECT_FALSE(trel_IsServiceStopping());
    EXPECT_NO_THROW(trel_ThrowIfServiceStopping());
    trel_SetServiceStopping();
    // Two calls after setting show the flag stays set and each call throws code 18.
    for (int i = 0; i < 2; ++i) {
        try {
            trel_ThrowIfServiceStopping();
            ADD_FAILURE() << "no throw";
        } catch (const trelError& e) {
            EXPECT_EQ(e.GetCode(), 18);
        }
    }
}

TEST(trelServerAdminClient, PathFromEitherKeyOrEmpty)
{
    EXPECT_EQ(trel_GetAdminClientPath(), u"");
    // With neither key set the path is empty; the older key gives a path, and once the newer key
    // is set it takes precedence.
    ASSERT_TRUE(trel_SetRegString(u"Software\\Fernleaf\\Trel/Wise\\Clients 2006", u"InstallDirVA", u"C:\\old\\"));
    EXPECT_EQ(trel_GetAdminClientPath(), u"C:\\old\\trelVaultAdmin.exe");
    ASSERT_TRUE(trel_SetRegString(u"Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Clients",
                                  u"InstallDirVA", u"D:\\new\\"));
    EXPECT_EQ(trel_GetAdminClientPath(), u"D:\\new\\trelVaultAdmin.exe");
}

// A listener stand-in that stays until the test lets it go.
trelEvent g_release(true, false);
// g_release holds the thread inside InitInstance until the test sets it; g_hungGone is set when
// the thread object is destroyed.
trelEvent g_hungGone(true, false);
class HungThread : public trelThread {
public:
    ~HungThread() override { g_hungGone.Set(); }

protected:
    bool InitInstance() override
    {
        // Reports a port first so the server's wait for the admin listener returns, then blocks
        // until released.
        trel_ReportListeningPort(trelListenerPort::Admin, 20000);
        g_release.Wait();
        return false;
    }
};

TEST_F(ServerFixture, HungThreadIsNamedAndTheSnapshotNotWritten)
{
    trelServerThreadCreators creators;
    // Only the admin listener is registered, so the other kinds of thread are not started.
    creators.adminListener = [](uint32_t) -> trelThread* { return new HungThread(); };
    trel_SetServerThreadCreators(creators);
    trelServer server;
    trelString message;
    ASSERT_EQ(server.InitLogs(m_vault.Path(), message), 0);
    ASSERT_TRUE(server.StartNetwork());
    ASSERT_EQ(server.Init(message), 0);
    server.GetThreadList().SetPollInterval(std::chrono::milliseconds(10));
    server.Shutdown();
    // The hung thread is the one left. It is named in the termination error, and with it left the
    // cache store is not written.
    EXPECT_EQ(server.GetThreadsLeft(), 1u);
    EXPECT_NE(Log().find("Server termination error. 1 thread(s) did not respond to shutdown request. Forcefully "
                         "killing them."),
              std::string::npos);
    EXPECT_FALSE(trelFileSystem::Exists(m_vault.Path() + u"data\\cache.store"));
    // Lets the hung thread finish; the wait confirms its object was destroyed before the test
    // returns.
    g_release.Set();
    EXPECT_TRUE(g_hungGone.Wait());
}

} // namespace

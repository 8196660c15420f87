// A first start on an empty vault with each of its file-system calls failed
// in turn: the start never crashes, and a clean start afterwards runs
// through to the last stage. Each start runs in a child process of its own,
// so that a crash shows as a signal and every start meets a fresh process.
#include "server/trelServer.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "server/trelServerThreads.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit codes of a child start.
constexpr int kReachedRunning = 0;
constexpr int kStopped = 1;
constexpr int kNoFaultFired = 2;

// One start and shutdown of the server on the vault, in this process; with
// failNth > 0 the failNth file-system call from the start of the logs on
// fails. Ends the process.
[[noreturn]] void StartOnce(const trelString& vault, uint32_t failNth)
{
    std::atomic<int> lastStage{0};
    trelObjectManager om;
    if (!trel_InstallObjectManager(&om))
        ::_exit(90);
    om.SetStartupObserver([&lastStage](int stage, int, bool) { lastStage = stage; });
    int id = -1;
    if (failNth > 0) {
        trelFaultRule rule;
        rule.call = trelFsCall::Any;
        rule.nth = failNth;
        rule.times = 1;
        rule.error = kWinErrorAccessDenied;
        id = trel_FaultArm(rule);
    }
    {
        trelServer server;
        trelString message;
        server.GetThreadList().SetPollInterval(std::chrono::milliseconds(10));
        if (server.InitLogs(vault, message) == 0 && server.StartNetwork() && server.Init(message) == 0)
            server.Shutdown();
    }
    const bool fired = id < 0 || trel_FaultFired(id) > 0;
    trel_FaultClearAll();
    trel_GetServerLog().Close();
    if (!fired)
        ::_exit(kNoFaultFired);
    ::_exit(lastStage == 19 ? kReachedRunning : kStopped);
}

// Runs one start in a child; the child's exit code, or -signal.
int RunChild(const trelString& vault, uint32_t failNth)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1000;
    if (child == 0)
        StartOnce(vault, failNth);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1001;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(trelServerStartupFaults, EveryFailedCallOfAFirstStartLeavesAVaultThatStartsCleanly)
{
    trelTempFolder tmp;
    const trelString vault = tmp.Sub(u"vault\\");
    int failedCalls = 0;
    for (uint32_t n = 1; n < 20000; ++n) {
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteTree(tmp.Sub(u"vault"))));
        ASSERT_EQ(trelFileSystem::CreateDirectories(tmp.Sub(u"vault")), 0u);
        const int faulted = RunChild(vault, n);
        ASSERT_GE(faulted, 0) << "the start crashed (signal " << -faulted << ") with file call " << n << " failed";
        if (faulted == kNoFaultFired) {
            EXPECT_GT(failedCalls, 10) << "a first start makes more file calls than that";
            return;
        }
        ++failedCalls;
        EXPECT_EQ(RunChild(vault, 0), kReachedRunning) << "the clean start after file call " << n << " failed";
    }
    FAIL() << "the first start never ran without meeting the failed call";
}

} // namespace

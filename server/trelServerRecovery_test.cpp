// A multi-file change cut short by the end of its process leaves its
// journal; the next start of the server undoes it before any table is read.
#include "server/trelServer.h"

#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "server/trelServerThreads.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FS = trelFileSystem;

std::string Read(const trelString& path)
{
    std::string bytes;
    EXPECT_EQ(0u, FS::ReadFile(path, bytes));
    return bytes;
}

TEST(trelServerRecovery, AChangeKilledHalfwayIsUndoneAtTheNextStart)
{
    trelTempFolder tmp;
    const trelString vault = tmp.Sub(u"vault\\");
    const trelString p1 = vault + u"projects\\p1\\";
    ASSERT_EQ(FS::CreateDirectories(vault + u"_temp\\_transactions"), 0u);
    ASSERT_EQ(FS::CreateDirectories(vault + u"projects\\p1"), 0u);
    ASSERT_EQ(FS::CreateDirectories(vault + u"incoming"), 0u);
    ASSERT_EQ(FS::WriteFile(p1 + u"a.txt", "A"), 0u);
    ASSERT_EQ(FS::WriteFile(p1 + u"b.txt", "B"), 0u);
    ASSERT_EQ(FS::WriteFile(vault + u"incoming\\b.txt", "NEW B"), 0u);
    ASSERT_EQ(FS::WriteFile(vault + u"incoming\\c.txt", "NEW C"), 0u);

    // The change: a.txt moved away, b.txt overwritten, c.txt added; the
    // process ends at the copy of c.txt, after the first two were done.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        trel_SetVaultRoot(vault);
        trelFaultRule rule;
        rule.call = trelFsCall::Copy;
        rule.pathPattern = u"*c.txt";
        rule.endProcess = true;
        trel_FaultArm(rule);
        trelTransaction tx;
        tx.AddAction(new trelActionMoveFile(p1 + u"a.txt", p1 + u"moved.txt"));
        tx.AddAction(new trelActionCopyFile(vault + u"incoming\\b.txt", p1 + u"b.txt", u""));
        tx.AddAction(new trelActionCopyFile(vault + u"incoming\\c.txt", p1 + u"c.txt", u""));
        ::_exit(tx.Perform(true, true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kTrelFaultExitCode) << "the change ran to its end";
    ASSERT_EQ(Read(p1 + u"b.txt"), "NEW B") << "the change was cut short halfway";
    std::vector<trelFileInfo> left;
    ASSERT_EQ(0u, FS::ListDirectory(vault + u"_temp\\_transactions", left));
    ASSERT_FALSE(left.empty()) << "a journal remains";

    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    {
        trelServer server;
        trelString message;
        server.GetThreadList().SetPollInterval(std::chrono::milliseconds(10));
        ASSERT_EQ(server.InitLogs(vault, message), 0);
        ASSERT_TRUE(server.StartNetwork());
        ASSERT_EQ(server.Init(message), 0);
        server.Shutdown();
    }
    trel_GetServerLog().Close();
    trel_UninstallObjectManager(&om);

    EXPECT_EQ(Read(p1 + u"a.txt"), "A");
    EXPECT_EQ(Read(p1 + u"b.txt"), "B");
    EXPECT_FALSE(FS::Exists(p1 + u"moved.txt"));
    EXPECT_FALSE(FS::Exists(p1 + u"c.txt"));
    left.clear();
    ASSERT_EQ(0u, FS::ListDirectory(vault + u"_temp\\_transactions", left));
    EXPECT_TRUE(left.empty());
    const std::string log = Read(vault + u"server.log");
    const size_t undid = log.find("Undid the interrupted transaction");
    EXPECT_NE(undid, std::string::npos) << log;
    EXPECT_LT(undid, log.find("Server is running."));
}

}  // namespace

// A multi-file change cut short by the end of its process leaves its
// journal; the next start of the server undoes it before any table is read.
// Project creation, and an operation of a transaction and a table set under
// one journal, cut short at each of their file calls, and the start after
// them (with and without the structure check) cut short at its own: the
// vault always settles as before or as after the operation.
#include "server/trelServer.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelTransactionRecovery.h"
#include "records/trelProjectInfo.h"
#include "server/trelCheckStructure.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeManager.h"

#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionSet.h"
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
        tx.AddAction(std::make_unique<trelActionMoveFile>(p1 + u"a.txt", p1 + u"moved.txt"));
        tx.AddAction(std::make_unique<trelActionCopyFile>(vault + u"incoming\\b.txt", p1 + u"b.txt", u""));
        tx.AddAction(std::make_unique<trelActionCopyFile>(vault + u"incoming\\c.txt", p1 + u"c.txt", u""));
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

// A vault with the restricted project Alpha, its server tables, and an
// object manager and memory tree that know it (as a running server does).
struct ProjectCreationVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    trelMemTreeManager tree;
    trelMemTreeManager* previousTree = nullptr;

    ProjectCreationVault()
    {
        EXPECT_EQ(0u, FS::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        EXPECT_EQ(0u, FS::CreateDirectories(vault.Sub(u"projects\\Alpha\\obsolete")));
        trel_WriteTestFile(vault.Sub(u"tvxrc\\globals.trel"),
                           trel_TableFileBytes("#D1\t2\r\nUSE_LATEST_FOLDER\t1\r\n"));
        trel_WriteTestFile(vault.Sub(u"tvxrc\\users.trel"), trel_TableFileBytes("#D2\t2\r\nann\tpw\r\nbob\tpw\r\n"));
        trel_WriteTestFile(vault.Sub(u"projects\\Alpha\\tvxrc\\attributes.trel"),
                           trel_TableFileBytes("#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n"));
        trel_WriteTestFile(vault.Sub(u"projects\\Alpha\\tvxrc\\access_read.trel"),
                           trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n"));
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        previousTree = trelMemTreeManager::SetInstance(&tree);
        Reload();
    }
    // What the managers hold, read again from the vault's files.
    void Reload()
    {
        om.GetDataCacheManager()->Clear();
        om.InitGlobalSettings();
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        tree.Reset();
        std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
        // Without "projects.trel" the tree holds its root alone, which the
        // tests compare as they find it.
        (void)tree.LoadProjects(projects.get());
    }
    ~ProjectCreationVault()
    {
        trelMemTreeManager::SetInstance(previousTree);
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
};

// The start's steps up to serving: the recovery, and the structure check
// when the vault is validated; false when the start stops.
bool StartSteps(const trelString& root, bool validate)
{
    if (trel_RecoverTransactions(root) == TREL_RECOVERY_INCOMPLETE)
        return false;
    if (validate)
        trelCheckStructure().Run(root);
    return true;
}

// The server's own tables (below "tvxrc"): reading the vault again (the
// managers' reload before each run) and the structure check write them
// afresh, so their bytes count, not the time of their last write.
trelFolderSnapshot WithServerTablesAtAnyTime(trelFolderSnapshot snapshot)
{
    std::vector<std::pair<trelString, std::string>> tables;
    for (const auto& [path, entry] : snapshot.Entries())
        if (!entry.isDirectory && path.compare(0, 6, u"tvxrc\\") == 0)
            tables.emplace_back(path, entry.bytes);
    for (auto& [path, bytes] : tables)
        snapshot.SetFile(path, std::move(bytes));
    return snapshot;
}

// What the creation writes after its transaction (the project list, the
// memory tree's files) is derived from the projects and rebuilt by them.
trelFolderSnapshot WithoutDerivedFiles(trelFolderSnapshot snapshot)
{
    std::vector<trelString> derived;
    for (const auto& [path, entry] : snapshot.Entries()) {
        const bool tree = path.size() >= 9 && path.compare(path.size() - 9, 9, u"tree.trel") == 0;
        if (tree || path == u"tvxrc\\projects.trel")
            derived.push_back(path);
    }
    for (const trelString& path : derived)
        snapshot.Remove(path);
    return WithServerTablesAtAnyTime(std::move(snapshot));
}

TEST(trelServerRecovery, ProjectCreationEndedAtAnyCallSettlesAsBeforeOrAfterWithAndWithoutValidation)
{
    for (const bool validate : {false, true}) {
        SCOPED_TRACE(validate ? "validated start" : "start without validation");
        ProjectCreationVault v;
        trelCrashTest test;
        test.vault = v.vault.Root();
        test.work = [] {
            trelProjectInfo info;
            info.SetDescription(u"Beta desc");
            info.SetParentProject(u"Alpha");
            info.SetAttributeFlag(1);
            return trelDataManager().CreateProject(u"Beta", info, u"ann") == 0;
        };
        test.reset = [&v] { v.Reload(); };
        test.start = [&v, validate] { return StartSteps(v.vault.Root(), validate); };
        test.filter = WithoutDerivedFiles;
        test.childEvery = 10;
        // The start is cut short after every fourth crash point, at every
        // call of the recovery alone and at every third one with the
        // structure check (which makes many).
        test.endStartEvery = 4;
        test.startCallStride = validate ? 3 : 1;
        // Every fifth of those starts also really ends in a child.
        test.startChildEvery = 5;
        const trelCrashTestCounts counts = trel_RunCrashTest(test);
        EXPECT_GT(counts.crashPoints, 30u);
        EXPECT_GT(counts.asBefore, 10u);
        EXPECT_GT(counts.asAfter, 0u);
        EXPECT_GT(counts.startsEnded, counts.crashPoints);
        EXPECT_GT(counts.startChildren, 5u);
    }
}

// An operation in two parts under one journal, as a check-in makes: a
// transaction makes a project folder with its attributes; a table set that
// joined it rewrites the users and Alpha's read list. Ended at any call
// (with the start after it ended too), the vault settles with both parts
// or neither, also when the structure check runs after the recovery.
TEST(trelServerRecovery, ATransactionAndATableSetEndedAtAnyCallSettleTogetherWithAndWithoutValidation)
{
    for (const bool validate : {false, true}) {
        SCOPED_TRACE(validate ? "validated start" : "start without validation");
        ProjectCreationVault v;
        const trelString vault = v.vault.Root();
        trelCrashTest test;
        test.vault = vault;
        test.work = [&vault] {
            trelTransaction tx;
            tx.AddAction(std::make_unique<trelActionCreateDirectory>(vault + u"projects\\Gamma"));
            tx.AddAction(std::make_unique<trelActionCreateDirectory>(vault + u"projects\\Gamma\\tvxrc"));
            trelFileData attributes;
            attributes.SetFilePath(vault + u"projects\\Gamma\\tvxrc\\attributes.trel");
            attributes.AddRowFromArray({u"Gamma desc"});
            tx.AddAction(std::make_unique<trelActionFileData>(&attributes, u"", u""));
            trelTransactionSet set(true);
            set.JoinJournal(tx);
            auto* users = new trelFileData;
            users->SetFilePath(vault + u"tvxrc\\users.trel");
            users->AddRowFromArray({u"cid", u"pw"});
            auto* readers = new trelFileData;
            readers->SetFilePath(vault + u"projects\\Alpha\\tvxrc\\access_read.trel");
            readers->AddRowFromArray({u"cid", u"U", u"+"});
            EXPECT_GT(set.Add(users), 0);
            EXPECT_GT(set.Add(readers), 0);
            if (!tx.Perform(true, false))
                return false;
            if (!set.Commit(false)) {
                (void)tx.Undo(-2);
                return false;
            }
            return tx.DeleteBackups();
        };
        test.start = [&vault, validate] { return StartSteps(vault, validate); };
        test.filter = WithServerTablesAtAnyTime;
        test.childEvery = 6;
        test.endStartEvery = 4;
        test.startCallStride = validate ? 3 : 1;
        test.startChildEvery = 5;
        const trelCrashTestCounts counts = trel_RunCrashTest(test);
        EXPECT_GT(counts.crashPoints, 20u);
        EXPECT_GT(counts.asBefore, 5u);
        EXPECT_GT(counts.asAfter, 0u);
        EXPECT_GT(counts.startsEnded, counts.crashPoints);
        EXPECT_GT(counts.startChildren, 5u);
    }
}

} // namespace

// Every file-system call of a tree rebuild with one loop, and of the
// tree-info rebuild, failed in turn: each repair's tables are all as before
// or all as after (with their backups), each tree and tree-info file holds
// its old or its new bytes, and a run that left anything as before says so.
#include "tree/trelTree.h"

#include "testsupport/trelFaultScope.h"
#include "tree/trelTreeInfo.h"
#include "tree/trelTreeTestVault.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each kind of file-system call the fault scope can fail. Each kind is failed at its first, second
// and later occurrence in turn.
const trelFsCall kCalls[] = {trelFsCall::Open, trelFsCall::Read, trelFsCall::Write,           trelFsCall::Sync,
                             trelFsCall::Stat, trelFsCall::List, trelFsCall::CreateDirectory, trelFsCall::DeleteFile,
                             trelFsCall::Move, trelFsCall::Copy, trelFsCall::Replace,         trelFsCall::SetTime};

class TreeFaultsTest : public trelTreeTestVault {
protected:
    // Puts every file back as it was and removes what a run added in the
    // folders.
    void Restore(const std::map<trelString, std::string>& files, const std::vector<trelString>& folders)
    {
        // Files the failed run added in a watched folder and that are not in the map are deleted,
        // such as backups or partial writes; subfolders are left alone.
        for (const trelString& folder : folders) {
            std::vector<trelFileInfo> entries;
            ASSERT_EQ(trelFileSystem::ListDirectory(folder, entries), 0u);
            for (const trelFileInfo& entry : entries) {
                const trelString path = folder + u"\\" + entry.name;
                if (!entry.isDirectory && !files.count(path)) {
                    ASSERT_EQ(trelFileSystem::DeleteFile(path), 0u);
                }
            }
        }
        for (const auto& [path, bytes] : files) {
            if (bytes.empty()) {
                // Not there before: whatever the run made goes.
                const trelWinError e = trelFileSystem::DeleteFile(path);
                ASSERT_TRUE(e == 0 || e == kWinErrorFileNotFound) << e;
            } else {
                ASSERT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
            }
            // The data cache is told about each restored path, so the next build does not work
            // from what the failed run left in it.
            m_om.GetDataCacheManager()->UpdateItem(path);
        }
    }
    std::map<trelString, std::string> Read(const std::map<trelString, std::string>& files)
    {
        std::map<trelString, std::string> now;
        for (const auto& [path, bytes] : files)
            now[path] = trel_ReadTestFile(path);
        return now;
    }
};

TEST_F(TreeFaultsTest, RebuildWithOneLoop)
{
    // a and b reference each other, which makes the one loop; c stands alone.
    AddDoc("P", "a.mbfasm", {{"b.mbfasm"}}, {{"b.mbfasm"}});
    AddDoc("P", "b.mbfasm", {{"a.mbfasm"}}, {{"a.mbfasm"}});
    AddDoc("P", "c.mbfprt");
    Commit();
    // A stale tree table is written so that a full build must replace its bytes.
    WriteProjectTable(u"P", u"tree.trel", {"0\told.mbfprt\t1"}, 3);
    const trelString tree = ProjectTable(u"P", u"tree.trel");
    std::map<trelString, std::string> files;
    // The project's table folder with its trailing separator cut off, followed by the two
    // documents' folders of the loop, are the folders checked for added files.
    std::vector<trelString> folders{ProjectTable(u"P", u"").substr(0, ProjectTable(u"P", u"").size() - 1)};
    for (const char* name : {"a.mbfasm", "b.mbfasm"}) {
        folders.push_back(DocPath("P", name, "A"));
        for (const char* table : {"references.trel", "whereused.trel"})
            files[RevPath("P", name, "A", table)] = trel_ReadTestFile(RevPath("P", name, "A", table));
    }
    files[tree] = trel_ReadTestFile(tree);
    const std::map<trelString, std::string> before = files;

    // The fault-free run gives the after bytes that each faulted run is compared with.
    ASSERT_EQ(trelTree().Build(), 0);
    const std::map<trelString, std::string> after = Read(files);
    // Which link went: the referencing revision's references and the other
    // document's where-used.
    const bool cutA = after.at(RevPath("P", "a.mbfasm", "A", "references.trel")).empty();
    // refs is the references table that lost the link and used is the other document's where-used
    // table; together they are the repair.
    const trelString refs = RevPath("P", cutA ? "a.mbfasm" : "b.mbfasm", "A", "references.trel");
    const trelString used = RevPath("P", cutA ? "b.mbfasm" : "a.mbfasm", "A", "whereused.trel");
    ASSERT_NE(before.at(refs), after.at(refs));
    ASSERT_NE(before.at(used), after.at(used));
    ASSERT_NE(before.at(tree), after.at(tree));

    // runs counts faulted runs in which the fault was reached; kept counts those in which the
    // repair did not land.
    int runs = 0;
    int kept = 0;
    for (trelFsCall call : kCalls) {
        // nth picks which occurrence of the call fails. The loop ends at the first nth that the
        // build never reaches, and stops at 400 at most.
        for (uint32_t nth = 1; nth < 400; ++nth) {
            Restore(before, folders);
            int result = -1;
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                const int id = faults.Fail(call, kWinErrorAccessDenied, u"", nth);
                // A thrown failure is recorded as -2, so it is checked like a returned one.
                try {
                    result = trelTree().Build();
                } catch (...) {
                    result = -2;
                }
                fired = faults.Fired(id);
            }
            // The build made fewer than nth calls of this kind, so no higher nth would fire
            // either.
            if (!fired)
                break;
            ++runs;
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << " #" << nth);
            const std::map<trelString, std::string> now = Read(files);
            // The references table decides whether the repair landed; the where-used table must
            // then be on the same side, so the two are never found half repaired.
            const bool repaired = now.at(refs) == after.at(refs);
            kept += repaired ? 0 : 1;
            EXPECT_TRUE(repaired || now.at(refs) == before.at(refs));
            EXPECT_EQ(now.at(used), repaired ? after.at(used) : before.at(used));
            // No watched file outside the repair and the tree table may change.
            for (const auto& [path, bytes] : now) {
                if (path != refs && path != used && path != tree) {
                    EXPECT_EQ(bytes, before.at(path));
                }
            }
            if (repaired) {
                // A repair that landed leaves backups that hold the before bytes.
                EXPECT_EQ(trel_ReadTestFile(refs + u"_REPAIR_BACKUP"), before.at(refs));
                EXPECT_EQ(trel_ReadTestFile(used + u"_REPAIR_BACKUP"), before.at(used));
            }
            EXPECT_TRUE(now.at(tree) == before.at(tree) || now.at(tree) == after.at(tree));
            // A run that kept the old references or the old tree must return 1; a run that
            // completed everything may return any value from 0 up.
            if (!repaired || now.at(tree) != after.at(tree)) {
                EXPECT_EQ(result, 1);
            } else {
                EXPECT_GE(result, 0);
            }
        }
    }
    // A floor on runs shows the faults really reached the build.
    EXPECT_GT(runs, 10);
    // Some faults hit the repair's own writes.
    EXPECT_GT(kept, 0);
    // Not every fault stops the repair: some runs still complete it.
    EXPECT_LT(kept, runs);
}

TEST_F(TreeFaultsTest, TreeInfoRebuild)
{
    // Three documents across two projects, and each project's treeinfo table starts as one stale
    // row.
    AddDoc("P", "a.mbfasm");
    AddDoc("P", "b.mbfprt");
    AddDoc("Q", "q.mbfdrw");
    Commit();
    std::map<trelString, std::string> files;
    std::vector<trelString> folders;
    for (const char16_t* project : {u"P", u"Q"}) {
        WriteProjectTable(project, u"treeinfo.trel", {"old.mbfprt\t\t\tA\t\t\t0\t0\t0\t0"}, 10);
        files[ProjectTable(project, u"treeinfo.trel")] = ReadProjectTable(project, u"treeinfo.trel");
        const trelString folder = ProjectTable(project, u"");
        // The trailing separator is cut off so the path names the folder itself.
        folders.push_back(folder.substr(0, folder.size() - 1));
    }
    const std::map<trelString, std::string> before = files;
    // The fault-free run changes every table, so before and after can always be told apart.
    ASSERT_EQ(trelTreeInfo().Build(), 1);
    const std::map<trelString, std::string> after = Read(files);
    for (const auto& [path, bytes] : after)
        ASSERT_NE(bytes, before.at(path));

    int runs = 0;
    for (trelFsCall call : kCalls) {
        for (uint32_t nth = 1; nth < 400; ++nth) {
            Restore(before, folders);
            int result = -1;
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                const int id = faults.Fail(call, kWinErrorAccessDenied, u"", nth);
                result = trelTreeInfo().Build();
                fired = faults.Fired(id);
            }
            if (!fired)
                break;
            ++runs;
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << " #" << nth);
            // kept is set when any table still holds its before bytes.
            bool kept = false;
            for (const auto& [path, bytes] : Read(files)) {
                EXPECT_TRUE(bytes == before.at(path) || bytes == after.at(path));
                kept = kept || bytes == before.at(path);
            }
            // A table kept as it was is reported; a write whose last folder
            // sync failed is reported too, with the new bytes in place.
            if (kept) {
                EXPECT_EQ(result, 0);
            }
        }
    }
    // The floor shows the faults reached the rebuild at least a few times.
    EXPECT_GT(runs, 5);
}

} // namespace

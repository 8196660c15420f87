/*
 * Exercises the queues through an installed object manager over a temporary vault. The tests cover
 * duplicate and incomplete links, the rules for matching keys, deleting the file of an emptied
 * queue, upgrading older layouts, skipping the write of an unchanged queue, keeping the changed
 * flag across a failed write or delete, and concurrent adds. Each test builds its own QueueVault,
 * so no queue state carries from one test to the next.
 */
#include "datamgr/trelRefQueueManager.h"

#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Members are built in declaration order, so the registry and the vault exist before the object
// manager and outlive it. The destructor uninstalls the object manager before any member is
// destroyed.
struct QueueVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelObjectManager om;

    QueueVault()
    {
        // The queue files live in the vault's tvxrc folder, which must exist before a flush can
        // write there.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        trel_InstallObjectManager(&om);
    }
    ~QueueVault() { trel_UninstallObjectManager(&om); }
    trelString Path() const { return vault.Sub(u"tvxrc\\references_queue.trel"); }
    std::string Bytes() const { return trel_ReadTestFile(Path()); }
    // Attaches the references queue to the file written from the text.
    void AttachFile(const std::string& text)
    {
        // The file is read back through the object manager and then attached, the same path a
        // loaded queue takes at start-up, so Upgrade runs on it.
        ASSERT_TRUE(trel_WriteTestFile(Path(), trel_TableFileBytes(text)));
        std::unique_ptr<trelFileData> table(om.GetServerObject(TREL_REFERENCES_QUEUE_FILE));
        ASSERT_NE(nullptr, table);
        om.GetReferencesQueue()->Attach(*table);
    }
};

// Builds an entry whose number is 0 and whose extra text is left as the default.
trelRefQueueEntry Entry(const char16_t* doc, const char16_t* rev, const char16_t* config, const char16_t* named,
                        const char16_t* namedConfig)
{
    trelRefQueueEntry e;
    e.Set(doc, rev, config, named, namedConfig, 0);
    return e;
}

TEST(trelRefQueueManager, AddsEachLinkOnceAndRefusesIncompleteOnes)
{
    QueueVault qv;
    trelRefQueueManager& q = *qv.om.GetReferencesQueue();
    EXPECT_TRUE(q.Add(Entry(u"a.asm", u"A", u"", u"b.prt", u""), true));
    // This entry differs only in letter case, yet it is expected to be refused as a repeat, so
    // matching ignores case.
    EXPECT_FALSE(q.Add(Entry(u"A.ASM", u"a", u"", u"B.PRT", u""), true));
    // An empty named document and an empty revision make an entry incomplete, so both are refused.
    EXPECT_FALSE(q.Add(Entry(u"a.asm", u"A", u"", u"", u""), true));
    EXPECT_FALSE(q.Add(Entry(u"a.asm", u"", u"", u"b.prt", u""), true));
    EXPECT_FALSE(q.Add(Entry(u"a.asm", u"A", u"", u"a.asm", u""), true)); // links to itself
    EXPECT_EQ(1, q.GetRowCount());
    ASSERT_TRUE(q.Flush());
    // The header reflects one row and seven columns, and the row has empty configuration cells,
    // number 0 and an empty last cell.
    EXPECT_EQ(trel_TableFileBytes("#D1\t7\r\na.asm\tA\t\tb.prt\t\t0\t\r\n"), qv.Bytes());
}

TEST(trelRefQueueManager, MatchingKeys)
{
    QueueVault qv;
    trelRefQueueManager& q = *qv.om.GetReferencesQueue();
    ASSERT_TRUE(q.Add(Entry(u"a.asm", u"A", u"", u"b.prt", u""), true));
    ASSERT_TRUE(q.Add(Entry(u"a.asm", u"A", u"Default", u"b.prt", u""), true));
    ASSERT_TRUE(q.Add(Entry(u"c.asm", u"B", u"Big", u"b.prt", u"Long"), true));
    ASSERT_TRUE(q.Add(Entry(u"c.asm", u"B", u"", u"d.prt", u""), true));
    struct Case {
        const char* what;
        trelRefQueueEntry key;
        int found;
    };
    const std::vector<Case> cases = {
        {"all empty matches everything", trelRefQueueEntry(), 4},
        {"a linking document with no configuration", Entry(u"A.asm", u"", u"", u"", u""), 1},
        {"a linking document and its configuration", Entry(u"a.asm", u"", u"default", u"", u""), 1},
        {"only the named document, whatever the configurations", Entry(u"", u"", u"", u"B.prt", u""), 3},
        {"the named document's configuration", Entry(u"", u"", u"", u"b.prt", u"long"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<trelRefQueueEntry> found;
        EXPECT_EQ(c.found, q.FindMatching(c.key, found));
        EXPECT_EQ(static_cast<size_t>(c.found), found.size());
    }
    // Exact removal compares every text.
    EXPECT_EQ(0, q.RemoveMatching(Entry(u"", u"", u"", u"b.prt", u""), true));
    // The exact match still ignores letter case: "C.ASM" matches the row written as "c.asm".
    EXPECT_EQ(1, q.RemoveMatching(Entry(u"C.ASM", u"b", u"big", u"b.prt", u"LONG"), true));
    trelRefQueueEntry row;
    // After that removal only three rows are left, and the d.prt row has moved down to index 2.
    ASSERT_TRUE(q.GetRow(2, row));
    EXPECT_EQ(u"d.prt", row.GetReferencedDocument());
    EXPECT_FALSE(q.GetRow(3, row));
    EXPECT_TRUE(q.RemoveRow(2));
    // The second call fails because only rows 0 and 1 remain.
    EXPECT_FALSE(q.RemoveRow(2));
}

TEST(trelRefQueueManager, EmptiedQueueDeletesItsFile)
{
    QueueVault qv;
    qv.AttachFile("#D2\t7\r\na.asm\tA\t\tb.prt\t\t0\t\r\nc.asm\tA\t\tb.prt\t\t0\t\r\n");
    trelRefQueueManager& q = *qv.om.GetReferencesQueue();
    // A file already in seven columns is not upgraded, so attaching it leaves the queue unchanged.
    EXPECT_FALSE(q.IsChanged());
    // An all-empty non-exact key matches every row.
    EXPECT_EQ(2, q.RemoveMatching(trelRefQueueEntry(), false));
    ASSERT_TRUE(q.Flush());
    EXPECT_FALSE(trelFileSystem::Exists(qv.Path()));
}

TEST(trelRefQueueManager, OlderLayoutsAreUpgradedAndWrittenByTheNextFlush)
{
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Six columns: 0 document, 1 revision, 4 named document; 2, 3, 5
        // dropped; an incomplete row, a self link and a repeat are dropped.
        {"six columns",
         "#D5\t6\r\n"
         "a.asm\tA\tx\ty\tb.prt\tz\r\n"
         "A.ASM\ta\tx2\ty2\tB.PRT\tz2\r\n"
         "c.asm\t\tx\ty\tb.prt\tz\r\n"
         "d.asm\tB\tx\ty\td.asm\tz\r\n"
         "e.drw\tC\t\t\tf.prt\t\r\n",
         "#D2\t7\r\n"
         "a.asm\tA\t\tb.prt\t\t0\t\r\n"
         "e.drw\tC\t\tf.prt\t\t0\t\r\n"},
        {"five columns", "#D2\t5\r\na.asm\tA\tCfg\tb.prt\tBig\r\na.asm\tA\tCfg\tb.prt\tBig\r\n",
         "#D2\t7\r\na.asm\tA\tCfg\tb.prt\tBig\t0\t\r\na.asm\tA\tCfg\tb.prt\tBig\t0\t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueueVault qv;
        qv.AttachFile(c.file);
        // Upgrade marks a queue with rows as changed, so the next Flush writes the new layout even
        // though nothing else changed.
        EXPECT_TRUE(qv.om.GetReferencesQueue()->IsChanged());
        ASSERT_TRUE(qv.om.GetReferencesQueue()->Flush());
        EXPECT_EQ(trel_TableFileBytes(c.expected), qv.Bytes());
    }
}

TEST(trelRefQueueManager, UnchangedQueueIsNotWritten)
{
    QueueVault qv;
    qv.AttachFile("#D1\t7\r\na.asm\tA\t\tb.prt\t\t0\t\r\n");
    trelFaultScope faults;
    // Any file-system call on a queue file would fail and be counted. A count of 0 shows that
    // Flush touched no file.
    const int id = faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, u"*queue*");
    EXPECT_TRUE(qv.om.GetReferencesQueue()->Flush());
    EXPECT_EQ(0u, faults.Fired(id));
}

TEST(trelRefQueueManager, FailedFlushKeepsTheChangeForTheNextFlush)
{
    QueueVault qv;
    trelRefQueueManager& q = *qv.om.GetExtWhereUsedQueue();
    ASSERT_TRUE(q.Add(Entry(u"a.asm", u"A", u"", u"b.prt", u""), true));
    const trelString path = qv.vault.Sub(u"tvxrc\\ext_whereused_queue.trel");
    {
        trelFaultScope faults;
        // The write is made to fail at the replace step, so no file appears and the changed flag
        // stays set.
        faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*ext_whereused_queue.trel");
        EXPECT_FALSE(q.Flush());
        EXPECT_TRUE(q.IsChanged());
        EXPECT_FALSE(trelFileSystem::Exists(path));
    }
    // With the fault scope gone, the same pending row is written by the next flush.
    ASSERT_TRUE(q.Flush());
    EXPECT_FALSE(q.IsChanged());
    EXPECT_EQ(trel_TableFileBytes("#D1\t7\r\na.asm\tA\t\tb.prt\t\t0\t\r\n"), trel_ReadTestFile(path));

    // An emptied queue whose file cannot be deleted stays changed too.
    EXPECT_EQ(1, q.RemoveMatching(trelRefQueueEntry(), false));
    {
        trelFaultScope faults;
        // Deleting the file of an emptied queue is made to fail. That failure is also reported and
        // keeps the flag set.
        faults.Fail(trelFsCall::DeleteFile, kWinErrorAccessDenied, u"*ext_whereused_queue.trel");
        EXPECT_FALSE(q.Flush());
        EXPECT_TRUE(q.IsChanged());
    }
    ASSERT_TRUE(q.Flush());
    EXPECT_FALSE(trelFileSystem::Exists(path));
}

TEST(trelRefQueueManager, ThreadsAddingTheSameLinksLeaveOneRowEach)
{
    QueueVault qv;
    trelRefQueueManager& q = *qv.om.GetReferencesQueue();
    std::vector<std::thread> threads;
    std::atomic<int> added{0};
    // Eight threads each add 50 links over 26 named documents, chosen by i % 26 (for example i =
    // 27 gives "pb.prt"). Each link must be added exactly once across all threads, while reads and
    // flushes run at the same time.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const trelString named = u"p" + trelString(1, static_cast<char16_t>(u'a' + i % 26)) + u".prt";
                if (q.Add(Entry(u"a.asm", u"A", u"", named.c_str(), u""), true))
                    ++added;
                std::vector<trelRefQueueEntry> found;
                q.FindMatching(trelRefQueueEntry(), found);
            }
            (void)q.Flush();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(26, added.load());
    EXPECT_EQ(26, q.GetRowCount());
}

} // namespace

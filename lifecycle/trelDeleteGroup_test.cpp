// Deleting a group from every table that names it, in one transaction.
#include "lifecycle/trelDeleteGroup.h"

#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

TEST(trelDeleteGroup, TheGroupLeavesEveryTable)
{
    trelUserAdminFixture v;
    // Two passes, one with the stored spelling and one in upper case. Reset restores the starting
    // tables before each pass, so both spellings must reach the same end state through the
    // case-insensitive lookup.
    for (const char16_t* name : {u"staff", u"STAFF"}) {
        v.Reset();
        EXPECT_EQ(0, trelDeleteGroup().Execute(name));
        EXPECT_EQ(v.Text("tvxrc\\groups.trel"), "#D1\t1\r\ndesign\r\n");
        EXPECT_EQ(v.Text("tvxrc\\groups\\staff.trel"), "-");
        EXPECT_EQ(v.Text("tvxrc\\groups\\design.trel"), "#D2\t2\r\nann\tU\r\nbob\tU\r\n");
        EXPECT_EQ(v.Text("tvxrc\\admin.trel"), "#D1\t3\r\nadmin\tU\t+\r\n");
        EXPECT_EQ(v.Text("projects\\Alpha\\tvxrc\\access_write.trel"), "#D1\t3\r\nann\tU\t+\r\n");
        EXPECT_EQ(v.Text("projects\\Alpha\\tvxrc\\access_read.trel"), "#D2\t3\r\nann\tU\t+\r\ndesign\tG\t+\r\n");
        EXPECT_EQ(v.Text("projects\\Beta\\tvxrc\\access_read.trel"), "-") << "its only row went";
        EXPECT_FALSE(v.Om().IsAdmin(u"carl")) << "the rights were reloaded";
        EXPECT_EQ(v.Om().GetUserOrGroup(u"staff"), 0);
        // No journal is left under the transactions folder, so the transaction committed and left
        // nothing to replay.
        EXPECT_TRUE(trel_NoJournalLeft(v.Root() + u"_temp\\_transactions"));
    }
}

TEST(trelDeleteGroup, RefusalsAndUnreadableTablesWriteNothing)
{
    // Each case pairs a group name, and optionally a path pattern whose opens fail, with the code
    // the deletion must return.
    struct Case {
        const char16_t* group;
        const char16_t* unreadable; // a path pattern, or null
        int code;
    } cases[] = {
        {u"ghost", nullptr, 61},
        {u"", nullptr, 61},
        {u"../users", nullptr, 61},
        {u"..", nullptr, 61},
        {u"staff", u"*\\groups.trel", 50},
        {u"staff", u"*\\groups\\design.trel", 1},
        {u"staff", u"*\\Alpha\\tvxrc\\access_write.trel", 1},
        {u"staff", u"*\\tvxrc\\admin.trel", 1},
    };
    trelServerLogScope log;
    trelUserAdminFixture v;
    // The file snapshot and memory dump are taken once before the loop, and every case must leave
    // both exactly as they were. So neither a refusal nor a read failure may write anything.
    const trelFolderSnapshot files = v.Files();
    const std::string memory = v.Memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unreadable
                         ? std::string(c.unreadable, c.unreadable + std::char_traits<char16_t>::length(c.unreadable))
                         : std::string("refused name"));
        // Clearing the data cache makes each case read its tables from disk, where the fault scope
        // can fail the open, instead of from entries cached by an earlier case.
        v.Om().GetDataCacheManager()->Clear();
        int code = -1;
        {
            // The fault scope ends at the closing brace, so the snapshot and memory checks below
            // read the vault without injected failures.
            trelFaultScope faults;
            if (c.unreadable)
                faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, c.unreadable);
            code = trelDeleteGroup().Execute(c.group);
        }
        EXPECT_EQ(c.code, code);
        EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
        EXPECT_EQ(memory, v.Memory());
    }
    // Checked after the loop: the unreadable design member table and Alpha's unreadable
    // access_write table must each have been logged.
    EXPECT_TRUE(log.Contains("trelAdminPortWorker::DeleteGroup() -- Could not retrieve group: design"));
    EXPECT_TRUE(log.Contains("trelDeleteGroup::Execute() -- Unable to get access_write.trel from project: Alpha"));
}

TEST(trelDeleteGroup, EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter)
{
    trelUserAdminFixture v;
    // Fails each vault file call in turn while deleting "staff".
    trelUserAdminVault::EachVaultCallFailsInTurn(
        v.Root(), v.Om(), v.Tree(), [] { return trelDeleteGroup().Execute(u"staff"); }, 0);
}

// Renaming a group in every table that names it, in one transaction.
#include "lifecycle/trelModifyGroup.h"

#include "testsupport/trelFaultScope.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

// The fixture's staff group, with members carl and ann, becomes team. Afterwards the groups list,
// team's own table, design's member row, the vault's administrator table and the projects' access
// lists all name team, and staff's file is gone.
TEST(trelModifyGroup, TheNewNameTakesEveryRowAndTheMemberTable)
{
    trelUserAdminFixture v;
    EXPECT_EQ(0, trelModifyGroup().Execute(u"Staff", u"team"));
    EXPECT_EQ(v.Text("tvxrc\\groups.trel"), "#D2\t1\r\ndesign\r\nteam\r\n");
    EXPECT_EQ(v.Text("tvxrc\\groups\\staff.trel"), "-");
    EXPECT_EQ(v.Text("tvxrc\\groups\\team.trel"), "#D2\t2\r\ncarl\tU\r\nann\tG\r\n");
    EXPECT_EQ(v.Text("tvxrc\\groups\\design.trel"), "#D3\t2\r\nann\tU\r\nbob\tU\r\nteam\tG\r\n");
    EXPECT_EQ(v.Text("tvxrc\\admin.trel"), "#D2\t3\r\nadmin\tU\t+\r\nteam\tG\t+\r\n");
    EXPECT_EQ(v.Text("projects\\Alpha\\tvxrc\\access_write.trel"), "#D2\t3\r\nann\tU\t+\r\nteam\tG\t+\r\n");
    EXPECT_EQ(v.Text("projects\\Beta\\tvxrc\\access_read.trel"), "#D1\t3\r\nteam\tG\t+\r\n");
    // Execute calls InitAccessManager after the write, so the reloaded rights already see the
    // renamed group row in admin.trel.
    EXPECT_TRUE(v.Om().IsAdmin(u"carl")) << "carl is still an administrator through the renamed group";
    EXPECT_EQ(v.Om().GetUserOrGroup(u"team"), 2);
    EXPECT_EQ(v.Om().GetUserOrGroup(u"staff"), 0);
}

TEST(trelModifyGroup, RefusalsWriteNothing)
{
    // Unsafe names, such as a device name, a parent-folder step or a slash, give 61 just as an
    // unknown group does, because the name check comes first.
    struct Case {
        const char* what;
        const char16_t* oldName;
        const char16_t* newName;
        int code;
    } cases[] = {
        {"not a group", u"ghost", u"team", 61},
        {"empty new name", u"staff", u"", 61},
        {"new name leaves the folder", u"staff", u"../users", 61},
        {"new name is the parent folder", u"staff", u"..", 61},
        {"new name with a slash", u"staff", u"a/b", 61},
        {"new name is a device", u"staff", u"con", 61},
        {"old name leaves the folder", u"../users", u"team", 61},
        {"new name is a group", u"staff", u"DESIGN", 62},
        {"the same name in another case is a group too", u"staff", u"Staff", 62},
        {"new name is a user", u"staff", u"Ann", 63},
    };
    // The files and the memory are snapshotted once. Each refused case must leave both equal to
    // those snapshots, which proves every refusal happens before any write.
    trelUserAdminFixture v;
    const trelFolderSnapshot files = v.Files();
    const std::string memory = v.Memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, trelModifyGroup().Execute(c.oldName, c.newName));
        EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
        EXPECT_EQ(memory, v.Memory());
    }
}

TEST(trelModifyGroup, ANameOnlyTheListFileHoldsIsRefusedAtTheListStep)
{
    trelUserAdminFixture v;
    ASSERT_TRUE(trel_WriteTestFile(v.Root() + u"tvxrc\\groups.trel",
                                   trel_TableFileBytes("#D3\t1\r\ndesign\r\nstaff\r\nghost\r\n")));
    // Clearing the cache makes the data manager reread the groups.trel just written, which lists
    // ghost although the object manager's list does not.
    v.Om().GetDataCacheManager()->Clear();
    const trelFolderSnapshot files = v.Files();
    // ghost passes Execute's list checks and is refused by RenameGroup, still with nothing
    // written.
    EXPECT_EQ(62, trelModifyGroup().Execute(u"staff", u"ghost"));
    EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
}

TEST(trelModifyGroup, EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter)
{
    trelUserAdminFixture v;
    // The rename runs once per vault file call, with that call failing each time. The vault and
    // memory must then match either the state before or the complete rename, never a mix.
    trelUserAdminVault::EachVaultCallFailsInTurn(
        v.Root(), v.Om(), v.Tree(), [] { return trelModifyGroup().Execute(u"staff", u"team"); }, 0);
}

// Adding a group: a row in "groups.trel", and nothing else.
#include "lifecycle/trelAddGroup.h"

#include "testsupport/trelFaultScope.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

// The fixture vault lists design and staff. The new name is appended after them in the file. The
// lookup in capitals gives 2 only because InitAccessManager reloaded the groups.
TEST(trelAddGroup, TheGroupListGainsTheNameAndTheRightsAreReloaded)
{
    trelUserAdminFixture v;
    EXPECT_EQ(0, trelAddGroup().Execute(u"team"));
    EXPECT_EQ(v.Text("tvxrc\\groups.trel"), "#D3\t1\r\ndesign\r\nstaff\r\nteam\r\n");
    EXPECT_EQ(v.Text("tvxrc\\groups\\team.trel"), "-") << "no member table for a group without members";
    trelStringArray groups;
    v.Om().GetGroups(groups);
    EXPECT_EQ(groups, (trelStringArray{u"design", u"staff", u"team"}));
    EXPECT_EQ(v.Om().GetUserOrGroup(u"TEAM"), 2);
}

// Each name must leave both the folder snapshot and the in-memory state unchanged. The cases "..",
// "../users", "a/b" and "con" are refused by trel_IsSafeName, "Ann" is the fixture's user, and
// "DESIGN" matches a group only because names are compared without regard to case.
TEST(trelAddGroup, RefusedNamesWriteNothing)
{
    struct Case {
        const char16_t* name;
        int code;
    } cases[] = {
        {u"", 61},    {u"a\\b", 61}, {u"../users", 61}, {u"..", 61},
        {u"a/b", 61}, {u"con", 61},  {u"Ann", 63},      {u"DESIGN", 62},
    };
    trelUserAdminFixture v;
    const trelFolderSnapshot files = v.Files();
    const std::string memory = v.Memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(c.code, trelAddGroup().Execute(c.name));
        EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
        EXPECT_EQ(memory, v.Memory());
    }
}

// The cache is cleared, so GetGroups does not see "ghost", but list->Contains finds it regardless
// of case. No write happens, and the reload still picks the name up.
TEST(trelAddGroup, ANameTheListFileHoldsAlreadyIsAcceptedWithoutAWrite)
{
    trelUserAdminFixture v;
    // The file lists "ghost"; the object manager has not loaded it.
    ASSERT_TRUE(trel_WriteTestFile(v.Root() + u"tvxrc\\groups.trel",
                                   trel_TableFileBytes("#D3\t1\r\ndesign\r\nstaff\r\nghost\r\n")));
    v.Om().GetDataCacheManager()->Clear();
    const trelFolderSnapshot files = v.Files();
    EXPECT_EQ(0, trelAddGroup().Execute(u"Ghost"));
    EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
    EXPECT_EQ(v.Om().GetUserOrGroup(u"ghost"), 2) << "the reload took the listed name";
}

// Every Open of groups.trel fails, so GetGroupsData returns null and the code is 50 with no file
// touched.
TEST(trelAddGroup, AGroupListThatCannotBeReadGives50)
{
    trelUserAdminFixture v;
    const trelFolderSnapshot files = v.Files();
    v.Om().GetDataCacheManager()->Clear();
    int code = -1;
    {
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, u"*\\groups.trel");
        code = trelAddGroup().Execute(u"team");
    }
    EXPECT_EQ(50, code);
    EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
}

// Each file call is made to fail in turn. The vault and memory must then match either the state
// before the call or the state after it.
TEST(trelAddGroup, EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter)
{
    trelUserAdminFixture v;
    trelUserAdminVault::EachVaultCallFailsInTurn(
        v.Root(), v.Om(), v.Tree(), [] { return trelAddGroup().Execute(u"team"); }, 0);
}

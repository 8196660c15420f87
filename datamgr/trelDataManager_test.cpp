/*
 * Tests how the data manager finds its tables. Server tables live under the vault's tvxrc folder
 * and project tables under projects\<project>\tvxrc. The tests load group and tree tables written
 * as test files, and check that names which would leave the vault, or are not valid file names,
 * give an empty path or a null table. Each test builds a temporary vault, except the last one,
 * which checks that without a vault root nothing is found.
 */
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileData.h"
#include "records/trelGroupListData.h"
#include "records/trelPropertyData2.h"
#include "records/trelTreeData.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(trelDataManager, TablesAreFoundInTheVaultFolders)
{
    trelTempVault vault;
    EXPECT_EQ(trelDataManager::GetServerTablePath(u"groups.trel"), vault.Sub(u"tvxrc\\groups.trel"));
    EXPECT_EQ(trelDataManager::GetProjectTablePath(u"Plant", u"tree.trel"),
              vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel"));

    // The file is written as design.trel, but the group is asked for as "Design": the test expects
    // it to be found despite the different case.
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\design.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n")));
    // Each data row of the tree table is depth, tab, name. The expectations below read
    // "0\tframe.mbfasm" as depth 0 with the name frame.mbfasm.
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel"),
                                   trel_TableFileBytes("#D2\t2\r\n0\tframe.mbfasm\r\n1\tbolt.mbfprt\r\n")));
    trelDataManager dm;
    std::unique_ptr<trelFileData> group(dm.GetGroupData(u"Design"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetCellString(0, 0), u"ann");

    std::unique_ptr<trelTreeData> tree(dm.GetTreeData(u"Plant"));
    ASSERT_TRUE(tree);
    trelString name;
    int depth = -1;
    ASSERT_TRUE(tree->GetNextEntry(name, depth));
    EXPECT_EQ(name, u"frame.mbfasm");
    EXPECT_EQ(depth, 0);
    // GetNextName gives the second row's name; after both rows, GetNextEntry answers false.
    EXPECT_EQ(tree->GetNextName(), u"bolt.mbfprt");
    EXPECT_FALSE(tree->GetNextEntry(name, depth));

    // A file that does not exist yet is an empty table bound to its path.
    std::unique_ptr<trelGroupListData> groups(dm.GetGroupsData());
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->GetRowCount(), 0);
    EXPECT_EQ(groups->GetFilePath(), vault.Sub(u"tvxrc\\groups.trel"));
}

TEST(trelDataManager, NamesThatWouldLeaveTheVaultGiveNoTable)
{
    trelTempVault vault;
    trelDataManager dm;
    // Empty names, parent references and embedded separators in group, project, revision or
    // document names all give a null table instead of a path outside the vault.
    EXPECT_EQ(dm.GetGroupData(u""), nullptr);
    EXPECT_EQ(dm.GetGroupData(u"..\\..\\etc"), nullptr);
    EXPECT_EQ(dm.GetGroupData(u".."), nullptr);
    EXPECT_EQ(dm.GetTreeData(u".."), nullptr);
    EXPECT_EQ(dm.GetProjectAttributesData(u"a\\b"), nullptr);
    EXPECT_EQ(dm.GetPropertiesData(u"a.txt", u"..", u"P"), nullptr);
    EXPECT_EQ(dm.GetPropertiesData(u"a.txt", u"", u"P"), nullptr);
    EXPECT_EQ(dm.GetRevisionsData(u"..", u"P"), nullptr);
    // A forward slash in a project name counts as a separator too, so the path is empty.
    EXPECT_EQ(trelDataManager::GetProjectTablePath(u"x/y", u"tree.trel"), u"");
}

TEST(trelDataManager, TablePathsCheckEachComponentOfTheirOwnFileName)
{
    trelTempVault vault;
    // Accepted: a name, and a name in a folder below tvxrc.
    EXPECT_EQ(trelDataManager::GetServerTablePath(u"groups\\Design.trel"), vault.Sub(u"tvxrc\\groups\\Design.trel"));
    EXPECT_EQ(trelDataManager::GetProjectTablePath(u"Plant", u"attributes.trel"),
              vault.Sub(u"projects\\Plant\\tvxrc\\attributes.trel"));

    // A high surrogate with no low half after it.
    const char16_t unpaired[] = {u'a', 0xD800, u'.', u't', u'r', u'e', u'l', 0};
    // A low surrogate standing alone at the start of a path component.
    const char16_t lowHalf[] = {u'g', u'r', u'o', u'u', u'p', u's', u'\\', 0xDC00, u'.', u't', u'r', u'e', u'l', 0};
    // The length 15 is given so the string keeps the NUL and the ".bak" after it.
    const trelString withNul(u"users.trel\0.bak", 15);
    const trelString overlong = trelString(256, u'a');
    // Each entry must be refused whole. The list covers: empty, "." and ".." components; leading,
    // trailing and doubled separators; drive prefixes; device names with or without an extension
    // and in any case; control characters such as tab and U+0085; '|'; broken surrogates; an
    // embedded NUL; and a 256-character name.
    const trelString hostile[] = {
        u"",
        u"..",
        u".",
        u"..\\users.trel",
        u"groups\\..\\..\\x.trel",
        u"groups\\..",
        u"groups\\",
        u"\\users.trel",
        u"groups\\\\a.trel",
        u"a/../b.trel",
        u"C:x.trel",
        u"C:\\x.trel",
        u"CON",
        u"groups\\nul.trel",
        u"lpt1.TREL",
        u"a\x85.trel",
        u"tab\there",
        u"a|b.trel",
        unpaired,
        lowHalf,
        withNul,
        overlong,
    };
    for (const trelString& name : hostile) {
        // The trace prints the code units as numbers, so surrogates, NUL and control characters
        // show readably when a case fails.
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(name.begin(), name.end())));
        EXPECT_EQ(trelDataManager::GetServerTablePath(name), u"");
        EXPECT_EQ(trelDataManager::GetProjectTablePath(u"Plant", name), u"");
    }
}

// No trelTempVault exists here, so there is no vault root; GetServerTablePath is empty,
// GetGroupsData is null and IsGearcratePart answers 0.
TEST(trelDataManager, WithoutAVaultRootNothingIsFound)
{
    trelDataManager dm;
    EXPECT_EQ(trelDataManager::GetServerTablePath(u"groups.trel"), u"");
    EXPECT_EQ(dm.GetGroupsData(), nullptr);
    EXPECT_EQ(dm.IsGearcratePart(u"a.mbfprt", u"A", u"P"), 0);
}

} // namespace

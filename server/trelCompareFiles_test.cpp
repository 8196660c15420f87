/*
 * Tests the file comparison on a table of cases, each checked both exactly and without regard to
 * case, and the tree check's passes, skips and kept "tree.CORRUPT.trel" copy. The last part makes
 * the copy fail and expects the error in the log while the message is still returned.
 */
#include "server/trelCompareFiles.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(trelCompareFiles, EqualityOfTwoFiles)
{
    trelTempVault vault;
    // Each case gives the contents of both files, or none when the file is missing, and the
    // expected results exactly and case-folded.
    const struct {
        const char* name;
        std::optional<std::string> a; // none: the file does not exist
        std::optional<std::string> b;
        bool exact;
        bool folded;
    } cases[] = {
        {"both missing", std::nullopt, std::nullopt, true, true},
        {"one missing", "ab", std::nullopt, false, false},
        {"same text", "Frame\tbolt", "Frame\tbolt", true, true},
        {"case differs", "Frame", "fRAME", false, true},
        {"lengths differ", "Frame", "Frames", false, false},
        {"text after a NUL", std::string("a\0b", 3), std::string("a\0c", 3), false, false},
    };
    for (const auto& c : cases) {
        const trelString a = vault.Sub(u"a.trel"), b = vault.Sub(u"b.trel");
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(a)));
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(b)));
        if (c.a) {
            ASSERT_TRUE(trel_WriteTestFile(a, trel_TableFileBytes(*c.a)));
        }
        if (c.b) {
            ASSERT_TRUE(trel_WriteTestFile(b, trel_TableFileBytes(*c.b)));
        }
        EXPECT_EQ(trel_CompareFiles(a, b, true), c.exact) << c.name;
        EXPECT_EQ(trel_CompareFiles(a, b, false), c.folded) << c.name;
    }
}

TEST(trelCompareFiles, TreeCheckKeepsTheCorruptTree)
{
    trelTempVault vault;
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Good\\tvxrc\\tree.trel"), trel_TableFileBytes("a")));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Good\\tvxrc\\tree.DEBUG.trel"), trel_TableFileBytes("A")));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Bad\\tvxrc\\tree.trel"), trel_TableFileBytes("a")));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Bad\\tvxrc\\tree.DEBUG.trel"), trel_TableFileBytes("b")));
    trelString message;
    // With the switch off the result is 1 and nothing is compared, although Bad's trees differ.
    EXPECT_EQ(trel_dbgCompareTrees(message, {u"Good", u"Bad"}, false), 1);
    // ".." is skipped, and Good's trees differ only in case, so this run finds nothing and leaves
    // the message empty.
    EXPECT_EQ(trel_dbgCompareTrees(message, {u"..", u"Good"}, true), 1);
    EXPECT_TRUE(message.empty());
    // Good passes, Bad differs: the result is 0, and Bad's tree is copied to "tree.CORRUPT.trel".
    EXPECT_EQ(trel_dbgCompareTrees(message, {u"Good", u"Bad"}, true), 0);
    EXPECT_EQ(message.rfind(u"Problem in comparing files: " + vault.Sub(u"projects\\Bad\\tvxrc\\tree.trel, "), 0), 0u);
    EXPECT_EQ(trel_ReadTestFile(vault.Sub(u"projects\\Bad\\tvxrc\\tree.CORRUPT.trel")), trel_TableFileBytes("a"));

    // A copy that fails is logged; the message is given all the same.
    ASSERT_EQ(trelFileSystem::DeleteFile(vault.Sub(u"projects\\Bad\\tvxrc\\tree.CORRUPT.trel")), 0u);
    trelServerLogScope log;
    trelFaultScope faults;
    const int id = faults.Fail(trelFsCall::Copy, kWinErrorDiskFull, u"*tree.CORRUPT.trel");
    message.clear();
    EXPECT_EQ(trel_dbgCompareTrees(message, {u"Bad"}, true), 0);
    // The injected copy failure was hit exactly once.
    EXPECT_EQ(faults.Fired(id), 1u);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(log.Contains("Cannot copy")) << log.Text();
}

} // namespace

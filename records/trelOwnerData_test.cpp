/*
 * Tests that an empty owner deletes owner.trel on flush and that GetOwner skips cells left empty
 * after cutting at a NUL.
 */
#include "records/trelOwnerData.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

namespace {

TEST(trelOwnerData, ReleasingOwnershipDeletesTheFile)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\a_txt\\owner.trel");
    // This is a one-row, one-column file whose cell is "ann".
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nann\r\n")));

    trelOwnerData owner;
    ASSERT_TRUE(owner.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact));
    EXPECT_EQ(owner.GetOwner(), u"ann");
    EXPECT_TRUE(owner.SetOwner(u"bob"));
    EXPECT_EQ(owner.GetRowCount(), 1);
    EXPECT_EQ(owner.GetOwner(), u"bob");

    // An empty name leaves zero rows, so the Flush below removes the file instead of writing it.
    EXPECT_TRUE(owner.SetOwner(u""));
    EXPECT_EQ(owner.GetRowCount(), 0);
    EXPECT_EQ(owner.GetOwner(), u"");
    ASSERT_TRUE(owner.Flush());
    EXPECT_FALSE(trelFileSystem::Exists(path));
}

TEST(trelOwnerData, OwnerIsTheFirstNonEmptyCellCutAtNul)
{
    trelOwnerData owner;
    ASSERT_TRUE(owner.AddRow(1));
    ASSERT_TRUE(owner.AddRow(1));
    ASSERT_TRUE(owner.AddRow(1));
    // Row 0 cut at its leading NUL is empty, so row 1, cut to "ann", is returned before row 2's
    // "bob".
    owner.SetCell(0, 0, trelString(u"\0ghost", 6));
    owner.SetCell(1, 0, trelString(u"ann\0old", 7));
    owner.SetCell(2, 0, u"bob");
    EXPECT_EQ(owner.GetOwner(), u"ann");
}

} // namespace

/*
 * Tests the two-row table that holds a standard library type in row 0 and an extra sub-path in row
 * 1. The tests cover getters and setters on a table of the wrong shape, and the layout marker read
 * from a file's first header line. They also cover resets made from several threads at once.
 */
#include "records/trelNonManagedReferenceAttributesData.h"

#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(trelNonManagedReferenceAttributesData, TwoRowsHoldTypeAndSubPath)
{
    trelNonManagedReferenceAttributesData table;
    EXPECT_EQ(table.GetStdLibraryType(), 0);
    EXPECT_EQ(table.GetExtraSubPath(), u"");
    // SetAttributes stores both values in one call, after which IsValid holds.
    EXPECT_TRUE(table.SetAttributes(2, u"bearings\\metric"));
    EXPECT_TRUE(table.IsValid());
    EXPECT_EQ(table.GetStdLibraryType(), 2);
    EXPECT_EQ(table.GetExtraSubPath(), u"bearings\\metric");

    // A table of another shape starts again from two empty rows.
    ASSERT_TRUE(table.AddRow(1));
    // Three rows are not the expected shape, so the type getter reports 0.
    EXPECT_EQ(table.GetStdLibraryType(), 0);
    EXPECT_TRUE(table.SetExtraSubPath(u"bolts"));
    // The setter first reset the table, so it is back to two rows and the type cell (0,0) is empty
    // instead of holding 2.
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetCellString(0, 0), u"");
    EXPECT_EQ(table.GetExtraSubPath(), u"bolts");
    EXPECT_TRUE(table.SetStdLibraryType(1));
    EXPECT_EQ(table.GetStdLibraryType(), 1);

    ASSERT_TRUE(table.AddRow(1));
    EXPECT_TRUE(table.SetAttributes(1, u"nuts"));
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetExtraSubPath(), u"nuts");
}

TEST(trelNonManagedReferenceAttributesData, LayoutMarkerIsTheIndexColumn)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\a_txt\\referenceonlyattributes.trel");
    // The header line "#1" is the layout marker, followed by a table with two rows and one column:
    // type 2, then "sub".
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#1\r\n#D2\t1\r\n2\r\nsub\r\n")));
    trelNonManagedReferenceAttributesData current;
    ASSERT_TRUE(current.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact));
    EXPECT_TRUE(current.HasCurrentLayout());
    EXPECT_EQ(current.GetStdLibraryType(), 2);

    // These are the same rows without the "#1" line, so the file still loads but reports an older
    // layout.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D2\t1\r\n2\r\nsub\r\n")));
    trelNonManagedReferenceAttributesData older;
    ASSERT_TRUE(older.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact));
    EXPECT_FALSE(older.HasCurrentLayout());
}

TEST(trelNonManagedReferenceAttributesData, ResetsFromManyThreadsLeaveTwoEmptyRows)
{
    trelNonManagedReferenceAttributesData table;
    table.SetAttributes(2, u"x");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&table] {
            // 8 threads run 200 resets each, which makes 1600 concurrent Reset calls on one table,
            // and every one must succeed.
            for (int i = 0; i < 200; ++i)
                EXPECT_TRUE(table.Reset());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Whatever the interleaving, the end state matches a single reset: 2 rows, 1 column and an
    // empty sub-path.
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetColCount(), 1);
    EXPECT_EQ(table.GetExtraSubPath(), u"");
}

} // namespace

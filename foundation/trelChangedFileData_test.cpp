/*
 * Tests that trelChangedFileData keeps each table once in first-added order, that its cursor can
 * be rewound, and that an owning set deletes what it holds.
 */
#include "foundation/trelChangedFileData.h"

#include "foundation/trelFileData.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(trelChangedFileData, KeepsEachTableOnceInTheOrderAdded)
{
    std::vector<std::unique_ptr<trelFileData>> tables;
    for (int i = 0; i < 4; ++i)
        tables.push_back(std::make_unique<trelFileData>());
    trelChangedFileData changed(false);
    EXPECT_FALSE(changed.AddFileData(nullptr));
    // Adding 2, 0, 2, 3, 0, 1 succeeds every time, but the repeats of 2 and 0 add nothing, which
    // leaves four tables in the order 2, 0, 3, 1.
    for (int i : {2, 0, 2, 3, 0, 1})
        EXPECT_TRUE(changed.AddFileData(tables[i].get()));
    EXPECT_EQ(changed.GetCount(), 4);
    // Two passes show that ResetFileCursor rewinds the cursor and that the cursor stays at null
    // once it is past the end.
    for (int pass = 0; pass < 2; ++pass) {
        changed.ResetFileCursor();
        std::vector<trelFileData*> order;
        while (trelFileData* table = changed.GetNextFileData())
            order.push_back(table);
        EXPECT_EQ(order,
                  (std::vector<trelFileData*>{tables[2].get(), tables[0].get(), tables[3].get(), tables[1].get()}));
        EXPECT_EQ(changed.GetNextFileData(), nullptr);
    }
}

TEST(trelChangedFileData, OwningSetDeletesItsTables)
{
    // The sanitizer reports the tables if they are not deleted.
    trelChangedFileData changed(false);
    EXPECT_TRUE(changed.SetOwnsFileData(true));
    auto* table = new trelFileData;
    changed.AddFileData(table);
    // The second add of the same table is ignored, so the owning set holds two tables and deletes
    // each of them once.
    changed.AddFileData(table);
    changed.AddFileData(new trelFileData);
    EXPECT_EQ(changed.GetCount(), 2);
}

} // namespace

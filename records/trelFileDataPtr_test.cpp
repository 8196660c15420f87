/*
 * Checks that trelFileDataPtr deletes an owned table exactly when it is replaced, reset to null or
 * destroyed, and never deletes a borrowed one.
 */
#include "records/trelFileDataPtr.h"

#include <gtest/gtest.h>

namespace {

// A table that counts its destructions.
class CountedTable : public trelFileData {
public:
    explicit CountedTable(int& deleted) : m_deleted(deleted) {}
    ~CountedTable() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(trelFileDataPtr, OwnsTheTableItHolds)
{
    int deleted = 0;
    {
        trelFileDataPtr empty;
        EXPECT_TRUE(empty == nullptr);

        trelFileDataPtr held(new CountedTable(deleted));
        EXPECT_FALSE(held == nullptr);
        trelFileData* first = held.Get();
        // The same table again: kept, nothing deleted.
        held.Reset(first);
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(held.Get(), first);
        EXPECT_EQ(held.Get()->GetRowCount(), 0);

        held.Reset(new CountedTable(deleted));
        EXPECT_EQ(deleted, 1);
        held.Reset(nullptr);
        EXPECT_EQ(deleted, 2);
        held.Reset(new CountedTable(deleted));
    }
    // Three deletions: the table replaced by the second Reset, the one dropped by Reset(nullptr),
    // and the last one, deleted when the holder leaves scope.
    EXPECT_EQ(deleted, 3);

    CountedTable lent(deleted);
    {
        trelFileDataPtr borrowed(&lent, false);
        EXPECT_EQ(borrowed.Get(), &lent);
    }
    // A holder built with owns false leaves lent alone; lent is destroyed only when the test
    // returns.
    EXPECT_EQ(deleted, 3);
}

} // namespace

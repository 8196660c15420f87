#include "foundation/trelMaybeOwned.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Counts the objects alive, so that a test sees which ones were deleted.
struct Counted {
    explicit Counted(int v = 0) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    static int alive;
};
int Counted::alive = 0;

TEST(trelMaybeOwned, AnOwnedObjectIsDeletedOnceWhenReplacedOrDestroyedAndABorrowedOneNever)
{
    Counted lent(1);
    {
        trelMaybeOwned<Counted> holder(std::make_unique<Counted>(2));
        EXPECT_TRUE(holder.IsOwned());
        EXPECT_EQ(Counted::alive, 2);
        holder.Borrow(&lent); // the owned one goes
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_FALSE(holder.IsOwned());
        EXPECT_EQ(holder->value, 1);
        holder.Own(std::make_unique<Counted>(3)); // the lent one stays
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_EQ((*holder).value, 3);
    }
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(lent.value, 1);
}

TEST(trelMaybeOwned, GivenTheObjectItHoldsItKeepsItAndTakesTheNewOwnedFlag)
{
    auto* made = new Counted(7);
    trelMaybeOwned<Counted> holder(made, true);
    holder.Reset(made, true);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(holder->value, 7);
    // Said to be borrowed now: the holder no longer deletes it.
    holder.Reset(made, false);
    EXPECT_FALSE(holder.IsOwned());
    holder.Reset();
    EXPECT_EQ(Counted::alive, 1);
    delete made;

    // Null is never owned.
    holder.Reset(nullptr, true);
    EXPECT_FALSE(holder.IsOwned());
    EXPECT_FALSE(holder);
}

TEST(trelMaybeOwned, ReleaseAndMoveHandTheObjectOverWithoutDeletingIt)
{
    trelMaybeOwned<Counted> first(std::make_unique<Counted>(4));
    trelMaybeOwned<Counted> second(std::move(first));
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_TRUE(second.IsOwned());
    trelMaybeOwned<Counted> third;
    third = std::move(second);
    EXPECT_EQ(Counted::alive, 1);
    std::unique_ptr<Counted> taken(third.Release());
    EXPECT_EQ(third.Get(), nullptr);
    EXPECT_FALSE(third.IsOwned());
    EXPECT_EQ(taken->value, 4);
    EXPECT_EQ(Counted::alive, 1);
    taken.reset();
    EXPECT_EQ(Counted::alive, 0);
}

TEST(trelMaybeOwned, AnOwnedArrayIsFreedAsAnArray)
{
    // The address sanitizer reports a mismatched delete or a leak here.
    trelMaybeOwned<char[]> data(new char[3]{'a', 'b', 'c'}, true);
    EXPECT_EQ(data.Get()[2], 'c');
    char lent[2] = {'x', 'y'};
    data.Borrow(lent);
    EXPECT_EQ(data.Get(), lent);
}

} // namespace

#include "foundation/XMLStoreBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

TEST(XMLStoreBudget, ReservationsGiveTheirBytesBackOnceWhereverTheyEnd)
{
    XMLStoreBudget budget(100);
    XMLStoreBudget::Reservation a;
    ASSERT_TRUE(budget.TryReserve(70, a));
    XMLStoreBudget::Reservation b;
    EXPECT_FALSE(budget.TryReserve(31, b)); // one byte too many
    EXPECT_EQ(b.GetBytes(), 0u);
    EXPECT_FALSE(budget.TryReserve(size_t(-1), b)); // no overflow past the capacity
    ASSERT_TRUE(budget.TryReserve(30, b));
    EXPECT_EQ(budget.GetInUse(), 100u);
    {
        std::vector<XMLStoreBudget::Reservation> held;
        held.push_back(std::move(a)); // moved: released once, by its new owner
        held.push_back(std::move(b));
        held.reserve(16); // moved again inside the vector
        EXPECT_EQ(budget.GetInUse(), 100u);
    }
    EXPECT_EQ(budget.GetInUse(), 0u);
    // A reservation reused for a new reserve gives the old bytes back first.
    XMLStoreBudget::Reservation c;
    ASSERT_TRUE(budget.TryReserve(60, c));
    ASSERT_TRUE(budget.TryReserve(90, c));
    EXPECT_EQ(budget.GetInUse(), 90u);
    c = XMLStoreBudget::Reservation();
    EXPECT_EQ(budget.GetInUse(), 0u);
    EXPECT_EQ(budget.GetHighWater(), 100u);
    EXPECT_EQ(budget.GetRefusals(), 2u);
}

TEST(XMLStoreBudget, ThreadsNeverHoldMoreThanTheCapacityTogether)
{
    constexpr size_t kCapacity = 1000;
    XMLStoreBudget budget(kCapacity);
    std::atomic<size_t> heldByThreads{0};
    std::atomic<bool> overCapacity{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 3000; ++i) {
                XMLStoreBudget::Reservation r;
                size_t bytes = 1 + random() % 400;
                if (!budget.TryReserve(bytes, r))
                    continue;
                // What the threads hold by their own count never passes it.
                if (heldByThreads.fetch_add(bytes) + bytes > kCapacity)
                    overCapacity = true;
                std::this_thread::yield();
                heldByThreads.fetch_sub(bytes);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overCapacity.load());
    EXPECT_LE(budget.GetHighWater(), kCapacity);
    EXPECT_EQ(budget.GetInUse(), 0u);
}

#include "platform/trelHeapReturn.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Restores the large-work bound and leaves the calling thread's tally ended.
struct BoundScope {
    explicit BoundScope(size_t bytes) { trel_SetLargeHeapWorkForTest(bytes); }
    ~BoundScope()
    {
        trel_SetLargeHeapWorkForTest(0);
        (void)trel_ReturnHeapAfterWork();
    }
};

} // namespace

// The memory goes back when the work since the last end reached the bound,
// and each end starts a new tally whatever it decided.
TEST(trelHeapReturn, GivesBackAfterWorkThatReachedTheBound)
{
    BoundScope bound(1000);
    (void)trel_ReturnHeapAfterWork();
    struct Case {
        std::vector<size_t> notes;
        bool returned;
    };
    const Case cases[] = {
        {{}, false},       {{999}, false}, {{1000}, true}, {{400, 400, 199}, false}, {{400, 400, 200}, true},
        {{5000000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "notes " << c.notes.size() << ", first "
                                        << (c.notes.empty() ? 0 : c.notes.front()));
        size_t sum = 0;
        for (size_t bytes : c.notes) {
            trel_NoteHeapWork(bytes);
            sum += bytes;
        }
        EXPECT_EQ(trel_HeapWorkTally(), sum);
        const uint64_t before = trel_HeapReturnCount();
        EXPECT_EQ(trel_ReturnHeapAfterWork(), c.returned);
        EXPECT_EQ(trel_HeapReturnCount(), before + (c.returned ? 1 : 0));
        EXPECT_EQ(trel_HeapWorkTally(), 0u);
    }
    // Without a test's bound, an answer of a few hundred KB is large work.
    trel_SetLargeHeapWorkForTest(0);
    trel_NoteHeapWork(kLargeWork - 1);
    EXPECT_FALSE(trel_ReturnHeapAfterWork());
    trel_NoteHeapWork(kLargeWork);
    EXPECT_TRUE(trel_ReturnHeapAfterWork());
}

// Each thread counts its own work: what another thread built does not make
// this one's small request large, nor is it lost to that thread.
TEST(trelHeapReturn, EachThreadCountsItsOwnWork)
{
    BoundScope bound(1000);
    (void)trel_ReturnHeapAfterWork();
    trel_NoteHeapWork(600);
    bool otherReturned = true;
    size_t otherTally = 0;
    std::thread other([&] {
        trel_NoteHeapWork(600);
        otherTally = trel_HeapWorkTally();
        otherReturned = trel_ReturnHeapAfterWork();
    });
    other.join();
    EXPECT_EQ(otherTally, 600u);
    EXPECT_FALSE(otherReturned);
    EXPECT_EQ(trel_HeapWorkTally(), 600u);
    trel_NoteHeapWork(400);
    EXPECT_TRUE(trel_ReturnHeapAfterWork());
}

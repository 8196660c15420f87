/*
 * Checks trel_CollateNoCase against a table of pairs, each compared in both orders. It also runs
 * the same comparison from eight threads at once.
 */
#include "platform/trelCollate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Only the sign of a comparison is promised, so results are reduced to -1, 0 or 1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(Collate, OrdersAsAWordSortWithoutRegardToCaseOrWidth)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"apple", u"Banana", -1},
        {u"co-op", u"coop", -1}, // equal to the collator; the folded text decides
        {u"coop", u"co-op", 1},
        {u"co-op", u"cook", 1}, // the hyphen is ignored: "coop" > "cook"
        {u"d'or", u"dop", 1},
        {u"\u00E9clair", u"eclat", -1}, // accents count less than letters
        {u"eclair", u"\u00E9clair", -1},
        {u"\uFF21bc", u"abd", -1}, // full-width A sorts as A
        {u"ABC", u"abc", 0},
        {u"", u"a", -1},
        {u"item10", u"item9", -1},
    };
    // Swapping the arguments must negate the expected sign, and an expected 0 must stay 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)));
        EXPECT_EQ(Sign(trel_CollateNoCase(c.a, c.b)), c.expected);
        EXPECT_EQ(Sign(trel_CollateNoCase(c.b, c.a)), -c.expected);
    }
}

TEST(Collate, EachThreadHasItsOwnCollator)
{
    std::vector<std::thread> threads;
    std::vector<int> results(8, 0);
    // Each thread adds only into its own slot of results, so the threads need no lock.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            // All 200 calls must rank "co-op" after "cook", the hyphen being ignored ("coop" >
            // "cook").
            for (int n = 0; n < 200; ++n)
                results[i] += trel_CollateNoCase(u"co-op", u"cook") > 0;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int r) { return r == 200; }));
}

} // namespace

/*
 * Tests the object map's case-insensitive keys, which keep their first spelling. It also checks
 * the slot that indexing creates, the times-33 hash over folded characters with 32-bit wrap, and
 * that iteration reaches every key when few buckets force long chains.
 */
#include "records/trelMapStringToOb.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Distinct object addresses; the map never dereferences them.
trelMfcObject* Obj(int n)
{
    // A static array gives eight distinct, stable addresses. n must lie in 0 to 7, which is why
    // the tests use i % 8.
    static char slots[8];
    return reinterpret_cast<trelMfcObject*>(&slots[n]);
}

TEST(trelMapStringToOb, KeysIgnoreCaseAndKeepTheirFirstSpelling)
{
    trelMapStringToOb map;
    map.SetAt(u"Part1", Obj(1));
    trelMfcObject* found = nullptr;
    ASSERT_TRUE(map.Lookup(u"PART1", found));
    EXPECT_EQ(found, Obj(1));

    map.SetAt(u"part1", Obj(2));
    EXPECT_EQ(map.GetCount(), 1);
    auto pos = map.GetStartPosition();
    trelString key;
    map.GetNextAssoc(pos, key, found);
    EXPECT_EQ(key, u"Part1");
    EXPECT_EQ(found, Obj(2));
    // With a single entry, the position becomes null after one step.
    EXPECT_EQ(pos, nullptr);

    EXPECT_TRUE(map.RemoveKey(u"pArT1"));
    EXPECT_FALSE(map.RemoveKey(u"Part1"));
    EXPECT_FALSE(map.Lookup(u"Part1", found));
    EXPECT_TRUE(map.IsEmpty());
}

TEST(trelMapStringToOb, IndexingMakesAnEmptySlotUnderTheKeyAsGiven)
{
    trelMapStringToOb map;
    // The returned reference is the stored slot itself, so assigning through it sets the map's
    // value.
    trelMfcObject*& slot = map[u"Bracket.mbfprt"];
    EXPECT_EQ(slot, nullptr);
    slot = Obj(3);
    trelMfcObject* found = nullptr;
    ASSERT_TRUE(map.Lookup(u"bracket.MBFPRT", found));
    EXPECT_EQ(found, Obj(3));
    EXPECT_EQ(map[u"BRACKET.mbfprt"], Obj(3));
    EXPECT_EQ(map.GetCount(), 1);
}

TEST(trelMapStringToOb, BucketHashIsTimes33OverTheLowerCasedKey)
{
    // 'a' = 97, 'b' = 98: (0 * 33 + 97) * 33 + 98 = 3299.
    EXPECT_EQ(trelMapStringToOb::HashKey(u"ab"), 3299u);
    EXPECT_EQ(trelMapStringToOb::HashKey(u"AB"), 3299u);
    EXPECT_EQ(trelMapStringToOb::HashKey(u""), 0u);
    // The arithmetic wraps at 32 bits.
    EXPECT_EQ(trelMapStringToOb::HashKey(u"zzzzzzzzzzzz"), [] {
        uint32_t h = 0;
        for (int i = 0; i < 12; ++i)
            h = h * 33u + 122u;
        return h;
    }());
}

TEST(trelMapStringToOb, ManyKeysInFewBucketsAllStayReachable)
{
    trelMapStringToOb map;
    // Three buckets for 40 keys give chains of about 13, so iteration must cross buckets and
    // follow long chains.
    map.InitHashTable(3);
    std::map<trelString, int> expected;
    for (int i = 0; i < 40; ++i) {
        trelString key = u"Doc" + trel_FromAscii(std::to_string(i));
        map.SetAt(key, Obj(i % 8));
        expected[key] = i % 8;
    }
    EXPECT_EQ(map.GetCount(), 40);
    // Removal matches "Doc7" in another case, while the expected map erases the stored spelling.
    EXPECT_TRUE(map.RemoveKey(u"DOC7"));
    expected.erase(u"Doc7");

    std::map<trelString, int> seen;
    for (auto pos = map.GetStartPosition(); pos;) {
        trelString key;
        trelMfcObject* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        // Maps each returned pointer back to its slot number for comparison.
        for (int n = 0; n < 8; ++n)
            if (value == Obj(n))
                seen[key] = n;
    }
    // Equality shows that each remaining key was visited with its value and its stored spelling.
    EXPECT_EQ(seen, expected);
}

} // namespace

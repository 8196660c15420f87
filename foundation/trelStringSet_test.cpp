/*
 * Checks trelStringSet through its public calls: folded and case-sensitive keys, value updates,
 * removal during enumeration, and copying. It also checks the record written to and read from an
 * XMLStore, including a count the message cannot hold.
 */
#include "foundation/trelStringSet.h"

#include "foundation/XMLStore.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(StringSetTest, CaseInsensitiveSetStoresFoldedStrings)
{
    trelStringSet set;
    set.Add(u"Bracket", 3);
    EXPECT_TRUE(set.Contains(u"BRACKET"));
    EXPECT_EQ(3, set.GetLastValue());
    EXPECT_EQ(3, set.GetValue(u"bracket"));
    int value = -1;
    // "bracke" is only a prefix of the stored key, so the lookup fails and overwrites the -1 with
    // 0.
    EXPECT_FALSE(set.Lookup(u"bracke", value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, set.GetValue(u"missing"));
    set.Add(u"BRACKET", 9); // the same string: new value
    EXPECT_EQ(1, set.GetCount());
    EXPECT_EQ(9, set.GetValue(u"Bracket"));
    trelStringArray strings;
    EXPECT_EQ(1, set.GetStrings(strings));
    // The stored string is the fold of the first text added; the second Add only changed its
    // value.
    EXPECT_EQ(trelStringArray{u"bracket"}, strings);
}

TEST(StringSetTest, CaseSensitiveSetKeepsBothCases)
{
    trelStringSet set(true, 101);
    set.Add(u"A", 1);
    set.Add(u"a", 2);
    set.Add(u"b", 3);
    EXPECT_EQ(3, set.GetCount());
    EXPECT_FALSE(set.Contains(u"B"));
    EXPECT_EQ(1, set.GetValue(u"A"));
    EXPECT_EQ(2, set.GetValue(u"a"));
    trelStringArray sorted;
    set.GetSortedStrings(sorted);
    // In code-unit order, upper-case "A" comes before "a", and the two stay distinct in a
    // case-sensitive set.
    EXPECT_EQ((trelStringArray{u"A", u"a", u"b"}), sorted);
}

TEST(StringSetTest, RemoveAndEnumerate)
{
    trelStringSet set;
    set.Add(u"Only", 1);
    EXPECT_FALSE(set.Remove(u"other"));
    EXPECT_TRUE(set.Remove(u"ONLY"));
    EXPECT_EQ(0, set.GetCount());
    set.Add(u"x", 4);
    set.Add(u"y", 5);
    set.Add(u"z", 6);
    EXPECT_EQ(3, set.GetCount());

    // Removing a string during the enumeration skips it; values come along.
    set.StartEnum();
    trelString text;
    int value = 0;
    std::vector<std::pair<trelString, int>> seen;
    ASSERT_TRUE(set.GetNext(text, &value));
    seen.emplace_back(text, value);
    // Whichever of x, y or z comes first, the removed string is a different one not yet returned,
    // so exactly two strings are seen.
    const trelString gone = text == u"y" ? u"z" : u"y";
    set.Remove(gone);
    while (set.GetNext(text, &value)) {
        seen.emplace_back(text, value);
        EXPECT_EQ(value, set.GetLastValue());
    }
    EXPECT_EQ(2u, seen.size());
    // Table order is not fixed, so the pairs are sorted before x is checked.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(u"x", seen[0].first);
    EXPECT_EQ(4, seen[0].second);
    // Once the enumeration is exhausted, further calls stay false, and a null value pointer is
    // accepted.
    EXPECT_FALSE(set.GetNext(text, nullptr));
}

TEST(StringSetTest, CopyTakesCaseSensitivityAndValues)
{
    trelStringSet sensitive(true);
    sensitive.Add(u"Part", 2);
    trelStringSet target;
    target.Add(u"old", 1);
    // Copy drops the target's "old" and takes the case sensitivity, so "part" no longer matches
    // "Part".
    EXPECT_TRUE(sensitive.CopyTo(target));
    EXPECT_TRUE(target.IsCaseSensitive());
    EXPECT_EQ(1, target.GetCount());
    EXPECT_EQ(2, target.GetValue(u"Part"));
    EXPECT_EQ(0, target.GetValue(u"part"));
}

TEST(StringSetTest, WireFormIsCountAndSortedStrings)
{
    trelStringSet set;
    set.Add(u"Beta", 5);
    set.Add(u"alpha", 7);
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(set.Write(out));
    const std::string expected = trel_HexToBytes("02 00 00 00"
                                                 "01 00 00 00 0A 00 00 00 61 00 6C 00 70 00 68 00 61 00" // alpha
                                                 "01 00 00 00 08 00 00 00 62 00 65 00 74 00 61 00");     // beta
    // "Beta" was stored folded as "beta" and sorts after "alpha"; the values 5 and 7 are not
    // written.
    EXPECT_EQ(trel_BytesToHex(expected), trel_BytesToHex(out.GetContent()));

    // A case-sensitive set keeps its case; the order is by code units.
    trelStringSet sensitive(true);
    sensitive.Add(u"b", 1);
    sensitive.Add(u"B", 1);
    XMLStore out2(XMLStore::MODE_WRITE);
    EXPECT_TRUE(sensitive.Write(out2));
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes("02 00 00 00 01 00 00 00 02 00 00 00 42 00"
                                              "01 00 00 00 02 00 00 00 62 00")),
              trel_BytesToHex(out2.GetContent()));

    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    trelStringSet back;
    // Read empties the set first, so "stale" must not survive.
    back.Add(u"stale", 1);
    ASSERT_TRUE(back.Read(in));
    trelStringArray strings;
    back.GetSortedStrings(strings);
    EXPECT_EQ((trelStringArray{u"alpha", u"beta"}), strings);
    EXPECT_EQ(1, back.GetValue(u"alpha"));
    EXPECT_EQ(1, back.GetValue(u"BETA"));

    // A store in the other mode refuses each direction.
    EXPECT_FALSE(set.Read(out));
    EXPECT_FALSE(set.Write(in));
}

TEST(StringSetTest, ReadRefusesCountBeyondTheMessage)
{
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(trel_HexToBytes("FF FF FF 7F 01 00 00 00 02 00 00 00 61 00"));
    trelStringSet set;
    // The count check throws before any item is read.
    EXPECT_THROW((void)set.Read(in), XMLStoreException);
}

} // namespace

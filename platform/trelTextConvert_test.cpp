/*
 * Checks the text conversions against fixed inputs: malformed UTF-8, a lone surrogate, the
 * Windows-1252 table in both directions, and an odd byte count. It also checks that
 * case-insensitive compare, equality and hash agree with plain comparison of the folded texts for
 * every pair of samples.
 */
#include "platform/trelTextConvert.h"

#include "platform/trelCaseFold.h"

#include <gtest/gtest.h>

TEST(trelTextConvert, Utf8RoundTrip)
{
    // The samples cover one, two, three and four UTF-8 bytes per character; the last needs a
    // surrogate pair.
    const trelString samples[] = {u"", u"abc", u"\u00E9t\u00E9", u"\u20AC", u"\U0001F600x"};
    for (const auto& s : samples)
        EXPECT_EQ(trel_Utf8ToUtf16(trel_Utf16ToUtf8(s)), s);
    EXPECT_EQ(trel_Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    // The literal is split because a hex escape is greedy, so "\xFFa" would be one escape. 0xFF is
    // no lead byte, so one U+FFFD appears and 'a' survives.
    EXPECT_EQ(trel_Utf8ToUtf16("\xFF"
                               "a"),
              trelString(u"\uFFFDa"));
    EXPECT_EQ(trel_Utf8ToUtf16("\xC3"), trelString(u"\uFFFD"));
    // A lone high surrogate becomes U+FFFD, encoded EF BF BD.
    EXPECT_EQ(trel_Utf16ToUtf8(trelString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(trelTextConvert, Windows1252Table)
{
    struct Case {
        unsigned char byte;
        char16_t ch;
    } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x9F, 0x0178},
                 {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x9D, 0x009D}, {0x99, 0x2122}};
    // Each pair is checked both ways, including 0x81 and 0x9D, which map to the control characters
    // of the same value.
    for (const auto& c : cases) {
        std::string b(1, static_cast<char>(c.byte));
        EXPECT_EQ(trel_AnsiToUtf16(b), trelString(1, c.ch)) << int(c.byte);
        EXPECT_EQ(trel_Utf16ToAnsi(trelString(1, c.ch)), b) << int(c.byte);
    }
    bool lossy = false;
    EXPECT_EQ(trel_Utf16ToAnsi(u"a\u4E2Db", &lossy), "a?b");
    EXPECT_TRUE(lossy);
    // A surrogate pair is one character, so it yields one '?', not two.
    EXPECT_EQ(trel_Utf16ToAnsi(u"a\U0001F600b", &lossy), "a?b");
    // lossy was left true by the previous call, so this call must clear it.
    trel_Utf16ToAnsi(u"plain", &lossy);
    EXPECT_FALSE(lossy);
}

TEST(trelTextConvert, Utf16LeBytes)
{
    EXPECT_EQ(trel_ToUtf16LeBytes(u"ab\u20AC"), std::string("a\0b\0\xAC\x20", 6));
    // The odd fifth byte is dropped.
    EXPECT_EQ(trel_FromUtf16LeBytes(std::string("a\0b\0c", 5)), trelString(u"ab"));
}

TEST(trelCaseFold, FoldKeepsLengthAndOrdersOrdinally)
{
    EXPECT_EQ(trel_FoldCase(u"ABC Project_1"), trelString(u"abc project_1"));
    EXPECT_EQ(trel_FoldCase(u"\u00C9T\u00C9"), trelString(u"\u00E9t\u00E9"));
    EXPECT_EQ(trel_FoldCase(u"\u0130").size(), 1u);                     // dotted capital I keeps its length
    EXPECT_EQ(trel_FoldCase(u"\U00010400"), trelString(u"\U00010428")); // Deseret pair
    EXPECT_TRUE(trel_EqualsNoCase(u"Part.SLDPRT", u"part.sldprt"));
    EXPECT_FALSE(trel_EqualsNoCase(u"a", u"ab"));
    EXPECT_LT(trel_CompareNoCase(u"a", u"B"), 0);
    // '_' sorts before 'A' only after folding; unfolded, 'A' (0x41) would come before '_' (0x5F).
    EXPECT_LT(trel_CompareNoCase(u"_", u"A"), 0); // over folded text: 0x5F before 0x61
}
// Comparison, equality and hash agree with comparing the folded texts, also
// for pairs that share their high half (Deseret capital and small letters).
TEST(trelCaseFold, CompareEqualsAndHashAgreeWithFoldedText)
{
    const trelString samples[] = {u"",           u"a",          u"A",           u"\U00010400",
                                  u"\U00010428", u"\U00010401", u"x\U00010400", u"X\U00010428",
                                  u"\xD801",     u"\xD801x",    u"\u00C9",      u"\u00E9t\u00E9",
                                  u"\U0001F600", u"\U0001F600a"};
    const trelNoCaseHash hash;
    for (const auto& a : samples) {
        for (const auto& b : samples) {
            // This is the reference result; only the signs of the two comparisons are matched
            // against each other.
            const int folded = trel_FoldCase(a).compare(trel_FoldCase(b));
            const int got = trel_CompareNoCase(a, b);
            SCOPED_TRACE(trel_Utf16ToUtf8(a) + " / " + trel_Utf16ToUtf8(b));
            EXPECT_EQ(folded < 0, got < 0);
            EXPECT_EQ(folded == 0, got == 0);
            EXPECT_EQ(folded == 0, trel_EqualsNoCase(a, b));
            // Hashes are checked only for equal pairs, since unequal texts may collide.
            if (folded == 0) {
                EXPECT_EQ(hash(a), hash(b));
            }
        }
    }
}

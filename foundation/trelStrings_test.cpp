/*
 * Tests the string helpers and the token reader with tables of cases. It covers splitting and
 * joining, trimming, case functions, ranks and hash sizes, the archive form of string arrays and
 * its failures, and tokenizing.
 */
#include "foundation/trelStrings.h"

#include "foundation/trelStringTokenReader.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

TEST(trelStrings, SplitAndJoin)
{
    struct Case {
        const char16_t* text;
        const char16_t* separator;
        trelStringArray pieces;
    } cases[] = {
        {u"a,b,", u",", {u"a", u"b", u""}}, {u"", u",", {}},
        {u"abc", u",", {u"abc"}},           {u",", u",", {u"", u""}},
        {u"a,,b", u",", {u"a", u"", u"b"}}, {u"a::b", u"::", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        // The stale entry shows that splitting empties the array first.
        trelStringArray pieces{u"stale"};
        EXPECT_EQ(trel_SplitString(c.text, c.separator, pieces), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(pieces, c.pieces);
        if (!c.pieces.empty()) {
            EXPECT_EQ(trel_JoinStrings(pieces, c.separator), c.text);
        }
    }
    EXPECT_EQ(trel_JoinStrings({}, u","), u"");
}

TEST(trelStrings, SmallFunctions)
{
    // The leading tab, CR and LF and the trailing ideographic space U+3000 are all white space;
    // the two inner spaces stay.
    trelString t = u" \t\r\n text  body \u3000\n";
    trel_Trim(t);
    EXPECT_EQ(t, u"text  body");
    trelString blank = u" \t ";
    trel_Trim(blank);
    EXPECT_EQ(blank, u"");

    EXPECT_EQ(trel_IntToString(-42), u"-42");
    EXPECT_EQ(trel_ToLower(u"MiXed \u00C9"), u"mixed \u00E9");
    EXPECT_EQ(trel_CapitalizeFirst(u"\u00E9cole"), u"\u00C9cole");
    EXPECT_EQ(trel_CapitalizeFirst(u""), u"");
    // The case fold makes these equal only when caseSensitive is false.
    EXPECT_TRUE(trel_StringsEqual(u"Bracket", u"bRACKET", false));
    EXPECT_FALSE(trel_StringsEqual(u"Bracket", u"bRACKET", true));

    // drawing 4, assembly 2, part 3, others
    const int types[] = {4, 2, 3, 0, 7};
    // Type 0 is neither drawing, assembly nor part, so it ranks 1 normally and 3 with othersLast.
    const int ranks[] = {0, 2, 3, 1, 1};
    const int ranksOthersLast[] = {0, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(trel_GetDocTypeSortRank(types[i], false), ranks[i]) << types[i];
        EXPECT_EQ(trel_GetDocTypeSortRank(types[i], true), ranksOthersLast[i]) << types[i];
    }
    EXPECT_EQ(trel_GetHashTableSize(0), 13);
    EXPECT_EQ(trel_GetHashTableSize(-5), 13);
    EXPECT_EQ(trel_GetHashTableSize(100), 130);
    // 7 * 13 = 91, and integer division by 10 gives 9.
    EXPECT_EQ(trel_GetHashTableSize(7), 9);
}

namespace {
// Writes the array through an archive into memory and returns the bytes.
std::string Store(trelStringArray strings)
{
    trelMemoryByteSink sink;
    trelMfcArchive archive(sink);
    trel_SerializeStringArray(strings, archive);
    return sink.Take();
}

// Loads into an array that already holds "kept"; false when the archive threw.
bool Load(std::string_view bytes, trelStringArray& loaded)
{
    loaded = {u"kept"};
    trelMemoryByteSource source(bytes);
    trelMfcArchive archive(source);
    try {
        trel_SerializeStringArray(loaded, archive);
    } catch (const trelArchiveException&) {
        return false;
    }
    // Success also needs every byte consumed, so trailing bytes fail the load too.
    return source.Remaining() == 0;
}
} // namespace

TEST(trelStrings, StringArrayArchiveForm)
{
    // The strings cover empty, short and two long lengths; the long ones are checked against bytes
    // built in loops, one appended unit per character.
    trelStringArray strings{u"", u"Ab", trelString(255, u'x'), trelString(0xFFFE, u'y')};
    std::string bytes = Store(strings);
    std::string expected = trel_HexToBytes("04 00 00 00"
                                           "FF FE FF 00"
                                           "FF FE FF 02 41 00 62 00"
                                           "FF FE FF FF FF 00");
    for (int i = 0; i < 255; ++i)
        expected += trel_HexToBytes("78 00");
    expected += trel_HexToBytes("FF FE FF FF FF FF FE FF 00 00");
    for (int i = 0; i < 0xFFFE; ++i)
        expected += trel_HexToBytes("79 00");
    // Sizes are compared first, so a length mismatch fails before the long byte comparison.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes, expected);

    trelStringArray loaded;
    // The round trip must consume every byte and append the four strings after "kept".
    ASSERT_TRUE(Load(bytes, loaded));
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[0], u"kept"); // loading appends
    EXPECT_EQ(trelStringArray(loaded.begin() + 1, loaded.end()), strings);

    // The 8-bit form reads as Windows-1252.
    ASSERT_TRUE(Load(trel_HexToBytes("01 00 00 00 02 80 41"), loaded));
    EXPECT_EQ(loaded, (trelStringArray{u"kept", u"\u20ACA"}));
}

TEST(trelStrings, StringArrayArchiveRefusesShortOrMalformedBytes)
{
    const char* cases[] = {
        "",                                          // no count
        "01 00 00",                                  // short count
        "02 00 00 00 FF FE FF 00",                   // one string of two
        "FF FF FF 7F FF FE FF 00",                   // a count the bytes cannot hold
        "01 00 00 00 FF FE FF 03 41 00",             // text shorter than its length
        "01 00 00 00 FF FE FF FF FF FF FF FF FF 7F", // huge length
    };
    // Every case must fail, whether by a throw or by leftover bytes, and the array must still hold
    // only "kept".
    for (const char* hex : cases) {
        trelStringArray loaded;
        EXPECT_FALSE(Load(trel_HexToBytes(hex), loaded)) << hex;
        EXPECT_EQ(loaded, trelStringArray{u"kept"});
    }
}

TEST(trelStringTokenReader, Tokens)
{
    struct Case {
        const char16_t* text;
        char16_t d1, d2;
        trelStringArray tokens;
    } cases[] = {
        {u"15.0.0.9022", u'.', 0, {u"15", u"0", u"0", u"9022"}},
        {u"a,b;c", u',', u';', {u"a", u"b", u"c"}},
        {u"", u'.', 0, {}},
        {u"a.", u'.', 0, {u"a", u""}},
        {u".a", u'.', 0, {u"", u"a"}},
        {u"no delimiter", 0, 0, {u"no delimiter"}},
        {u"a.b", 0, u'.', {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        trelStringTokenReader reader(c.text, c.d1, c.d2);
        trelStringArray tokens;
        trelString token;
        while (reader.NextToken(token))
            tokens.push_back(token);
        // Failure messages show the text as UTF-8.
        EXPECT_EQ(tokens, c.tokens) << trel_Utf16ToUtf8(c.text);
        // After the last token the reader keeps answering false.
        EXPECT_FALSE(reader.NextToken(token));
    }
    // A NUL inside the text is not the "no delimiter" 0.
    trelStringTokenReader reader(trelString(u"a\0b", 3), 0, 0);
    trelString token;
    ASSERT_TRUE(reader.NextToken(token));
    EXPECT_EQ(token, trelString(u"a\0b", 3));
    EXPECT_FALSE(reader.NextToken(token));
}

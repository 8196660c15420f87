#include "foundation/trelCrypt.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {
std::string U8(const trelString& s)
{
    return trel_Utf16ToUtf8(s);
}
} // namespace

// Worked by hand: UTF-16LE bytes, Base64, then +33 inside 32..126.
TEST(trelCrypt, ScrambledFormIsBase64OfUtf16LeRotatedBy33)
{
    const trelCrypt crypt;
    struct Case {
        trelString text;
        const char* scrambled;
    } cases[] = {
        {u"", ""},
        {u"a", "zrb^"},                // 61 00 -> "YQA="
        {u"ab", "zrc+bb^^"},           // 61 00 62 00 -> "YQBiAA=="
        {u"abc", "zrc+bhnb"},          // 61 00 62 00 63 00 -> "YQBiAGMA"
        {u"\u00e9\u20ac", "Wrd5jb^^"}, // E9 00 AC 20 -> "6QCsIA=="
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U8(crypt.Encode(c.text)), c.scrambled) << U8(c.text);
        EXPECT_EQ(U8(crypt.Encrypt(c.text, 1)), c.scrambled) << U8(c.text);
        EXPECT_EQ(crypt.Decode(trel_FromAscii(c.scrambled)), c.text) << c.scrambled;
    }
}

TEST(trelCrypt, MethodOtherThanOneLeavesTextAlone)
{
    const trelCrypt crypt;
    for (int method : {0, 2, -1}) {
        EXPECT_EQ(crypt.Encrypt(u"secret", method), u"secret");
        EXPECT_EQ(crypt.Decrypt(u"zrb^", method), u"zrb^");
    }
    EXPECT_EQ(crypt.Decrypt(u"zrb^", 1), u"a");
}

// Lengths 1 to 12 give byte counts 2 to 24: all three final group sizes.
TEST(trelCrypt, RoundTripsEveryLengthAndStaysPrintableWithoutTableEscapes)
{
    const trelCrypt crypt;
    const trelString source = u"Zq9/+\u00e9\u4e2d=\"[\\ x";
    for (size_t len = 0; len <= source.size(); ++len) {
        trelString text = source.substr(0, len);
        trelString scrambled = crypt.Encode(text);
        EXPECT_EQ(scrambled.size() % 4, 0u);
        for (char16_t c : scrambled) {
            EXPECT_TRUE(c >= 32 && c <= 126) << U8(scrambled);
            EXPECT_EQ(trelStringView(u"[\\ \"").find(c), trelStringView::npos) << U8(scrambled);
        }
        EXPECT_EQ(crypt.Decode(scrambled), text) << len;
    }
}

// The reason for the shift: no character of the Base64 alphabet or its pad
// turns into one of the table file's escapes.
TEST(trelCrypt, NoAlphabetCharacterScramblesToATableEscape)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (const char* p = alphabet; *p; ++p) {
        int v = *p + trelCrypt::kShift;
        if (v > 126)
            v -= 95;
        EXPECT_TRUE(v != '[' && v != '\\' && v != ' ' && v != '"') << *p;
    }
}

TEST(trelCrypt, MalformedScrambledTextDecodesSafely)
{
    const trelCrypt crypt;
    // Not a multiple of 4.
    for (const char16_t* bad : {u"z", u"zr", u"zrb", u"zrb^z"})
        EXPECT_EQ(crypt.Decode(bad), u"") << U8(bad);
    // Only the low 8 bits of a character count, taken as a signed number:
    // U+00FF is -1 and rotates back to "=".
    EXPECT_EQ(crypt.Decode(trelString(4, u'\u00ff')), u"");
    EXPECT_EQ(crypt.Decode(u"\u4e2d\u4e2d\u4e2d\u4e2d"), crypt.Decode(u"----"));
    // A pad in the first place of a group yields nothing from that group.
    EXPECT_EQ(crypt.Decode(u"^^^^zrb^"), u"a");
    // A decoded NUL ends the text.
    EXPECT_EQ(crypt.Decode(crypt.Encode(trelString(u"ab\0cd", 5))), u"ab");
}

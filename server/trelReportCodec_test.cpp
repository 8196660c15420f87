/*
 * Tests the codec against fixed expected values. It covers the text and file CRC-32 forms, CRC-16,
 * golden 6-bit characters, decoding of every non-zero byte, the one-to-one tag, shift round trips,
 * masking, and the earlier block rebuilt step by step.
 */
#include "server/trelReportCodec.h"

#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Wraps the out-parameter form so that checksums compare as values.
trelString Crc(trelStringView text)
{
    trelString out;
    trel_CrcText(text, out);
    return out;
}

trelString Encode(const char* hex)
{
    const std::string bytes = trel_HexToBytes(hex);
    return trel_EncodeBytes6(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

TEST(ReportCodecTest, TextChecksumComplementsAfterEveryByte)
{
    // The last two cases reuse the values of "abc" and "ab": the code units' low bytes are 61 62
    // 63, and the NUL cuts "ab\0c" to "ab".
    const struct {
        trelString text;
        const char16_t* crc;
    } cases[] = {
        {u"", u"FFFFFFFF"},
        {u"a", u"E8B7BE43"}, // one byte: the usual CRC-32
        {u"abc", u"A6FFBCB0"},
        {u"ab", u"B37E581F"},
        {u"\u0161\u4262c", u"A6FFBCB0"},        // only the low bytes count
        {trelString(u"ab\0c", 4), u"B37E581F"}, // the text ends at its NUL
    };
    for (const auto& c : cases)
        EXPECT_EQ(Crc(c.text), c.crc) << trel_BytesToHex(std::string(c.text.begin(), c.text.end()));
}

TEST(ReportCodecTest, FileChecksumTakesRawBytesAndFailsOnMissingFile)
{
    trelTempFolder folder;
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"a.bin"), trel_HexToBytes("00 FF 80 61")), 0u);
    trelString out = u"unchanged";
    EXPECT_TRUE(trel_CrcFile(folder.Sub(u"a.bin"), out));
    EXPECT_EQ(out, u"0D8FF9EB"); // a zero byte does not end a file
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"abc.txt"), "abc"), 0u);
    // The file bytes "abc" give the same value as the text "abc".
    EXPECT_TRUE(trel_CrcFile(folder.Sub(u"abc.txt"), out));
    EXPECT_EQ(out, u"A6FFBCB0");

    // Reset because the successful calls above overwrote it; a missing file must leave it as it
    // is.
    out = u"unchanged";
    EXPECT_FALSE(trel_CrcFile(folder.Sub(u"missing.bin"), out));
    EXPECT_EQ(out, u"unchanged");
}

TEST(ReportCodecTest, Crc16IsModbus)
{
    trelString out;
    trel_Crc16Text(u"123456789", out);
    EXPECT_EQ(out, u"4B37");
    // Empty input returns the start value FFFF.
    trel_Crc16Text(u"", out);
    EXPECT_EQ(out, u"FFFF");
    trel_Crc16Text(u"\u0131\u0132\u0133456789", out); // low bytes "123456789"
    EXPECT_EQ(out, u"4B37");
}

TEST(ReportCodecTest, SixBitEncodingGoldenCharacters)
{
    const struct {
        const char* hex;
        const char16_t* text;
    } cases[] = {
        {"", u""},
        {"00 00 00", u"    "},
        {"FF", u"_#"},                  // 63 + 32, then the two high bits 3 + 32
        {"FF FF", u"__/"},              // 63; 3 + 4 * 15; 15
        {"01 02 03", u"!(P "},          // v = 0x030201: 1, 8, 48, 0
        {"01 02 03 41", u"!(P !!"},     // then 0x41: 1, 1
        {"FF FF FF 00 00", u"____   "}, // five bytes give seven characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode(c.hex), c.text) << c.hex;
    // Low bytes of the code units: U+0200 is the byte 0, which a text's NUL is not.
    EXPECT_EQ(trel_EncodeText6(u"\u01FF\u0200"), u"_# ");
    // The NUL ends the text, so U+0041 after it is not encoded.
    EXPECT_EQ(trel_EncodeText6(trelString(u"\u00FF\0\u0041", 3)), u"_#");
    // Only the low bytes 01 02 03 are used, which gives the same characters as the byte case
    // above.
    EXPECT_EQ(trel_EncodeText6(u"\u4101\u0102\u0203"), u"!(P ");
}

TEST(ReportCodecTest, DecodingInvertsEncodingUntilAZeroByte)
{
    // Every non-zero byte value, in every length of last group.
    for (size_t length = 1; length <= 7; ++length) {
        // Starts are 1, 38, up to 223. The formula below yields bytes from 1 to 255, never 0, so
        // decoding cannot stop early.
        for (int start = 1; start <= 255; start += 37) {
            std::vector<uint8_t> bytes;
            trelString expected;
            for (size_t i = 0; i < length; ++i) {
                const uint8_t b = static_cast<uint8_t>((start + 53 * i) % 255 + 1);
                bytes.push_back(b);
                expected.push_back(b);
            }
            const trelString encoded = trel_EncodeBytes6(bytes.data(), bytes.size());
            // Every encoded character must lie in the printable range from ' ' to '_'.
            for (char16_t c : encoded) {
                EXPECT_GE(c, u' ');
                EXPECT_LE(c, u'_');
            }
            EXPECT_EQ(trel_DecodeText6(encoded), expected) << "length " << length << " start " << start;
        }
    }
    // Decoding stops at the zero byte, so the 42 after it is lost.
    EXPECT_EQ(trel_DecodeText6(Encode("41 00 42")), u"A");
    EXPECT_EQ(trel_DecodeText6(u""), u"");
    EXPECT_EQ(trel_DecodeText6(u"!"), u""); // one character holds no whole byte
}

TEST(ReportCodecTest, TagReplacesDigitsAndSlashOneToOne)
{
    const trelString codes = u"0123456789/";
    const trelString tag = trel_ReportTagFromDateCode(codes);
    ASSERT_EQ(tag.size(), codes.size());
    std::set<char16_t> letters;
    for (char16_t c : tag) {
        EXPECT_TRUE(c >= u'A' && c <= u'Z') << static_cast<int>(c);
        letters.insert(c);
    }
    // Eleven distinct letters make the mapping one-to-one.
    EXPECT_EQ(letters.size(), codes.size());
    const trelString one = trel_ReportTagFromDateCode(u"1");
    EXPECT_EQ(one, trelString(1, tag[1]));
    // Characters other than digits and '/' are kept.
    EXPECT_EQ(trel_ReportTagFromDateCode(u"1-a"), one + u"-a");
}

TEST(ReportCodecTest, ShiftIsUndoneForEveryLengthAndWraps)
{
    // Lengths 0, 23, up to 299 give varied shift amounts.
    for (size_t length = 0; length <= 300; length += 23) {
        trelString text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char16_t>(i % 3 == 0 ? 0xFFFF : u'a' + i % 26));
        trelString shifted = text;
        trel_ShiftText(shifted);
        // The amount is never 0, so any non-empty text changes.
        if (length > 0) {
            EXPECT_NE(shifted, text);
        }
        trel_UnshiftText(shifted);
        EXPECT_EQ(shifted, text) << length;
    }
}

TEST(ReportCodecTest, MaskToAsciiBlanksEverythingAbove127)
{
    trelString text = u"a\u00E9b\u007F\u4E2D\u0080";
    trel_MaskToAscii(text);
    // U+007F is kept; U+00E9, U+4E2D and U+0080 become spaces.
    EXPECT_EQ(text, u"a b\u007F  ");
}

TEST(ReportCodecTest, EarlierBlockFormShiftsAndCutsTheChecksummedText)
{
    // 5 + 56 characters give a body longer than one 60-character line.
    const trelString tail(56, u'x');
    const trelString block = trel_BuildReportBlockV1({u"a b\r\n", u"c\td\u00E9", tail});
    // The expected text has CR, LF and tab dropped, the space written "<_>", U+00E9 masked to a
    // space, and ';' after each line.
    const trelString text = u"a<_>b;cd ;" + tail + u";";
    trelString crc;
    trel_CrcText(text, crc);
    trelString body = crc + u"/" + trel_Format(u"%d", static_cast<int>(text.size())) + u";" + text;
    trel_ShiftText(body);
    const trelString whole = u"<!-BEGIN-!>" + body + u"<!-END-!>";

    trelString expected;
    for (size_t i = 0; i < whole.size(); i += 60)
        expected += whole.substr(i, 60) + u"\n";
    EXPECT_EQ(block, expected);
    EXPECT_EQ(block.substr(0, 11), u"<!-BEGIN-!>");
    EXPECT_EQ(block.back(), u'\n');
    // The first LF comes right after the first 60 characters.
    EXPECT_EQ(block[60], u'\n');
    // Even with no lines, the block starts with the begin marker.
    EXPECT_EQ(trel_BuildReportBlockV1({}).find(u"<!-BEGIN-!>"), 0u);
}

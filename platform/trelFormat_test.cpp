/*
 * Checks trel_Format by formatting each case once and comparing the result with a literal. Results
 * are turned to UTF-8 through U8 so they can be compared with narrow literals. The first test
 * covers conversions, flags, widths, precisions and sizes. The second covers arguments that do not
 * fit, missing and extra arguments, and malformed conversions. The third compares UTF-16 directly,
 * so 8-bit bytes are checked as exact code units.
 */
#include "platform/trelFormat.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {
// Converts to UTF-8 so EXPECT_EQ can compare with plain char literals.
std::string U8(const trelString& s)
{
    return trel_Utf16ToUtf8(s);
}
} // namespace

TEST(trelFormat, ConversionsAsOnWindows)
{
    const trelString wide = u"wide";
    const std::string narrow = "narrow";
    // Each case is formatted while the array is built, and the loop below only compares. %u with
    // -1 shows the 32-bit pattern 4294967295 because an int argument carries 32 bits. %hd with
    // 65535 is narrowed to 16 bits and shows -1.
    struct Case {
        trelString got;
        const char* want;
    } cases[] = {
        {trel_Format(u"%s (%d)", wide, 22), "wide (22)"},
        {trel_Format(u"%S", narrow), "narrow"},
        {trel_Format(u"%S", "lit"), "lit"},
        {trel_Format(u"%s", u"lit16"), "lit16"},
        {trel_Format(u"%d %i %u", -5, 7, 4000000000u), "-5 7 4000000000"},
        {trel_Format(u"%u", -1), "4294967295"},
        {trel_Format(u"%x %X", 255, 0xABCu), "ff ABC"},
        {trel_Format(u"%x", -1), "ffffffff"},
        {trel_Format(u"%I64d %lld %I64u", int64_t(-9000000000), 9000000000ll, uint64_t(18446744073709551615ull)),
         "-9000000000 9000000000 18446744073709551615"},
        {trel_Format(u"%ld %lu", 12, 13u), "12 13"},
        {trel_Format(u"[%5d][%-5d][%05d][%+d][%+d]", 42, 42, -42, 3, -3), "[   42][42   ][-0042][+3][-3]"},
        {trel_Format(u"[%.3d][%8.3d]", 7, 7), "[007][     007]"},
        {trel_Format(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), "[    ab][ab    ][ab]"},
        {trel_Format(u"%.2f %f %5.1f", 3.14159, 2.5, 9.96), "3.14 2.500000  10.0"},
        // Exactly half way rounds away from zero; 2.675 lies just below half way.
        {trel_Format(u"%.2f %.0f %.0f %.1f %.2f %5.3f", 0.125, 2.5, -0.5, 0.25, 2.675, 0.0625),
         "0.13 3 -1 0.3 2.67 0.063"},
        {trel_Format(u"%c%c%C", u'a', 'b', 0x43), "abC"},
        {trel_Format(u"100%%"), "100%"},
        {trel_Format(u"%02d/%02d/%04d", 3, 7, 2006), "03/07/2006"},
        {trel_Format(u"%#x", 255), "0xff"},
        {trel_Format(u"%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
        {trel_Format(u"%hd", 65535), "-1"},
    };
    // A failing case is reported by its got and want texts; the case's index is not shown.
    for (const auto& c : cases)
        EXPECT_EQ(U8(c.got), c.want);
}

TEST(trelFormat, MismatchShowsMarkerAndNeverFaults)
{
    EXPECT_EQ(U8(trel_Format(u"%d", u"text")), "<?>");
    EXPECT_EQ(U8(trel_Format(u"%s", 5)), "<?>");
    // A missing argument is shown as the marker for each conversion, so the literal text between
    // the conversions is kept.
    EXPECT_EQ(U8(trel_Format(u"%s and %d")), "<?> and <?>");
    // Extra arguments are ignored, so only the first of the three is shown.
    EXPECT_EQ(U8(trel_Format(u"%d", 1, 2, 3)), "1");
    // A null char16_t pointer sets m_null and prints (null) instead of the mismatch marker.
    EXPECT_EQ(U8(trel_Format(u"%s", static_cast<const char16_t*>(nullptr))), "(null)");
    EXPECT_EQ(U8(trel_Format(u"%d", 2.5)), "<?>");
    // A lone % at the end and an unknown conversion are copied as they stand.
    EXPECT_EQ(U8(trel_Format(u"tail %")), "tail %");
    EXPECT_EQ(U8(trel_Format(u"%q")), "%q");
}

TEST(trelFormat, EightBitArgumentsAreWindows1252)
{
    // Compared as UTF-16 rather than through U8, so each byte's code unit is checked exactly.
    EXPECT_EQ(trel_Format(u"%S", std::string("\x80\xE9")), trelString(u"\u20AC\u00E9"));
}

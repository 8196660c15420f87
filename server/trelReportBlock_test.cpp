/*
 * Tests how the report block is cut at its 70-character boundaries, and that an encoded report
 * decodes and explodes back to its text.
 */
#include "server/trelReportBlock.h"

#include "server/trelReportCodec.h"
#include "testsupport/trelExplode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(trelReportBlock, LinesOfSeventyAndAlwaysALastLine)
{
    const trelString head = u"<!!-BEGIN_V3-!!><T>\r\n";
    const trelString tail = u";\r\n<!!-END_V3-!!>";
    const trelString a69(69, u'a'), b70(70, u'b'), c70(70, u'c');
    struct Case {
        trelString encoded;
        trelString block;
    };
    // Lengths 0, 69, 70 and 140. A length that is a multiple of 70 still ends with an empty last
    // line before the end marker.
    const Case cases[] = {
        {u"", head + tail},
        {a69, head + a69 + tail},
        {b70, head + b70 + u";\r\n" + tail},
        {b70 + c70, head + b70 + u";\r\n" + c70 + u";\r\n" + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trel_FormatReportBlock(u"T", c.encoded), c.block) << c.encoded.size();
}

TEST(trelReportBlock, ReportCarriesItsChecksumAndDecodesBack)
{
    const trelString text = u"<VAULT> 3;";
    trelString crc;
    trel_CrcText(text, crc);
    const trelString report = trel_BuildReport(text);
    EXPECT_EQ(report, crc + u"/10;<VAULT> 3;");
    const trelString encoded = trel_EncodeReport(report);
    // Undo the 6-bit encoding by hand (four characters, three bytes, the
    // first byte lowest) and explode.
    std::string bytes;
    // Unlike trel_DecodeText6, this loop does not stop at a zero byte, which the imploded bytes
    // may contain.
    for (size_t i = 0; i < encoded.size(); i += 4) {
        uint32_t v = 0;
        const size_t n = std::min<size_t>(4, encoded.size() - i);
        for (size_t k = 0; k < n; ++k)
            v |= static_cast<uint32_t>(encoded[i + k] - 32) << (6 * k);
        // A last group of n characters holds n - 1 bytes.
        const size_t count = n == 4 ? 3 : n - 1;
        for (size_t k = 0; k < count; ++k)
            bytes.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    }
    const auto unpacked = trel_TestExplode(bytes);
    ASSERT_TRUE(unpacked.has_value());
    // All report characters here are below 256, so comparing them with their narrowed bytes is
    // exact.
    EXPECT_EQ(*unpacked, std::string(report.begin(), report.end()));
}

} // namespace

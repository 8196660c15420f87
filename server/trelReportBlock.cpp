/*
 * Builds the checksummed report text, compresses and encodes it, and wraps the encoded text in
 * marker lines of 70 characters.
 */
#include "server/trelReportBlock.h"

#include "platform/trelFormat.h"
#include "server/trelImplode.h"
#include "server/trelReportCodec.h"

trelString trel_BuildReport(trelStringView text)
{
    trelString crc;
    trel_CrcText(text, crc);
    // The length counts every UTF-16 code unit, while the checksum stops at the first NUL.
    return trel_Format(u"%s/%d;%s", crc, static_cast<int>(text.size()), text);
}

trelString trel_EncodeReport(trelStringView report)
{
    std::string bytes;
    bytes.reserve(report.size());
    // Takes the low byte of every code unit, NULs included.
    for (char16_t c : report)
        bytes.push_back(static_cast<char>(c & 0xFF));
    const std::string packed = trel_Implode(bytes);
    return trel_EncodeBytes6(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
}

trelString trel_FormatReportBlock(trelStringView tag, trelStringView encoded)
{
    constexpr size_t kLine = 70;
    trelString block = u"<!!-BEGIN_V3-!!><";
    block += tag;
    block += u">\r\n";
    size_t pos = 0;
    // 75 characters give one line of 70 and a last line of 5; exactly 140 give two full lines and
    // an empty last one.
    for (; encoded.size() - pos >= kLine; pos += kLine) {
        block += encoded.substr(pos, kLine);
        block += u";\r\n";
    }
    block += encoded.substr(pos);
    block += u";\r\n<!!-END_V3-!!>";
    return block;
}

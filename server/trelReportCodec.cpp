/*
 * Computes the report checksums, the 6-bit printable encoding and its inverse, the date-code tag,
 * the length-keyed shift and the earlier report block. Text input is first reduced to its low
 * bytes up to the first NUL, while file checksums take raw bytes. The earlier block chains
 * escaping, masking, checksum, shift and line cutting.
 */
#include "server/trelReportCodec.h"

#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <array>

namespace {

// Built at compile time: for each byte value, eight reflected shifts, with the polynomial applied
// whenever the low bit is set.
constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

uint32_t CrcStep(uint32_t r, uint8_t b)
{
    // The complement is part of every step, so each next step starts from the complemented
    // register.
    return ~(kCrc32Table[(r ^ b) & 0xFF] ^ (r >> 8));
}

// The low bytes of the text's code units up to its first NUL.
std::string LowBytes(trelStringView text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (c == 0)
            break;
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

trelStringView UpToNul(trelStringView text)
{
    const size_t nul = text.find(u'\0');
    return nul == trelStringView::npos ? text : text.substr(0, nul);
}

trelString Hex32(uint32_t v)
{
    return trel_Format(u"%08lX", v);
}

uint32_t Crc(const std::string& bytes)
{
    uint32_t r = 0xFFFFFFFFu;
    for (char b : bytes)
        r = CrcStep(r, static_cast<uint8_t>(b));
    // There is no final complement, so an empty text returns the start value FFFFFFFF.
    return r;
}

// Tag letters for '0'..'9' and then '/'.
constexpr char16_t kTagLetters[] = u"KQWDZRHMXPJ";

// The shift amount for a text of that length: never 0 modulo 2^16.
uint16_t ShiftAmount(size_t length)
{
    // 7 plus a value from 0 to 240. For example, length 10 gives 7 + 130 = 137.
    return static_cast<uint16_t>(7 + (length * 13) % 241);
}

} // namespace

void trel_CrcText(trelStringView text, trelString& out)
{
    out = Hex32(Crc(LowBytes(text)));
}

bool trel_CrcFile(trelStringView path, trelString& out)
{
    std::string bytes;
    if (trelFileSystem::ReadFile(path, bytes) != 0)
        return false;
    out = Hex32(Crc(bytes));
    return true;
}

void trel_Crc16Text(trelStringView text, trelString& out)
{
    uint16_t r = 0xFFFF;
    for (char b : LowBytes(text)) {
        // Each byte is folded into the low eight bits, then eight reflected shifts apply 0xA001
        // whenever the low bit is set; there is no final inversion.
        r ^= static_cast<uint8_t>(b);
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
    }
    out = trel_Format(u"%04X", static_cast<unsigned>(r));
}

trelString trel_EncodeBytes6(const uint8_t* bytes, size_t length)
{
    trelString out;
    // This is exactly the output size: 1, 2, 3 or 5 bytes give 2, 3, 4 or 7 characters.
    out.reserve((length * 4 + 2) / 3);
    for (size_t i = 0; i < length; i += 3) {
        const size_t n = length - i < 3 ? length - i : 3;
        // The first byte lands in the lowest bits. For example, bytes 01 02 give v = 0x0201, whose
        // fields 1, 8 and 0 plus 32 give "!( ".
        uint32_t v = bytes[i];
        if (n > 1)
            v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (n > 2)
            v |= static_cast<uint32_t>(bytes[i + 2]) << 16;
        // n bytes carry 8n bits: two, three or four characters.
        const size_t chars = n + 1;
        for (size_t k = 0; k < chars; ++k)
            out.push_back(static_cast<char16_t>(((v >> (6 * k)) & 63) + 32));
    }
    return out;
}

trelString trel_EncodeText6(trelStringView text)
{
    const std::string bytes = LowBytes(text);
    return trel_EncodeBytes6(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

trelString trel_DecodeText6(trelStringView encoded)
{
    encoded = UpToNul(encoded);
    trelString out;
    // The test i + 1 < size drops a lone trailing character, which holds fewer than eight bits.
    for (size_t i = 0; i + 1 < encoded.size(); i += 4) {
        const size_t n = encoded.size() - i < 4 ? encoded.size() - i : 4;
        int32_t c[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < n; ++k)
            c[k] = static_cast<int32_t>(encoded[i + k]) - 32;
        // Reassembles each byte from the six-bit fields; for "!( " the fields 1, 8 and 0 give the
        // bytes 1 and 2.
        const int32_t b[3] = {
            (c[0] + 64 * (c[1] & 3)) & 255,
            ((c[1] >> 2) + 16 * (c[2] & 15)) & 255,
            ((c[2] >> 4) + 4 * c[3]) & 255,
        };
        // n characters carry n - 1 whole bytes.
        for (size_t k = 0; k + 1 < n; ++k) {
            // A zero byte ends the text, even in the middle of a group.
            if (b[k] == 0)
                return out;
            out.push_back(static_cast<char16_t>(b[k]));
        }
    }
    return out;
}

trelString trel_ReportTagFromDateCode(trelStringView dateCode)
{
    trelString tag(dateCode);
    for (char16_t& c : tag) {
        if (c >= u'0' && c <= u'9')
            c = kTagLetters[c - u'0'];
        else if (c == u'/')
            c = kTagLetters[10];
    }
    return tag;
}

void trel_ShiftText(trelString& text)
{
    // The shift keeps the length, so trel_UnshiftText computes the same amount.
    const uint16_t amount = ShiftAmount(text.size());
    for (char16_t& c : text)
        c = static_cast<char16_t>(static_cast<uint16_t>(c) + amount);
}

void trel_UnshiftText(trelString& text)
{
    const uint16_t amount = ShiftAmount(text.size());
    for (char16_t& c : text)
        c = static_cast<char16_t>(static_cast<uint16_t>(c) - amount);
}

void trel_MaskToAscii(trelString& text)
{
    for (char16_t& c : text)
        if (c > 127)
            c = u' ';
}

trelString trel_BuildReportBlockV1(const std::vector<trelString>& lines)
{
    trelString joined;
    for (const trelString& line : lines) {
        joined += line;
        joined += u';';
    }
    trelString text;
    text.reserve(joined.size());
    for (char16_t c : joined) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        // Spaces are escaped before masking, so characters above 127 end up as plain spaces, not
        // "<_>".
        if (c == u' ')
            text += u"<_>";
        else
            text.push_back(c);
    }
    trel_MaskToAscii(text);
    trelString crc;
    trel_CrcText(text, crc);
    // The checksum and length cover the masked text before the shift.
    trelString body = trel_Format(u"%s/%d;%s", crc, static_cast<int>(text.size()), text);
    // The whole body is shifted, checksum and length included; the markers are added afterwards
    // and stay unshifted.
    trel_ShiftText(body);
    const trelString enclosed = u"<!-BEGIN-!>" + body + u"<!-END-!>";
    trelString block;
    // The last line may be shorter than 60. Empty input still yields the markers around
    // "FFFFFFFF/0;" shifted by 150.
    for (size_t i = 0; i < enclosed.size(); i += 60) {
        block += enclosed.substr(i, 60);
        block += u'\n';
    }
    return block;
}

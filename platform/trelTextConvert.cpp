/*
 * Converts text between UTF-16 (trelString) and three byte forms: UTF-8, the Windows-1252 code
 * page, and raw little-endian UTF-16 bytes. Each function walks its input once and reserves an
 * output the size of its input. Undecodable UTF-8 and unpaired surrogates become U+FFFD, and
 * characters outside the code page become '?'. The ANSI functions share one 32-entry table for
 * bytes 0x80..0x9F; every other byte below 0x100 equals its code point.
 */
#include "platform/trelTextConvert.h"

#include <array>

trelString trel_FromAscii(std::string_view ascii)
{
    trelString out;
    out.reserve(ascii.size());
    // Widens each byte unchanged, so bytes 0x80..0xFF become U+0080..U+00FF rather than being
    // decoded.
    for (unsigned char c : ascii)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

trelString trel_Utf8ToUtf16(std::string_view s)
{
    trelString out;
    // Reserving the byte count is enough, because a UTF-8 sequence never yields more UTF-16 units
    // than it has bytes (four bytes give a pair of two).
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0, min = 0;
        // The lead byte picks the sequence length, its payload bits and the smallest code point
        // that length may encode. A stray continuation byte, or a byte from 0xF8 to 0xFF, leaves
        // len at 0 and so fails below.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        }
        // A sequence cut off by the end of the input fails here, as the single byte C3 does.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and encoded surrogates; for example, C0 80
        // decodes to 0, which is below min 0x80.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // On failure only the lead byte is consumed, so the following bytes are decoded afresh; C0
        // 80 thus gives two U+FFFD.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string trel_Utf16ToUtf8(trelStringView s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate joins a following low one into one code point; any other surrogate,
        // lone high or low, is written as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // Encodes by range; U+00E9 gives 0xC0|(0xE9>>6) = C3 and 0x80|0x29 = A9.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {
// Windows-1252 bytes 0x80..0x9F; the five undefined bytes map to themselves.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

bool trel_Utf16CharToAnsi(char16_t c, char& out)
{
    // ASCII and 0xA0..0xFF are identical in the code page. Only 0x80..0x9F needs the table, which
    // is searched linearly; the found index i gives byte 0x80+i.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        out = static_cast<char>(c);
        return true;
    }
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == c) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    // Any other character, including each half of a surrogate pair, gets '?'.
    out = '?';
    return false;
}

trelString trel_AnsiToUtf16(std::string_view ansi)
{
    trelString out;
    out.reserve(ansi.size());
    for (unsigned char c : ansi)
        out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
    return out;
}

std::string trel_Utf16ToAnsi(trelStringView text, bool* lossy)
{
    std::string out;
    out.reserve(text.size());
    bool lost = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        char b;
        // b is always set by the call, either to the byte or to '?'.
        if (!trel_Utf16CharToAnsi(c, b))
            lost = true;
        // A surrogate pair is one character: one '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        out.push_back(b);
    }
    // lossy is written on every call that passes it, so a true left from an earlier call does not
    // persist.
    if (lossy)
        *lossy = lost;
    return out;
}

std::string trel_ToUtf16LeBytes(trelStringView text)
{
    // Two bytes per unit, low byte first: U+20AC becomes AC 20.
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

trelString trel_FromUtf16LeBytes(std::string_view bytes)
{
    // The division drops an odd trailing byte, so five bytes yield two units.
    trelString out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

/*
 * Scrambles text by Base64-encoding its UTF-16LE bytes and then rotating each resulting character
 * by kShift inside 32..126. Decode undoes the rotation, checks the length, maps characters back
 * through the table the constructor fills, and rebuilds the text from the bytes. Encrypt and
 * Decrypt only choose between this and the unchanged text.
 */
#include "foundation/trelCrypt.h"

#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

trelCrypt::trelCrypt()
{
    // Zeroing first makes every character outside the alphabet decode as 0.
    std::memset(m_decode, 0, sizeof m_decode);
    for (int i = 0; i < 64; ++i)
        m_decode[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
}

trelString trelCrypt::Encrypt(trelStringView text, int method) const
{
    return method == 1 ? Encode(text) : trelString(text);
}

trelString trelCrypt::Decrypt(trelStringView text, int method) const
{
    return method == 1 ? Decode(text) : trelString(text);
}

trelString trelCrypt::Rotate(trelStringView text, int shift)
{
    trelString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Only the low byte counts, read as signed, and a single wrap of 95 brings it back into
        // 32..126: 'Y' (89) + 33 = 122 'z', and 'z' (122) + 33 = 155 wraps to 60 '<'.
        int v = static_cast<int8_t>(static_cast<uint8_t>(c & 0xFF)) + shift;
        if (v > 126)
            v -= 95;
        else if (v < 32)
            v += 95;
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(v)));
    }
    return out;
}

trelString trelCrypt::Encode(trelStringView text) const
{
    const std::string bytes = trel_ToUtf16LeBytes(text);
    trelString b64;
    b64.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            b64.push_back(k <= n ? static_cast<char16_t>(kAlphabet[(group >> (18 - 6 * k)) & 63]) : u'=');
    }
    return Rotate(b64, kShift);
}

trelString trelCrypt::Decode(trelStringView text) const
{
    const trelString b64 = Rotate(text, -kShift);
    if (b64.size() % 4 != 0)
        return trelString();
    // Zeroed and two bytes longer than the longest result: the text always ends.
    std::string bytes(b64.size() / 4 * 3 + 2, '\0');
    size_t out = 0;
    for (size_t i = 0; i < b64.size(); i += 4) {
        uint32_t group = 0;
        size_t chars = 4;
        for (size_t k = 0; k < 4; ++k) {
            char16_t c = b64[i + k];
            if (c == u'=') {
                // A pad at position k leaves k characters, which carry k - 1 whole bytes, so a pad
                // first in a group yields nothing.
                chars = k;
                break;
            }
            group |= static_cast<uint32_t>(c < 256 ? m_decode[c] : 0) << (18 - 6 * k);
        }
        const size_t count = chars == 0 ? 0 : chars - 1;
        for (size_t k = 0; k < count; ++k)
            bytes[out++] = static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    trelString result = trel_FromUtf16LeBytes(bytes);
    size_t nul = result.find(u'\0');
    if (nul != trelString::npos)
        result.resize(nul);
    return result;
}

/*
 * Decodes an imploded stream: two header bytes (literal mode 0 or 1, then 4 to 6 dictionary bits)
 * and a bit stream read least significant bit first. Each item starts with a flag bit. A 0 gives a
 * literal byte, raw 8 bits in mode 0 or Huffman-coded in mode 1. A 1 gives a length code with
 * extra bits, then a distance code with low bits, and copies that many earlier output bytes.
 * Decoding ends at length 519 and fails on a read past the input or a distance beyond the output.
 */
#include "testsupport/trelExplode.h"

#include <cstdint>
#include <vector>

namespace {

struct Huffman {
    std::vector<int> count;  // codes of each length 0..13
    std::vector<int> symbol; // symbols in canonical order
};

// Each rep byte stands for (high nibble + 1) symbols whose code length is its low nibble. lengths
// is then cut or zero-padded to n, and symbols are listed by length, then by value, the canonical
// order that Decode walks.
Huffman Build(std::initializer_list<uint8_t> rep, int n)
{
    std::vector<int> lengths;
    for (uint8_t r : rep)
        for (int k = 0; k <= (r >> 4); ++k)
            lengths.push_back(r & 15);
    lengths.resize(static_cast<size_t>(n));
    Huffman h;
    h.count.assign(14, 0);
    for (int l : lengths)
        ++h.count[static_cast<size_t>(l)];
    for (int len = 1; len < 14; ++len)
        for (int s = 0; s < n; ++s)
            if (lengths[static_cast<size_t>(s)] == len)
                h.symbol.push_back(s);
    return h;
}

class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    // Within a byte the bits come low first, so byte 0x05 yields 1, 0, 1 on three calls.
    bool Bit(int& b)
    {
        if (m_pos >= m_in.size() * 8)
            return false;
        b = (static_cast<uint8_t>(m_in[m_pos / 8]) >> (m_pos % 8)) & 1;
        ++m_pos;
        return true;
    }
    // The first bit read becomes the lowest, so bits 1, 0, 1 give 5. When the input runs out,
    // value keeps the partial bits and false is returned.
    bool Bits(int n, int& value)
    {
        value = 0;
        for (int i = 0; i < n; ++i) {
            int b = 0;
            if (!Bit(b))
                return false;
            value |= b << i;
        }
        return true;
    }
    // Canonical decoding one bit at a time, with each stream bit inverted first. At each length,
    // code minus the first code of that length indexes into that length's symbols. Fails when no
    // length up to 13 matches.
    bool Decode(const Huffman& h, int& out)
    {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 14; ++len) {
            int b = 0;
            if (!Bit(b))
                return false;
            code |= b ^ 1;
            const int count = h.count[static_cast<size_t>(len)];
            if (code - first < count) {
                out = h.symbol[static_cast<size_t>(index + code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    std::string_view m_in;
    size_t m_pos = 0;
};

} // namespace

std::optional<std::string> trel_TestExplode(std::string_view compressed)
{
    static const Huffman literals = Build(
        {11, 124, 8,  7,  28, 7,  188, 13,  76,  4,   10,  8,   12, 10, 12, 10, 8,  23, 8,  9,  7,  6,  7,  8,  7,
         6,  55,  8,  23, 24, 12, 11,  7,   9,   11,  12,  6,   7,  22, 5,  7,  24, 6,  11, 9,  6,  7,  22, 7,  11,
         38, 7,   9,  8,  25, 11, 8,   11,  9,   12,  8,   12,  5,  38, 5,  38, 5,  11, 7,  5,  6,  21, 6,  10, 53,
         8,  7,   24, 10, 27, 44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173},
        256);
    static const Huffman lengths = Build({2, 35, 36, 53, 38, 23}, 16);
    static const Huffman distances = Build({2, 20, 53, 230, 247, 151, 248}, 64);
    static const int base[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
    static const int extra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

    // Rejects input shorter than the header, an unknown literal mode and a dictionary size outside
    // 4..6.
    if (compressed.size() < 2)
        return std::nullopt;
    const int coded = static_cast<uint8_t>(compressed[0]);
    const int dict = static_cast<uint8_t>(compressed[1]);
    if (coded > 1 || dict < 4 || dict > 6)
        return std::nullopt;
    Reader r(compressed.substr(2));
    std::string out;
    for (;;) {
        int flag = 0;
        if (!r.Bit(flag))
            return std::nullopt;
        if (flag) {
            int symbol = 0, more = 0;
            if (!r.Decode(lengths, symbol) || !r.Bits(extra[symbol], more))
                return std::nullopt;
            const int length = base[symbol] + more;
            if (length == 519)
                return out;
            // Length-2 matches take 2 low distance bits and longer ones take dict bits. With dict
            // 6, high 3 and low 10 give distance 3*64 + 10 + 1 = 203.
            const int lowBits = length == 2 ? 2 : dict;
            int high = 0, low = 0;
            if (!r.Decode(distances, high) || !r.Bits(lowBits, low))
                return std::nullopt;
            const size_t distance = static_cast<size_t>((high << lowBits) + low + 1);
            if (distance > out.size())
                return std::nullopt;
            // The copy goes byte by byte, so a distance shorter than the length repeats bytes
            // written in this same copy.
            for (int i = 0; i < length; ++i)
                out.push_back(out[out.size() - distance]);
        } else {
            int symbol = 0;
            if (coded ? !r.Decode(literals, symbol) : !r.Bits(8, symbol))
                return std::nullopt;
            out.push_back(static_cast<char>(symbol));
        }
    }
}

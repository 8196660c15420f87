/*
 * Builds the fixed Huffman tables of the implode format once and compresses a buffer into that
 * format. BuildTables expands the compact length tables and gives each symbol a canonical code.
 * trel_GetImplodeTables keeps the result in a function-local static that both trel_Implode and the
 * test decoder read. trel_Implode writes the two header bytes, then finds greedy matches through
 * hash chains keyed on two bytes. It emits each literal or length/distance item through BitWriter
 * and ends with the length-519 marker and a flush.
 */
#include "server/trelImplode.h"

#include <algorithm>
#include <vector>

namespace {

// Code lengths in compact form: each byte holds a length in its low four
// bits and a repeat count less one in its high four bits.
constexpr uint8_t kLiteralRep[] = {11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
                                   7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
                                   7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
                                   8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
                                   44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
constexpr uint8_t kLengthRep[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceRep[] = {2, 20, 53, 230, 247, 151, 248};

template <size_t N, size_t M>
void Expand(const uint8_t (&rep)[M], uint8_t (&lengths)[N])
{
    // The n < N guard stops writing once the target is full. Entries the table never reaches keep
    // their prior value, which is zero because BuildTables value-initialises. For example, a byte
    // 0x25 yields three symbols of length 5.
    size_t n = 0;
    for (uint8_t r : rep)
        for (int k = 0; k <= (r >> 4) && n < N; ++k)
            lengths[n++] = r & 15;
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
template <size_t N>
void Assign(const uint8_t (&lengths)[N], uint16_t (&codes)[N])
{
    // Example: lengths {2, 1, 2}. The length-1 pass gives symbol 1 code 0, and the shift makes
    // code 2. The length-2 pass then gives symbol 0 code 2 (binary 10) and symbol 2 code 3 (binary
    // 11). A zero length matches no pass and keeps code 0.
    int code = 0;
    for (int len = 1; len <= 13; ++len) {
        for (size_t s = 0; s < N; ++s)
            if (lengths[s] == len)
                codes[s] = static_cast<uint16_t>(code++);
        code <<= 1;
    }
}

trelImplodeTables BuildTables()
{
    // Value-initialised, so every code and length starts at zero before the tables are filled.
    trelImplodeTables t{};
    Expand(kLiteralRep, t.literalLengths);
    Expand(kLengthRep, t.lengthLengths);
    Expand(kDistanceRep, t.distanceLengths);
    Assign(t.literalLengths, t.literalCodes);
    Assign(t.lengthLengths, t.lengthCodes);
    Assign(t.distanceLengths, t.distanceCodes);
    return t;
}

class BitWriter {
public:
    // Holds a reference, so the string must outlive the writer; bytes are appended to whatever it
    // already contains.
    explicit BitWriter(std::string& out) : m_out(out) {}
    // The low n bits of value, lowest first.
    void Bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            Bit((value >> i) & 1);
    }
    // A code of n bits, highest first, each inverted.
    void Code(uint32_t code, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit(((code >> i) & 1) ^ 1);
    }
    void Flush()
    {
        // A partly filled byte goes out with its unused high bits zero, which pads the stream.
        // With no bits pending nothing is written, so a second Flush adds no byte.
        if (m_nBits)
            m_out.push_back(static_cast<char>(m_byte));
        m_byte = 0;
        m_nBits = 0;
    }

private:
    void Bit(uint32_t b)
    {
        // The first bit of each byte lands in bit 0, which gives the low-bit-first order the
        // stream needs.
        m_byte |= static_cast<uint8_t>(b << m_nBits);
        if (++m_nBits == 8)
            Flush();
    }
    std::string& m_out;
    uint8_t m_byte = 0;
    int m_nBits = 0;
};

constexpr size_t kWindow = 4096;
// The largest length symbol has base 264 and 8 extra bits, reaching 264 + 255 = 519. That top
// value is the end marker, so real matches stop one short.
constexpr size_t kMaxLength = 518;
// d = distance - 1 splits into low bits plus a 6-bit table index (0 to 63). With 2 low bits that
// covers 64 * 4 = 256 distances; with 6 low bits it covers 64 * 64 = 4096, which is kWindow.
constexpr size_t kNearWindow = 256; // length 2 only this near
constexpr int kDictionaryBits = 6;

void PutLength(BitWriter& w, const trelImplodeTables& t, size_t length)
{
    // Walks down from the largest base to the first base not above length. For 11: base[9] = 12 is
    // too big, so symbol 8 (base 10) is chosen, with 1 extra bit holding 1.
    int symbol = 15;
    while (symbol > 0 && kImplodeLengthBase[symbol] > length)
        --symbol;
    // The bases are not sorted at the bottom. For length 3 the walk stops at symbol 1 (base 2), so
    // lengths 2 and 3 are set directly.
    if (length == 2)
        symbol = 1;
    else if (length == 3)
        symbol = 0;
    w.Code(t.lengthCodes[symbol], t.lengthLengths[symbol]);
    w.Bits(static_cast<uint32_t>(length - kImplodeLengthBase[symbol]), kImplodeLengthExtra[symbol]);
}

} // namespace

const trelImplodeTables& trel_GetImplodeTables()
{
    // C++ builds a function-local static once, even with concurrent first callers.
    static const trelImplodeTables tables = BuildTables();
    return tables;
}

std::string trel_Implode(std::string_view input)
{
    const trelImplodeTables& t = trel_GetImplodeTables();
    std::string out;
    out.push_back(1); // coded literals
    out.push_back(6); // 4096-byte dictionary
    BitWriter w(out);

    const size_t n = input.size();
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    // Positions chained by their first two bytes, nearest first.
    std::vector<int32_t> head(65536, -1);
    std::vector<int32_t> prev(n, -1);
    auto key = [&](size_t p) { return (static_cast<size_t>(data[p]) << 8) | data[p + 1]; };
    auto insert = [&](size_t p) {
        // The last byte has no second byte to form a key, so it never enters a chain.
        if (p + 1 >= n)
            return;
        const size_t k = key(p);
        prev[p] = head[k];
        head[k] = static_cast<int32_t>(p);
    };

    size_t pos = 0;
    while (pos < n) {
        size_t bestLength = 0, bestDistance = 0;
        // A one-byte tail cannot start a match, so it falls through to the literal path.
        if (pos + 1 < n) {
            const size_t limit = std::min(kMaxLength, n - pos);
            // The current position is inserted only after this search, so every candidate c lies
            // strictly before pos.
            for (int32_t c = head[key(pos)]; c >= 0; c = prev[static_cast<size_t>(c)]) {
                const size_t distance = pos - static_cast<size_t>(c);
                // Distances only grow along a chain, so the first one out of the window ends the
                // search.
                if (distance > kWindow)
                    break;
                // Equal keys guarantee the first two bytes already match. Since pos + 1 < n, limit
                // is at least 2.
                size_t length = 2;
                while (length < limit && data[static_cast<size_t>(c) + length] == data[pos + length])
                    ++length;
                // A length-2 match cannot be coded beyond 256 bytes, but a longer one farther back
                // may still be usable, so the search continues.
                if (length == 2 && distance > kNearWindow)
                    continue;
                // Strict > keeps the nearest among equally long matches; reaching limit ends the
                // search because nothing can be longer.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    if (length == limit)
                        break;
                }
            }
        }
        if (bestLength >= 2) {
            w.Bits(1, 1);
            PutLength(w, t, bestLength);
            // Example: distance 300, length 5. d = 299 is written as table index 299 >> 6 = 4
            // followed by the 6 low bits 299 & 63 = 43.
            const uint32_t d = static_cast<uint32_t>(bestDistance - 1);
            const int lowBits = bestLength == 2 ? 2 : kDictionaryBits;
            const uint32_t high = d >> lowBits;
            w.Code(t.distanceCodes[high], t.distanceLengths[high]);
            w.Bits(d & ((1u << lowBits) - 1), lowBits);
            // Every covered position joins the chains, so later matches can point into the copied
            // run.
            for (size_t i = 0; i < bestLength; ++i)
                insert(pos + i);
            pos += bestLength;
        } else {
            w.Bits(0, 1);
            w.Code(t.literalCodes[data[pos]], t.literalLengths[data[pos]]);
            insert(pos);
            ++pos;
        }
    }
    // The end: length 519.
    w.Bits(1, 1);
    w.Code(t.lengthCodes[15], t.lengthLengths[15]);
    w.Bits(255, 8);
    w.Flush();
    return out;
}

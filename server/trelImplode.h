#pragma once
// The compressed form of the usage report: the classic "implode" format in
// its ASCII mode (literals Huffman-coded) with the 4096-byte dictionary.
//
// Two header bytes (1: coded literals; 6: 4096-byte dictionary), then a bit
// stream filled from the low bit of each byte up. Each item is a flag bit:
// 0 and a coded literal, or 1, a coded length with its extra bits and a
// coded distance with its low bits (2 for length 2, else 6). Every code is
// stored with its bits inverted, highest first. The length 519 ends the
// stream; the last byte is padded with zero bits.
//
// The compressor is greedy: at each position the longest match in the last
// 4096 bytes (up to 518 bytes; length 2 only within 256 bytes), the nearest
// one among equally long ones; a literal when none is at least 2 long.
#include <cstdint>
#include <string>
#include <string_view>

std::string trel_Implode(std::string_view input);

// The code tables of the format, shared with the decoder of the tests.
struct trelImplodeTables {
    // Code lengths of the 256 literals, the 16 length symbols and the 64
    // distance symbols.
    uint8_t literalLengths[256];
    uint8_t lengthLengths[16];
    uint8_t distanceLengths[64];
    // Canonical codes (before inversion) of each symbol.
    uint16_t literalCodes[256];
    uint16_t lengthCodes[16];
    uint16_t distanceCodes[64];
};
const trelImplodeTables& trel_GetImplodeTables();

inline constexpr uint16_t kImplodeLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kImplodeLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

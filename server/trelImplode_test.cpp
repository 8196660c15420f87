/*
 * Checks trel_Implode against fixed outputs and checks that its output round-trips through the
 * test decoder. The tests also check that the decoder refuses damaged streams.
 */
#include "server/trelImplode.h"

#include "testsupport/trelExplode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

TEST(trelImplode, GoldenBytes)
{
    struct Case {
        const char* input;
        std::string bytes;
    };
    // Exact byte strings pin the bit order, code inversion and end marker; each is also decoded
    // back to its input.
    const Case cases[] = {
        {"", Bytes({0x01, 0x06, 0x01, 0xFF})},
        {"a", Bytes({0x01, 0x06, 0x4E, 0xC0, 0x3F})},
        {"AIAIAIAIAIAIA", Bytes({0x01, 0x06, 0x62, 0x41, 0xF2, 0x20, 0xE0, 0x1F})},
        {"abcabcabcabc", Bytes({0x01, 0x06, 0x0E, 0x93, 0x91, 0x2E, 0x04, 0xFC, 0x03})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trel_Implode(c.input), c.bytes) << c.input;
        EXPECT_EQ(trel_TestExplode(c.bytes), std::string(c.input)) << c.input;
    }
}

TEST(trelImplode, RoundTripsAcrossWindowAndLengthLimits)
{
    // A fixed seed makes the 100 KiB of printable bytes (32 to 126) the same on every run.
    std::mt19937 rng(12345);
    std::string random;
    for (int i = 0; i < 100 * 1024; ++i)
        random.push_back(static_cast<char>(32 + rng() % 95));
    std::string repeats(5000, 'x');
    // A match exactly 4096 back and one just beyond; a length-2 match just
    // inside and just outside 256.
    std::string far = random.substr(0, 300) + random.substr(0, 3796) + random.substr(0, 300);
    // The "QZ" pairs sit 256 and then 257 bytes apart, one just within and one just beyond the
    // length-2 distance limit.
    std::string near = "QZ" + random.substr(1000, 254) + "QZ" + random.substr(2000, 255) + "QZ";
    // The last input, 519 random bytes followed by 1040 'x', needs the long run split at the
    // 518-byte match limit.
    for (const std::string& input : {random, repeats, far, near, random.substr(0, 519) + repeats.substr(0, 1040)}) {
        const std::string packed = trel_Implode(input);
        const auto unpacked = trel_TestExplode(packed);
        ASSERT_TRUE(unpacked.has_value());
        EXPECT_EQ(*unpacked, input);
    }
    // 5000 identical bytes should shrink to a few long matches.
    EXPECT_LT(trel_Implode(repeats).size(), 100u);
}

TEST(trelExplode, DamagedStreamsAreRefused)
{
    // Refused in turn: no data, a wrong first header byte, and a stream that stops before the end
    // marker.
    EXPECT_FALSE(trel_TestExplode("").has_value());
    EXPECT_FALSE(trel_TestExplode(Bytes({0x02, 0x06, 0x01, 0xFF})).has_value());
    EXPECT_FALSE(trel_TestExplode(Bytes({0x01, 0x06, 0x4E, 0xC0})).has_value()) << "cut off";
}

} // namespace

/*
 * Tests trelArchive against exact byte layouts given as hex, against truncated and oversized
 * input, and against every rejection in ReadWString. A final test writes and reads through a
 * single Pipe object that acts as both sink and source. Each write test binds only a sink, and
 * each read test binds only a source.
 */
#include "foundation/trelArchive.h"

#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One buffer written at the end and read from the front, like a connection
// talking to itself.
class Pipe : public trelByteSink, public trelByteSource {
public:
    bool Write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    // Returns fewer bytes than asked when the buffer is nearly drained, and 0 once pos reaches the
    // end, which is how Get detects the end of the stream.
    size_t Read(void* data, size_t size) override
    {
        const size_t n = std::min(size, bytes.size() - pos);
        std::memcpy(data, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    std::string bytes;
    size_t pos = 0;
};

// Values are compared as hex text, so a failure prints readable bytes.
std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

TEST(ArchiveTest, WrittenValuesByteForByte)
{
    struct Case {
        void (*write)(trelArchive&);
        const char* hex;
    };
    // Each case writes into a fresh sink, so the expected hex is the whole output of that one
    // call.
    const Case cases[] = {
        {[](trelArchive& a) { a.WriteString(u"abc"); }, "03 00 00 00 61 62 63"},
        {[](trelArchive& a) { a.WriteWString(u"ab"); }, "04 00 00 00 61 00 62 00"},
        {[](trelArchive& a) { a.WriteInt(-2); }, "FE FF FF FF"},
        {[](trelArchive& a) { a.WriteLong(0x01020304); }, "04 03 02 01"},
        // Windows-1252: e-acute and the euro sign; '?' for what it cannot hold.
        {[](trelArchive& a) { a.WriteString(u"\u00e9\u20ac\u4e2d"); }, "03 00 00 00 E9 80 3F"},
        {[](trelArchive& a) { a.WriteString(u""); }, "00 00 00 00"},
        {[](trelArchive& a) { a.WriteWString(u"\u4e2d"); }, "02 00 00 00 2D 4E"},
    };
    for (const Case& c : cases) {
        trelMemoryByteSink sink;
        trelArchive archive;
        ASSERT_TRUE(archive.SetStreams(&sink, nullptr));
        c.write(archive);
        EXPECT_EQ(Hex(trel_HexToBytes(c.hex)), Hex(sink.Bytes()));
    }
}

TEST(ArchiveTest, ReadNumbersAndStrings)
{
    // The stream holds int -2, a 2-byte string E9 80, an empty string, and a string that announces
    // 5 bytes but supplies only 61 62.
    const std::string bytes = trel_HexToBytes("FE FF FF FF 02 00 00 00 E9 80 00 00 00 00 05 00 00 00 61 62");
    trelMemoryByteSource source(bytes);
    trelArchive archive;
    ASSERT_TRUE(archive.SetStreams(nullptr, &source));
    int32_t value = 0;
    EXPECT_EQ(4, archive.ReadInt(&value));
    EXPECT_EQ(-2, value);
    trelString text = u"old";
    EXPECT_TRUE(archive.ReadString(text));
    EXPECT_EQ(u"\u00e9\u20ac", text);
    // An empty string reads as false with the empty text.
    EXPECT_FALSE(archive.ReadString(text));
    EXPECT_EQ(u"", text);
    // Five bytes announced, two there: false, text unchanged.
    text = u"kept";
    EXPECT_FALSE(archive.ReadString(text));
    EXPECT_EQ(u"kept", text);
    // Nothing left: a number reads short.
    EXPECT_EQ(0, archive.ReadLong(&value));
    EXPECT_EQ(-2, value);

    const std::string three = trel_HexToBytes("01 02 03");
    trelMemoryByteSource shortSource(three);
    archive.SetStreams(nullptr, &shortSource);
    // Three bytes make a short count of 3, not a value.
    EXPECT_EQ(3, archive.ReadInt(&value));
    EXPECT_EQ(-2, value);
}

TEST(ArchiveTest, HugeLengthAllocatesNothingAhead)
{
    // A length of 0x7FFFFFFF with three payload bytes must fail without first reserving room for
    // the whole length.
    const std::string bytes = trel_HexToBytes("FF FF FF 7F 61 62 63");
    trelMemoryByteSource source(bytes);
    trelArchive archive;
    archive.SetStreams(nullptr, &source);
    trelString text;
    EXPECT_FALSE(archive.ReadString(text));
}

TEST(ArchiveTest, ReadWStringChecksLengthAndBuffer)
{
    struct Case {
        const char* hex;
        size_t bufferChars;
        bool ok;
        const char16_t* result; // the buffer afterwards
    };
    // Every buffer starts as "xyzw"; the failing cases check that it is left exactly as it was.
    // The "01 00" case fails at the length itself, since ReadInt returns 2.
    const Case cases[] = {
        {"04 00 00 00 61 00 62 00", 3, true, u"ab"},
        {"04 00 00 00 61 00 62 00", 2, false, u"xyzw"}, // no room for the NUL
        {"00 00 00 00", 8, false, u"xyzw"},             // empty
        {"FF FF FF FF 61 00", 8, false, u"xyzw"},       // negative
        {"03 00 00 00 61 00 62", 8, false, u"xyzw"},    // odd
        {"06 00 00 00 61 00 62 00", 8, false, u"xyzw"}, // cut short
        {"01 00", 8, false, u"xyzw"},                   // no length
    };
    for (const Case& c : cases) {
        const std::string bytes = trel_HexToBytes(c.hex);
        trelMemoryByteSource source(bytes);
        trelArchive archive;
        archive.SetStreams(nullptr, &source);
        char16_t buffer[8] = u"xyzw";
        EXPECT_EQ(c.ok, archive.ReadWString(buffer, c.bufferChars)) << c.hex;
        EXPECT_EQ(trelString(c.result), trelString(buffer)) << c.hex;
    }
}

TEST(ArchiveTest, RoundTripThroughOneStream)
{
    Pipe pipe;
    trelArchive archive;
    // The nullptr overload takes the call, so it returns false and binds nothing.
    EXPECT_FALSE(archive.SetFile(nullptr));
    ASSERT_TRUE(archive.SetFile(&pipe));
    // The pipe appends every write, and the reads below consume those bytes from the front in the
    // same order.
    EXPECT_TRUE(archive.WriteInt(30000));
    EXPECT_TRUE(archive.WriteString(u"bracket.txt"));
    EXPECT_TRUE(archive.WriteWString(u"Pr\u00fcfteil \u4e2d"));
    int32_t value = 0;
    trelString name;
    char16_t wide[32];
    EXPECT_EQ(4, archive.ReadInt(&value));
    EXPECT_TRUE(archive.ReadString(name));
    EXPECT_TRUE(archive.ReadWString(wide, 32));
    EXPECT_EQ(30000, value);
    EXPECT_EQ(u"bracket.txt", name);
    EXPECT_EQ(u"Pr\u00fcfteil \u4e2d", trelString(wide));

    // With no streams bound, a write returns false and a read returns a count of 0.
    trelArchive unbound;
    EXPECT_FALSE(unbound.WriteInt(1));
    EXPECT_EQ(0, unbound.ReadInt(&value));
}

} // namespace

/*
 * Tests for the property-set stream: a hand-built one-section stream must parse, show its code
 * page, names and values, and serialize back to the same bytes. After a change it must reparse
 * with an unknown-typed value's bytes intact. Corrupted counts, offsets, sizes and a truncated
 * header must be refused. Text must convert between code pages and UTF-16. Each test parses its
 * own copy of kStream.
 */
#include "platform/trelPropertySet.h"

#include "platform/trelCodePage.h"

#include <gtest/gtest.h>

namespace {

// Turns pairs of hex digits into bytes, skipping spaces; a lone digit at the very end is dropped,
// since a pair needs i + 1 < size.
std::string Hex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// One section (user-defined format id) at offset 48: code page 1200, a
// UTF-16 dictionary naming id 2 "Ab", id 2 = I4 7, id 9 (unknown type 0x41,
// kept as it is).
const std::string kStream =
    Hex("FE FF 01 00 0A 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
        "05 D5 CD D5 9C 2E 1B 10 93 97 08 00 2B 2C F9 AE 30 00 00 00"
        "54 00 00 00 04 00 00 00"
        "00 00 00 00 28 00 00 00 01 00 00 00 3C 00 00 00 02 00 00 00 44 00 00 00 09 00 00 00 4C 00 00 00"
        "01 00 00 00 02 00 00 00 03 00 00 00 41 00 62 00 00 00 00 00" // dictionary (20 bytes)
        "02 00 00 00 B0 04 00 00"                                     // code page 1200
        "03 00 00 00 07 00 00 00"                                     // I4 7
        "41 00 00 00 DE AD BE EF");                                   // unknown type

TEST(trelPropertySet, ReadsAndWritesBackUnchangedBytes)
{
    trelPropertySetStream stream;
    ASSERT_TRUE(stream.Parse(kStream));
    trelPropertySection* set = stream.FindSection(kFmtIdUserDefinedProperties);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->CodePage(), 1200u);
    uint32_t id = 0;
    // The dictionary spells the name "Ab", so this expects lookup by name to ignore case.
    ASSERT_TRUE(set->FindName(u"AB", id));
    EXPECT_EQ(id, 2u);
    int64_t n = 0;
    EXPECT_TRUE(trelPropertySection::ToInteger(*set->Find(2), n));
    EXPECT_EQ(n, 7);
    // With nothing changed, serializing reproduces the input byte for byte, the unknown type 0x41
    // included.
    EXPECT_EQ(stream.Serialize(), kStream);
    // With ids 2 and 9 taken, the expected new id is 3, not one above the highest id.
    EXPECT_EQ(set->NewId(), 3u);

    // A change rewrites the section but keeps the unknown value's bytes.
    set->Set(set->NewId(), trelPropertySection::MakeLpwstr(u"z"));
    set->SetName(3, u"Z");
    trelPropertySetStream again;
    ASSERT_TRUE(again.Parse(stream.Serialize()));
    trelPropertySection* s = again.FindSection(kFmtIdUserDefinedProperties);
    ASSERT_TRUE(s);
    // The value of type 0x41 could not be decoded, yet its four data bytes must survive the
    // rewrite.
    EXPECT_EQ(s->Find(9)->data, Hex("DE AD BE EF"));
    ASSERT_TRUE(s->FindName(u"z", id));
    trelString text;
    EXPECT_TRUE(trelPropertySection::ToText(*s->Find(id), 1200, text));
    EXPECT_EQ(text, u"z");
    // Only "Ab" and the added "Z" are named; id 9 never had a name.
    EXPECT_EQ(s->Names().size(), 2u);
}

TEST(trelPropertySet, HostileCountsAndOffsetsAreRefused)
{
    // Offsets into kStream: the section starts at 48, the dictionary at 48 + 0x28 = 88, and its
    // first name's length at 96. The property offset 0xFC points past the section's 0x54-byte
    // size.
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
    } cases[] = {
        {"section count", 24, Hex("FF FF FF 0F")},     {"section offset", 44, Hex("F0 FF 00 00")},
        {"section size", 48, Hex("00 00 01 00")},      {"property count", 52, Hex("FF FF FF 1F")},
        {"property offset", 60, Hex("FC 00 00 00")},   {"dictionary count", 88, Hex("FF FF FF 0F")},
        {"dictionary length", 96, Hex("FF FF 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = kStream;
        // Each patch overwrites the same number of bytes, so only the chosen field changes and the
        // length stays the same.
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        trelPropertySetStream stream;
        EXPECT_FALSE(stream.Parse(bytes));
    }
    trelPropertySetStream stream;
    // 27 bytes end inside the four-byte section count at 24 to 27.
    EXPECT_FALSE(stream.Parse(kStream.substr(0, 27)));
    // A text whose count runs past its value reads as nothing.
    trelPropertyValue v;
    v.type = kVtLpstr;
    // The count says 255 bytes, but only 4 follow it.
    v.data = Hex("FF 00 00 00 41 00 00 00");
    trelString text;
    EXPECT_FALSE(trelPropertySection::ToText(v, 1252, text));
}

TEST(trelPropertySet, CodePages)
{
    trelString text;
    EXPECT_TRUE(trel_CodePageToUtf16(1252, "\xE9\x80", text));
    EXPECT_EQ(text, u"\u00E9\u20AC");
    EXPECT_TRUE(trel_CodePageToUtf16(65001, "\xC3\xA9\xE2\x82\xAC", text));
    EXPECT_EQ(text, u"\u00E9\u20AC");
    std::string bytes;
    EXPECT_TRUE(trel_Utf16ToCodePage(1251, u"\u0416", bytes)); // through the converter
    EXPECT_EQ(bytes, "\xC6");
    EXPECT_FALSE(trel_Utf16ToCodePage(1252, u"\u4E2D", bytes));
    // 4242 is not a known code page, so building a narrow string for it must fail too.
    EXPECT_FALSE(trel_CodePageKnown(4242));
    trelPropertyValue v;
    EXPECT_FALSE(trelPropertySection::MakeLpstr(u"x", 4242, v));
}

} // namespace

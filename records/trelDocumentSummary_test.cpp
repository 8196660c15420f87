/*
 * Checks trelDocumentSummary's two byte forms: Write to an XMLStore, the message form, and
 * Serialize to a trelMfcArchive, the archive form. The helpers render each form as hex. The tests
 * pin exact layouts, which put the same fields in different orders. They then round-trip every
 * field through both forms and look the class up by its name.
 */
#include "records/trelDocumentSummary.h"

#include "platform/trelTextConvert.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// Joins `times` copies of hex, each followed by a space, so the result can be concatenated
// directly with more hex text.
std::string Repeat(const std::string& hex, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex + " ";
    return out;
}

// Parses hand-written hex to bytes and prints it back, so only the bytes decide equality and the
// spacing does not.
std::string Hex(const std::string& hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

std::string MessageHex(trelDocumentSummary& summary)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(summary.Write(out));
    return trel_BytesToHex(out.GetContent());
}

std::string ArchiveBytes(trelDocumentSummary& summary)
{
    trelMemoryByteSink sink;
    trelMfcArchive archive(sink);
    summary.Serialize(archive);
    return sink.Take();
}

// Only the status texts and the numbers set, so that the two orders show.
trelDocumentSummary StatusAndNumbers()
{
    trelDocumentSummary summary;
    summary.m_strStatusPropertyName = u"s";
    summary.m_strStatusPropertyValue = u"v";
    summary.m_nSavedTime = 5;
    summary.m_nCreatedTime = 6;
    summary.m_nAccess = 4;
    summary.m_nItemType = 7;
    summary.m_nIsLatestRevObsolete = 1;
    return summary;
}

} // namespace

TEST(trelDocumentSummary, MessageFormBytes)
{
    trelDocumentSummary empty;
    // An empty summary writes 15 empty strings (flag 1, byte count 0) and then five zero ints.
    EXPECT_EQ(MessageHex(empty), Hex(Repeat("01 00 00 00 00 00 00 00", 15) + Repeat("00 00 00 00", 5)));

    // The 13 strings, the status name and value, then saved, created,
    // access, item type, obsolete.
    trelDocumentSummary summary = StatusAndNumbers();
    EXPECT_EQ(MessageHex(summary), Hex(Repeat("01 00 00 00 00 00 00 00", 13) +
                                       "01 00 00 00 02 00 00 00 73 00 01 00 00 00 02 00 00 00 76 00 "
                                       "05 00 00 00 06 00 00 00 04 00 00 00 07 00 00 00 01 00 00 00"));
}

TEST(trelDocumentSummary, ArchiveFormBytes)
{
    trelDocumentSummary empty;
    // In the archive form an empty string is FF FE FF followed by a one-byte character count of 0.
    // Here the two status strings come after the five ints, not before them.
    EXPECT_EQ(trel_BytesToHex(ArchiveBytes(empty)),
              Hex(Repeat("FF FE FF 00", 13) + Repeat("00 00 00 00", 5) + Repeat("FF FE FF 00", 2)));

    // The 13 strings, then access, saved, created, item type, obsolete, then
    // the status name and value.
    trelDocumentSummary summary = StatusAndNumbers();
    summary.m_strNumber = u"ab";
    // "ab" gives count 02 and four bytes of UTF-16. The ints run 4, 5, 6, 7, 1, where the message
    // form wrote 5, 6, 4, 7, 1.
    EXPECT_EQ(trel_BytesToHex(ArchiveBytes(summary)), Hex("FF FE FF 02 61 00 62 00 " + Repeat("FF FE FF 00", 12) +
                                                          "04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 01 00 00 00 "
                                                          "FF FE FF 01 73 00 FF FE FF 01 76 00"));
}

TEST(trelDocumentSummary, BothFormsRestoreEveryField)
{
    trelDocumentSummary original;
    trel_FillFields(original, 7);

    trelDocumentSummary fromArchive;
    std::string bytes = ArchiveBytes(original);
    trelMemoryByteSource source(bytes);
    trelMfcArchive loading(source);
    fromArchive.Serialize(loading);
    // Nothing left in the source shows that loading consumed exactly the bytes that saving wrote.
    EXPECT_EQ(source.Remaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(original, fromArchive)) << trel_Utf16ToUtf8(trel_DumpFields(fromArchive));

    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(original.Write(out));
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    trelDocumentSummary fromMessage;
    ASSERT_TRUE(fromMessage.Read(in));
    EXPECT_TRUE(trel_FieldsEqual(original, fromMessage)) << trel_Utf16ToUtf8(trel_DumpFields(fromMessage));

    fromMessage.Clear();
    // Clear must leave every field as a default-constructed summary holds it.
    EXPECT_TRUE(trel_FieldsEqual(fromMessage, *std::make_unique<trelDocumentSummary>()));
}

TEST(trelDocumentSummary, CreatedByClassName)
{
    const trelMfcClass* cls = trelMfcClassRegistry::Find("trelDocumentSummary");
    ASSERT_NE(cls, nullptr);
    // The registry must hand back schema 1 and a factory whose object is a trelDocumentSummary.
    EXPECT_EQ(cls->schema, 1);
    std::unique_ptr<trelMfcObject> made(cls->create());
    EXPECT_NE(dynamic_cast<trelDocumentSummary*>(made.get()), nullptr);
}

/*
 * Tests the archive form of a revision record: an empty record with and without the class tag that
 * WriteObject adds, a record with filled property and configuration tables read back by class, and
 * the headings of its diagnostic dump. The expected bytes are assembled from the hex pieces below,
 * so a change to one table's layout shows in every test.
 */
#include "records/trelDocRevInfo.h"

#include "platform/trelByteStream.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// One empty table: the row marker 2, no rows (count 0000), 0 columns, 0 rows.
constexpr const char* kEmptyTable = "02 0000 00000000 00000000 ";
// The class tag of a record not seen before in the archive.
constexpr const char* kDocRevInfoClass = "FFFF 0100 0E00 74 72 65 6C 44 6F 63 52 65 76 49 6E 66 6F ";

// Joins times copies of the hex text; zero or fewer gives an empty string.
std::string Repeat(const char* hex, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += hex;
    return text;
}

// asObject selects the persistent-object form that carries the class tag; otherwise only the bare
// tables written by Serialize.
std::string Store(trelDocRevInfo& record, bool asObject)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    if (asObject)
        ar.WriteObject(&record);
    else
        record.Serialize(ar);
    return sink.Take();
}

TEST(trelDocRevInfo, EmptyRecordIsSixEmptyTables)
{
    trelDocRevInfo record;
    EXPECT_EQ(trel_BytesToHex(Store(record, false)), trel_BytesToHex(trel_HexToBytes(Repeat(kEmptyTable, 6))));
    EXPECT_EQ(trel_BytesToHex(Store(record, true)),
              trel_BytesToHex(trel_HexToBytes(std::string(kDocRevInfoClass) + Repeat(kEmptyTable, 6))));

    const std::string bytes = trel_HexToBytes(std::string(kDocRevInfoClass) + Repeat(kEmptyTable, 6));
    trelMemoryByteSource source(bytes);
    trelMfcArchive in(source);
    std::unique_ptr<trelDocRevInfo> loaded = in.ReadObjectOf<trelDocRevInfo>();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetPropertyData().GetRowCount(), 0);
    EXPECT_EQ(loaded->GetConfigData().GetColCount(), 0);
    // Nothing may remain unread, showing that loading takes exactly the class tag and six tables.
    EXPECT_EQ(source.Remaining(), 0u);
}

// The rows of the first table are the archive's first string arrays: the
// class "CStringArray" is named once (index 3, after the record's class and
// the record itself) and referred to as 8003 afterwards.
TEST(trelDocRevInfo, TablesTravelInMemberOrder)
{
    // Assembled from the class tag, the property table, four empty tables for the references,
    // external references and both where-used lists, then the configuration table, the member
    // order Serialize follows.
    const std::string expected =
        trel_HexToBytes(std::string(kDocRevInfoClass) +
                        "02 0200 "
                        "FFFF 0000 0C00 43 53 74 72 69 6E 67 41 72 72 61 79 "
                        "0200 FFFEFF 01 6100 FFFEFF 01 3100 "
                        "0380 "
                        "0200 FFFEFF 01 6200 FFFEFF 01 3200 "
                        "02000000 02000000 " +
                        Repeat(kEmptyTable, 4) + "02 0100 0380 0100 FFFEFF 01 6300 01000000 01000000 ");

    trelDocRevInfo record;
    record.GetPropertyData().AddProperty(u"a", u"1");
    record.GetPropertyData().AddProperty(u"b", u"2");
    ASSERT_TRUE(record.GetConfigData().AddRow(1));
    record.GetConfigData().SetCell(0, 0, u"c");
    EXPECT_EQ(trel_BytesToHex(Store(record, true)), trel_BytesToHex(expected));

    trelMemoryByteSource source(expected);
    trelMfcArchive in(source);
    std::unique_ptr<trelDocRevInfo> loaded = in.ReadObjectOf<trelDocRevInfo>();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->GetPropertyData().SetIndex(0));
    // The test expects property lookup by name to ignore case, so "B" finds the row stored as "b".
    EXPECT_EQ(loaded->GetPropertyData().GetProperty(u"B"), u"2");
    EXPECT_EQ(loaded->GetReferencesData().GetRowCount(), 0);
    EXPECT_EQ(loaded->GetConfigData().GetCellString(0, 0), u"c");
}

TEST(trelDocRevInfo, DumpNamesTheRecordsParts)
{
    trelDocRevInfo record;
    trelString text;
    record.Dump(text);
    // rfind at position 0 checks that the text starts with these headings, not merely that it
    // contains them.
    EXPECT_EQ(text.rfind(u"Dump Output for trelDocRevInfo Object.\nContents of propertyData: \n", 0), 0u);
    EXPECT_NE(text.find(u"Contents of referencesData: \n"), trelString::npos);
    EXPECT_NE(text.find(u"Contents of whereUsedData: \n"), trelString::npos);
    EXPECT_NE(text.find(u"End Diagnostics of trelDocRevInfo\n" + trelString(33, u'-')), trelString::npos);
}

} // namespace

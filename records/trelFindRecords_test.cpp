// The find, find-report and advanced-find records on the wire.
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "platform/trelSocket.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Renders the bytes that the record writes as spaced hex.
std::string WrittenHex(XMLObj& record)
{
    return trel_BytesToHex(Written(record));
}

// Parses hand-written hex and prints it again, so spacing in the expected text cannot cause a
// mismatch.
std::string Hex(std::string_view hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// The empty string as the store writes it: flag 1, byte count 0.
constexpr const char* kEmpty = "01 00 00 00 00 00 00 00 ";

} // namespace

TEST(trelFindRecords, DefaultFindRequest)
{
    trelRequestFindNext request;
    // Each int is four bytes, least significant first. Each string is a flag int, a byte count and
    // its UTF-16 code units.
    std::string expected = std::string("44 00 00 00 ") // "Request" 68
                           + kEmpty                    // search
                           + kEmpty                    // start
                           + "00 00 00 00 "            // restriction: any
                           + kEmpty                    // custom_property
                           + "01 00 00 00 "            // ignore_case
                           + "00 00 00 00 "            // exact_match
                           + "01 00 00 00 "            // direction: forward
                           + "00 00 00 00 "            // offset
                           + "00 00 00 00 "            // display_info
                           + kEmpty;                   // username
    EXPECT_EQ(WrittenHex(request), Hex(expected));

    trelRequestGenerateFindReport report;
    // Eleven characters are the first four bytes in hex (8 digits and 3 spaces). The report
    // request starts with 69 where the find request has 68.
    EXPECT_EQ(WrittenHex(report).substr(0, 11), "45 00 00 00");

    // Read back: any non-zero int is true.
    std::string bytes = trel_HexToBytes(std::string("44 00 00 00 ") + "01 00 00 00 02 00 00 00 78 00 " + kEmpty +
                                        "05 00 00 00 " + kEmpty + "00 00 00 00 07 00 00 00 00 00 00 00 " +
                                        "03 00 00 00 10 00 00 00 " + "01 00 00 00 02 00 00 00 75 00");
    ReaderOf in(bytes);
    trelRequestFindNext read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.m_strSearch, u"x");
    EXPECT_EQ(read.m_nRestriction, 5);
    // The message holds ignore_case 0, exact_match 7 and direction 0, so the booleans read false,
    // true and false.
    EXPECT_FALSE(read.m_bIgnoreCase);
    EXPECT_TRUE(read.m_bExactMatch);
    EXPECT_FALSE(read.m_bDirection);
    EXPECT_EQ(read.m_nOffset, 3);
    EXPECT_EQ(read.m_nDisplayInfo, 0x10);
    EXPECT_EQ(read.m_strUserName, u"u");
}

TEST(trelFindRecords, RestrictionKeywords)
{
    // Each keyword is paired with the restriction code it should set and with the custom property
    // left afterwards. Every request starts with the custom property "old".
    struct Case {
        const char16_t* keyword;
        int32_t code;
        const char16_t* property;
    } cases[] = {
        {u"ANY", 0, u"old"},
        {u"name", 1, u"old"},
        {u"Number", 2, u"old"},
        {u"description", 3, u"old"},
        {u"revision", 4, u"old"},
        {u"owner", 5, u"old"},
        {u"DispInfo", 6, u"old"},
        {u"status", 7, u"old"},
        {u"configuration", 8, u"old"},
        {u"Cost", 9, u"Cost"},
        {u"", 9, u""},
    };
    // Mixed case (ANY, Number, DispInfo) still maps to codes 0 to 8 and leaves the custom property
    // alone. An unknown word gives 9 and becomes the custom property. The empty keyword gives 9
    // with an empty property.
    for (const Case& c : cases) {
        trelRequestFindNext request;
        request.m_strCustomProperty = u"old";
        request.SetRestrictionKeyword(c.keyword);
        EXPECT_EQ(request.m_nRestriction, c.code) << trel_Utf16ToUtf8(c.keyword);
        EXPECT_EQ(request.m_strCustomProperty, c.property) << trel_Utf16ToUtf8(c.keyword);
    }
}

TEST(trelFindRecords, FindNextResponseOfTwoNames)
{
    trelResponseFindNext response;
    response.SetResult(u"A/b/");
    response.GetChildren() = {u"A", u"b"};
    response.GetPositions() = {u"0", u"1"};
    // The record opens with error code 0 and an empty error text. Then come the result "A/b/" as 8
    // bytes, the position (-1 when unset) and two string lists, each a count followed by its
    // strings.
    EXPECT_EQ(WrittenHex(response), Hex("00 00 00 00 01 00 00 00 00 00 00 00 "             // error 0, ""
                                        "01 00 00 00 08 00 00 00 41 00 2F 00 62 00 2F 00 " // "A/b/"
                                        "FF FF FF FF "                                     // position -1
                                        "02 00 00 00 01 00 00 00 02 00 00 00 41 00 "       // children
                                        "01 00 00 00 02 00 00 00 62 00 "
                                        "02 00 00 00 01 00 00 00 02 00 00 00 30 00 " // positions
                                        "01 00 00 00 02 00 00 00 31 00"));
    trelResponseFindNext empty;
    // With nothing set, the result is the empty string and both lists are a zero count.
    EXPECT_EQ(WrittenHex(empty), Hex("00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 "
                                     "FF FF FF FF 00 00 00 00 00 00 00 00"));
}

TEST(trelFindRecords, EmptyReportOnTheWireHasNoErrorRecord)
{
    trelResponseGenerateFindReport report;
    report.SetError(16, u"lock"); // stays on the server
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(report.Write(out));
    // Write only fills the store; Commit sends its content over the socket, here to the loopback
    // peer.
    out.SetSocket(server.Get());
    ASSERT_TRUE(out.Commit());
    std::string wire(12, '\0');
    // MSG_WAITALL makes recv wait for all 12 bytes, so a short send fails the assertion instead of
    // comparing partial data.
    ASSERT_EQ(::recv(client.Get(), wire.data(), wire.size(), MSG_WAITALL), 12);
    // The first four bytes hold 8, the length of the report bytes that follow: zero columns and
    // zero rows. Nothing of error 16 or "lock" appears.
    EXPECT_EQ(trel_BytesToHex(wire), Hex("08 00 00 00 00 00 00 00 00 00 00 00"));

    trelResponseGenerateAdvFindReport adv;
    // The advanced-find report writes the same 8 bytes: column count 0, then row count 0.
    EXPECT_EQ(WrittenHex(adv), Hex("00 00 00 00 00 00 00 00"));
}

TEST(trelFindRecords, ReportRowWithProperties)
{
    trelResponseGenerateAdvFindReport report;
    // Adds one custom-property column labelled Cost. A column entry is written with an empty
    // value.
    report.GetColumns()->AddEntry()->SetLabel(u"Cost");
    trelResponseGenerateFindReportEntry* row = report.AddEntry();
    row->m_strName = u"a";
    row->m_strNumber = u"1";
    row->m_strRevision = u"A";
    row->m_strOwner = u"u";
    row->m_strConfigs = u"c;";
    row->m_strProject = u"P";
    row->m_strParentPath = u"P/";
    row->m_nFileType = 3;
    row->m_nIsLibraryDoc = 2;
    // The row's own property list is written after its fixed fields, as a count followed by label
    // and value pairs.
    row->GetProperties().AddEntry()->Set(u"Cost", u"5");
    const std::string columns = std::string("01 00 00 00 ")                           // columns: Count 1
                                + "01 00 00 00 08 00 00 00 43 00 6F 00 73 00 74 00 "  // Label "Cost"
                                + kEmpty;                                             // Value ""
    const std::string rowBytes = std::string("01 00 00 00 02 00 00 00 61 00 ")        // Name "a"
                                 + "01 00 00 00 02 00 00 00 31 00 "                   // Number "1"
                                 + kEmpty                                             // Description
                                 + "01 00 00 00 02 00 00 00 41 00 "                   // Revision "A"
                                 + kEmpty                                             // Status
                                 + "01 00 00 00 02 00 00 00 75 00 "                   // Owner "u"
                                 + "01 00 00 00 04 00 00 00 63 00 3B 00 "             // Configs "c;"
                                 + "01 00 00 00 02 00 00 00 50 00 "                   // Project "P"
                                 + "01 00 00 00 04 00 00 00 50 00 2F 00 "             // ParentPath "P/"
                                 + "03 00 00 00 02 00 00 00 00 00 00 00 "             // FileType, library, Rank
                                 + "01 00 00 00 "                                     // properties: Count 1
                                 + "01 00 00 00 08 00 00 00 43 00 6F 00 73 00 74 00 " // "Cost"
                                 + "01 00 00 00 02 00 00 00 35 00 ";                  // "5"
    const std::string expected = columns + "01 00 00 00 " + rowBytes;                 // "Count" 1 row
    EXPECT_EQ(WrittenHex(report), Hex(expected));

    // Reading replaces the rows held and keeps every field.
    trelResponseGenerateFindReport read;
    // A stale row placed before Read shows that reading replaces the rows rather than appending to
    // them.
    read.AddEntry()->m_strName = u"stale";
    ReaderOf in(trel_HexToBytes(expected));
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(read.GetCount(), 1u);
    EXPECT_EQ(read.GetColumns()->GetCount(), 1);
    trelResponseGenerateFindReportEntry* back = read.GetEntry(0);
    EXPECT_EQ(back->m_strParentPath, u"P/");
    EXPECT_EQ(back->m_nIsLibraryDoc, 2);
    // Looking up "cost" finds the entry written as "Cost", so property names match without regard
    // to case.
    EXPECT_EQ(back->GetProperties().GetValue(u"cost"), u"5");

    // A copy keeps everything but the parent path.
    trelResponseGenerateFindReportEntry copy;
    copy.CopyFrom(*row);
    EXPECT_EQ(copy.m_strName, u"a");
    EXPECT_EQ(copy.m_strConfigs, u"c;");
    EXPECT_EQ(copy.m_nFileType, 3);
    EXPECT_EQ(copy.m_strParentPath, u"");
    EXPECT_EQ(copy.GetProperties().GetValue(u"Cost"), u"5");

    // Rows copied from one another write the same properties; each row's list
    // is its own once changed, whichever row changes it.
    trelResponseGenerateAdvFindReport twice;
    twice.GetColumns()->AddEntry()->SetLabel(u"Cost");
    for (int i = 0; i < 3; ++i) {
        trelResponseGenerateFindReportEntry* again = twice.AddEntry();
        // Row 0 copies row; rows 1 and 2 copy row 0, so all three start with the same properties.
        again->CopyFrom(i == 0 ? *row : *twice.GetEntry(0));
        // CopyFrom drops the parent path, so each copy gets it back in order to write the same
        // bytes as row.
        again->m_strParentPath = u"P/";
    }
    EXPECT_EQ(WrittenHex(twice), Hex(columns + "03 00 00 00 " + rowBytes + rowBytes + rowBytes));
    // Row 1 is changed first, then row 0, which it was copied from. The checks below show that
    // neither change reaches row 2 or the original row.
    twice.GetEntry(1)->GetProperties().SetValue(u"Cost", u"6");
    twice.GetEntry(0)->GetProperties().SetValue(u"Cost", u"7");
    EXPECT_EQ(twice.GetEntry(2)->GetProperties().GetValue(u"Cost"), u"5");
    EXPECT_EQ(twice.GetEntry(1)->GetProperties().GetValue(u"Cost"), u"6");
    EXPECT_EQ(row->GetProperties().GetValue(u"Cost"), u"5");
}

// A report's rows, once it is freed, serve the thread's next report: each
// comes back as a new row is, whatever it held.
TEST(trelFindRecords, RowsOfAFreedReportComeBackEmpty)
{
    // Addresses of the old report's rows, later compared only for equality.
    std::vector<const void*> used;
    {
        trelResponseGenerateAdvFindReport old;
        for (int i = 0; i < 3; ++i) {
            trelResponseGenerateFindReportEntry* row = old.AddEntry();
            used.push_back(row);
            for (trelString* text :
                 {&row->m_strName, &row->m_strNumber, &row->m_strDescription, &row->m_strRevision, &row->m_strStatus,
                  &row->m_strOwner, &row->m_strConfigs, &row->m_strProject, &row->m_strParentPath})
                *text = trelString(i == 2 ? 300 : 20, u'x'); // the last row's texts longer than what is kept
            row->m_nFileType = 3;
            row->m_nIsLibraryDoc = 1;
            row->m_nRank = 7;
            // A property entry too, so any reused row must come back with an empty property list.
            row->GetProperties().AddEntry()->Set(u"Cost", u"5");
        }
    }
    // The old report was destroyed at the closing brace, which left its emptied rows to this
    // thread's next AddEntry calls.
    trelResponseGenerateAdvFindReport next;
    bool reused = false;
    for (int i = 0; i < 3; ++i)
        reused |= std::find(used.begin(), used.end(), next.AddEntry()) != used.end();
    EXPECT_TRUE(reused);
    std::string emptyRow;
    for (int i = 0; i < 9; ++i) // Name .. ParentPath
        emptyRow += kEmpty;
    emptyRow += "00 00 00 00 00 00 00 00 00 00 00 00 "; // FileType, IsLibraryDoc, Rank
    emptyRow += "00 00 00 00 ";                         // properties: Count 0
    // After column count 0 and row count 3, each row must write like a new one: nine empty
    // strings, three zero ints and a property count of 0. This holds even for the row whose texts
    // were 300 characters long.
    EXPECT_EQ(WrittenHex(next), Hex("00 00 00 00 03 00 00 00 " + emptyRow + emptyRow + emptyRow));
}

TEST(trelFindRecords, AdvancedFindRequestWithThreeCriteriaAndAHiddenProject)
{
    // Written as trelRequestGenerateAdvFindReport and read back below as trelRequestAdvFind, from
    // the same bytes.
    trelRequestGenerateAdvFindReport request;
    request.m_strChildrenOf = u"P";
    request.m_nMaxResults = 10;
    // AddCriterion takes the AND flag, property, condition code and value. False is written as 0,
    // shown as OR.
    request.AddCriterion(false, u"Number", 2, u"12");
    request.AddCriterion(false, u"Status", 0, u"R");
    request.AddCriterion(true, u"Owner", 0, u"u");
    request.m_arrHiddenProjects = {u"H"};
    const std::string expected =
        std::string("6B 00 00 00 ")                                                  // "Request" 107
        + "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // ignore_case .. duplicates
        + "01 00 00 00 "                                                             // direction
        + "01 00 00 00 02 00 00 00 50 00 "                                           // children_of "P"
        + "00 00 00 00 "                                                             // display_flags
        + kEmpty + kEmpty                                                            // display_prop, start_path
        + "00 00 00 00 "                                                             // stop
        + "0A 00 00 00 "                                                             // max_results 10
        + "03 00 00 00 "                                                             // criteria_count
        + "00 00 00 00 01 00 00 00 0C 00 00 00 4E 00 75 00 6D 00 62 00 65 00 72 00 " // OR "Number"
        + "02 00 00 00 01 00 00 00 04 00 00 00 31 00 32 00 "                         // contains "12"
        + "00 00 00 00 01 00 00 00 0C 00 00 00 53 00 74 00 61 00 74 00 75 00 73 00 " // OR "Status"
        + "00 00 00 00 01 00 00 00 02 00 00 00 52 00 "                               // equals "R"
        + "01 00 00 00 01 00 00 00 0A 00 00 00 4F 00 77 00 6E 00 65 00 72 00 "       // AND "Owner"
        + "00 00 00 00 01 00 00 00 02 00 00 00 75 00 "                               // equals "u"
        + "01 00 00 00 01 00 00 00 02 00 00 00 48 00";                               // proj_count 1, "H"
    EXPECT_EQ(WrittenHex(request), Hex(expected));

    // A record read twice holds only the second message.
    trelRequestAdvFind read;
    // Stale criteria and hidden projects set before reading, to show that Read replaces them.
    read.AddCriterion(true, u"stale", 0, u"");
    read.m_arrHiddenProjects = {u"stale"};
    // Reading the same message twice must not double the criteria or the projects.
    for (int pass = 0; pass < 2; ++pass) {
        ReaderOf in(trel_HexToBytes(expected));
        ASSERT_TRUE(read.Read(in));
    }
    ASSERT_EQ(read.GetCriteriaCount(), 3u);
    // The cursor walks the criteria in message order. After the third one, GetNextCriterion
    // returns null.
    read.ResetCriteriaCursor();
    EXPECT_EQ(read.GetNextCriterion()->m_strProperty, u"Number");
    EXPECT_EQ(read.GetNextCriterion()->m_strValue, u"R");
    trelSearchCriteria* third = read.GetNextCriterion();
    EXPECT_TRUE(third->m_bAndOr);
    EXPECT_EQ(read.GetNextCriterion(), nullptr);
    EXPECT_EQ(read.m_arrHiddenProjects, trelStringArray{u"H"});
    EXPECT_EQ(read.m_nMaxResults, 10);
    EXPECT_EQ(read.m_strUserName, u"");
}

TEST(trelFindRecords, CountsBeyondTheMessageReserveNothing)
{
    // criteria_count and proj_count of two billion in a short message.
    std::string head = std::string("6B 00 00 00 ") + "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " +
                       "00 00 00 00 01 00 00 00 " + kEmpty + "00 00 00 00 " + kEmpty + kEmpty +
                       "00 00 00 00 00 00 00 00 ";
    // The head holds every field up to max_results. The first tail gives criteria_count 0x7FFFFFFF
    // with four bytes left. The second gives no criteria and proj_count 0x7FFFFFFF with one int
    // left.
    for (const char* tail : {"FF FF FF 7F 00 00 00 00", "00 00 00 00 FF FF FF 7F 01 00 00 00"}) {
        ReaderOf in(trel_HexToBytes(head + tail));
        trelRequestAdvFind read;
        // Read must fail on the short message and leave the criteria list empty.
        EXPECT_FALSE(read.Read(in)) << tail;
        EXPECT_EQ(read.GetCriteriaCount(), 0u);
    }
    // The report's row count likewise.
    ReaderOf in(trel_HexToBytes("00 00 00 00 FF FF FF 7F 00 00 00 00"));
    trelResponseGenerateFindReport report;
    // After column count 0, a row count of 0x7FFFFFFF with only four bytes left likewise fails,
    // leaving no rows.
    EXPECT_FALSE(report.Read(in));
    EXPECT_EQ(report.GetCount(), 0u);
}

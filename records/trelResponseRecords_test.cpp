// The response records of the request port, the vault status and item-list
// answers; the common rules (round trip, wrong mode, hostile messages) run
// over every request and response record of the port through trelRecordSuite.h.
#include "foundation/trelErrorCodes.h"
#include "platform/trelTextConvert.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelItemInfoResponse.h"
#include "records/trelQVDRequestInfo.h"
#include "records/trelRequestGetPreviewBitmap.h"
#include "records/trelRequestGetWhereUsed.h"
#include "records/trelRequestReport.h"
#include "records/trelRequestSetForwardDocsCreatedTime.h"
#include "records/trelResponseCanVaultUseDirectory.h"
#include "records/trelResponseCheckInInfo.h"
#include "records/trelResponseGetGroupUsers.h"
#include "records/trelResponseGetDocumentSummary.h"
#include "records/trelResponseGetGlobalSettings.h"
#include "records/trelResponseGetGroups.h"
#include "records/trelResponseGetPreviewBitmap.h"
#include "records/trelResponseGetRevisionLevel.h"
#include "records/trelResponseGetTreeUpdateMode.h"
#include "records/trelResponseGetVaultStatus.h"
#include "records/trelResponseIsTopLevel.h"
#include "records/trelResponseReportInfo.h"
#include "records/trelResponseSetTreeUpdateMode.h"
#include "records/trelRevSchemeInfo.h"
#include "records/trelRevisionInfo.h"
#include "records/trelRecordSuite.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Renders raw bytes as hex, for comparing the output of Written.
std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}
// Normalizes a hex literal through bytes so that it compares equal to Hex of real bytes.
std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// Pairs a display name with a factory that makes a fresh default record of type T each time the
// suite asks for one.
template <typename T>
trelRecordKind Kind(const char* name)
{
    return {name, [] { return std::unique_ptr<trelRecord>(new T); }};
}

// The records whose every field is sent (the vault status answer sends only
// its status record and is checked by its golden bytes).
const std::vector<trelRecordKind>& AllRecords()
{
    // Built once, on the first call; the suite's parameters are read from this vector for the
    // whole run.
    static const std::vector<trelRecordKind> kinds = {
        Kind<trelRequestGetPreviewBitmap>("RequestGetPreviewBitmap"),
        Kind<trelRequestGetWhereUsed>("RequestGetWhereUsed"),
        Kind<trelRequestReport>("RequestReport"),
        Kind<trelRequestSetForwardDocsCreatedTime>("RequestSetForwardDocsCreatedTime"),
        Kind<trelQVDRequestInfo2>("QVDRequestInfo2"),
        Kind<trelResponseCheckInInfo>("ResponseCheckInInfo"),
        Kind<trelResponseGetGroups>("ResponseGetGroups"),
        Kind<trelResponseGetGroupUsers>("ResponseGetGroupUsers"),
        Kind<trelResponseIsTopLevel>("ResponseIsTopLevel"),
        Kind<trelResponseSetTreeUpdateMode>("ResponseSetTreeUpdateMode"),
        Kind<trelResponseGetTreeUpdateMode>("ResponseGetTreeUpdateMode"),
        Kind<trelResponseGetRevisionLevel>("ResponseGetRevisionLevel"),
        Kind<trelResponseCanVaultUseDirectory>("ResponseCanVaultUseDirectory"),
        Kind<trelResponseGetPreviewBitmap>("ResponseGetPreviewBitmap"),
        Kind<trelResponseReportInfo>("ResponseReportInfo"),
        Kind<trelVaultStatusInfo>("VaultStatusInfo"),
        Kind<trelItemInfoResponse>("ItemInfoResponse"),
        Kind<trelRevSchemeInfo>("RevSchemeInfo"),
        Kind<trelCustPropDefsInfo>("CustPropDefsInfo"),
        Kind<trelRevisionInfo>("RevisionInfo"),
        Kind<trelResponseGetGlobalSettings>("ResponseGetGlobalSettings"),
        Kind<trelResponseGetDocumentSummary>("ResponseGetDocumentSummary"),
    };
    return kinds;
}

} // namespace

// Runs every test of trelEveryRecord once per kind above, named by trel_RecordKindName, so each
// record gets the common checks.
INSTANTIATE_TEST_SUITE_P(PortRecords, trelEveryRecord, ::testing::ValuesIn(AllRecords()), trel_RecordKindName);

TEST(trelResponseRecords, GoldenBytes)
{
    trelResponseGetRevisionLevel level;
    level.SetError(22, u"x");
    level.SetRevLevel(2);
    level.SetWorkingCopy(1);
    // Error code 22 and message "x" take the first fourteen bytes; RevLevel 2 and WorkingCopy 1
    // follow as two ints in that order.
    EXPECT_EQ(Hex(Written(level)), Hex("16 00 00 00 01 00 00 00 02 00 00 00 78 00 02 00 00 00 01 00 00 00"));

    trelResponseGetGroupUsers users;
    users.SetUsers({u"u"});
    // After the empty error record come a count of 1, the string "u" in the form of a 1, a byte
    // count and UTF-16, then a final 4-byte zero.
    EXPECT_EQ(Hex(Written(users)), Hex("00 00 00 00 01 00 00 00 00 00 00 00"
                                       " 01 00 00 00 01 00 00 00 02 00 00 00 75 00"
                                       " 00 00 00 00"));

    trelRevSchemeInfo scheme;
    scheme.SetDefined(1, true);
    scheme.SetDefined(3, true);
    // Position 5 is rejected and changes nothing, so the written flags are 1, 0, 1, 0 for
    // positions 1 to 4.
    EXPECT_FALSE(scheme.SetDefined(5, true));
    EXPECT_EQ(Hex(Written(scheme)), Hex("01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));
    trelRevSchemeInfo copy;
    // Copy assignment carries all four flags, checked below through the named accessors.
    copy = scheme;
    EXPECT_TRUE(copy.IsPrimaryDefined());
    EXPECT_FALSE(copy.IsSecondaryDefined());
    EXPECT_TRUE(copy.IsTertiaryDefined());
}

TEST(trelResponseRecords, PreviewSizeIsAlwaysTheBytesThatFollow)
{
    trelResponseGetPreviewBitmap preview;
    preview.SetPreviewType(3);
    // Preview type 3, then a size of 0 and no bytes after it.
    EXPECT_EQ(Hex(Written(preview)), Hex("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  00 00 00 00"));

    preview.SetData("\x89PNG");
    const std::string withData = Written(preview);
    // The size of 4 matches the four data bytes, which follow as a length-prefixed block of their
    // own.
    EXPECT_EQ(Hex(withData), Hex("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  04 00 00 00"
                                 " 04 00 00 00 89 50 4E 47"));
    trelResponseGetPreviewBitmap read;
    ReaderOf in(withData);
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ("\x89PNG", read.GetData());
    // DetachData returns the bytes and leaves the response empty, as the size of 0 below shows.
    EXPECT_EQ("\x89PNG", read.DetachData());
    EXPECT_EQ(0u, read.GetDataSize());

    // A size of 0 reads back as no image, even over one held before.
    ReaderOf none(trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  00 00 00 00"));
    // preview still holds the four bytes set above, so this read proves that a size of 0 clears
    // them.
    ASSERT_TRUE(preview.Read(none));
    EXPECT_EQ(0u, preview.GetDataSize());
    // Nothing is left over, because no block follows a size of 0.
    EXPECT_EQ(0u, none.GetRemaining());
}

TEST(trelResponseRecords, VaultStatusSendsOnlyTheStatusRecord)
{
    trelResponseGetVaultStatus response;
    response.SetError(99, u"not sent");
    response.GetStatus().SetPos(3, 10);
    // The pipes only group the bytes for reading: status request 0, empty value, position 3,
    // maximum 10, error 0 and empty message; the response's own error record does not appear.
    const char* golden = "00 00 00 00 | 01 00 00 00 00 00 00 00 | 03 00 00 00 | 0A 00 00 00 | 00 00 00 00"
                         " | 01 00 00 00 00 00 00 00";
    std::string hex = golden;
    // Strips the pipes before the hex is parsed, using the C++20 std::erase for strings.
    std::erase(hex, '|');
    const std::string bytes = Written(response);
    // Four ints of four bytes plus two empty strings of eight bytes make 32; error 99 and its
    // message would have added more.
    EXPECT_EQ(32u, bytes.size());
    EXPECT_EQ(Hex(bytes), Hex(hex.c_str()));

    trelResponseGetVaultStatus read;
    // Same field order as written: request 85 (0x55), value "v", position 1, maximum 2, error 13
    // and message "e".
    ReaderOf in(trel_HexToBytes("55 00 00 00 01 00 00 00 02 00 00 00 76 00 01 00 00 00 02 00 00 00"
                                " 0D 00 00 00 01 00 00 00 02 00 00 00 65 00"));
    ASSERT_TRUE(read.Read(in));
    int32_t pos = 0, max = 0;
    // GetPos fills pos and returns the maximum, here 2.
    EXPECT_EQ(2, read.GetStatus().GetPos(pos, max));
    EXPECT_EQ(1, pos);
    EXPECT_EQ(85, read.GetStatus().GetRequest());
    EXPECT_EQ(u"v", read.GetStatus().GetValue());
    EXPECT_EQ(13, read.GetStatus().GetError().GetCode());
    EXPECT_EQ(u"e", read.GetStatus().GetError().GetMessage());
}

TEST(trelResponseRecords, ItemInfoResponseListsByTheirFlags)
{
    // Only the external list: flag 0, flag 1, then the list (one entry "n").
    trelItemInfo external;
    external.AddEntry()->SetName(u"n");
    trelItemInfoResponse sent;
    sent.SetItemInfo(nullptr, &external);
    const std::string bytes = Written(sent);
    // The first twenty bytes: the empty error record, flag 0 for the own list, then flag 1 for the
    // external list.
    EXPECT_EQ(Hex(bytes.substr(0, 20)), Hex("00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"));

    // A list attached before reading stays the caller's; the list read is
    // the response's own.
    trelItemInfo attached;
    trelItemInfoResponse read;
    read.SetItemInfo(&attached, nullptr);
    ReaderOf in(bytes);
    ASSERT_TRUE(read.Read(in));
    // The own list's flag of 0 leaves the attached list in place.
    EXPECT_EQ(&attached, read.GetItemInfo());
    ASSERT_NE(nullptr, read.GetExtItemInfo());
    EXPECT_NE(nullptr, read.GetExtItemInfo()->Find(u"n"));
    // All bytes consumed shows that the external list was read in full.
    EXPECT_EQ(0u, in.GetRemaining());
}

TEST(trelResponseRecords, SummaryResponseOwnership)
{
    trelDocumentSummary mine;
    mine.m_strNumber = u"7";
    trelResponseGetDocumentSummary response;
    // SetInfo returns the record it replaces; with none held before, both calls return null.
    EXPECT_EQ(nullptr, response.SetInfo(nullptr, false));
    EXPECT_EQ(nullptr, response.SetInfo(&mine, false));
    const std::string bytes = Written(response);
    // Error record, "Store" 1, then the summary's first string.
    EXPECT_EQ(Hex(bytes.substr(0, 26)), Hex("00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00"
                                            " 01 00 00 00 02 00 00 00 37 00"));

    // A read makes its own record; attaching the caller's then deletes it
    // (the sanitizer sees a leak or a double delete).
    trelResponseGetDocumentSummary read;
    ReaderOf in(bytes);
    ASSERT_TRUE(read.Read(in));
    ASSERT_NE(nullptr, read.GetInfo());
    EXPECT_EQ(u"7", read.GetInfo()->m_strNumber);
    // The record made by the read is owned, so it is deleted here and null is returned instead of
    // a pointer to it.
    EXPECT_EQ(nullptr, read.SetInfo(&mine, false));
    trelDocumentSummary other;
    // mine was attached unowned, so it is handed back to the caller instead of being deleted.
    EXPECT_EQ(&mine, read.SetInfo(&other, false));
}

// The response records of the request port, the vault status and item-list
// answers, and the common rules (round trip, wrong mode, hostile messages)
// over every request and response record of the port.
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
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

struct ReaderOf : XMLStore {
    explicit ReaderOf(const std::string& bytes) : XMLStore(MODE_READ) { SetContent(bytes); }
};

std::string Written(trelRecord& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    return out.GetContent();
}

std::string Hex(const std::string& bytes) { return trel_BytesToHex(bytes); }
std::string Hex(const char* hex) { return trel_BytesToHex(trel_HexToBytes(hex)); }

struct RecordKind {
    const char* name;
    std::function<std::unique_ptr<trelRecord>()> make;
};

void PrintTo(const RecordKind& kind, std::ostream* os) { *os << kind.name; }

template <typename T>
RecordKind Kind(const char* name)
{
    return {name, [] { return std::unique_ptr<trelRecord>(new T); }};
}

// The records whose every field is sent (the vault status answer sends only
// its status record and is checked by its golden bytes).
const std::vector<RecordKind>& AllRecords()
{
    static const std::vector<RecordKind> kinds = {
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

class EveryPortRecord : public ::testing::TestWithParam<RecordKind> {};

} // namespace

TEST_P(EveryPortRecord, SurvivesWriteAndRead)
{
    auto original = GetParam().make();
    trel_FillFields(*original, 100);
    std::string bytes = Written(*original);
    ReaderOf in(bytes);
    auto read = GetParam().make();
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(*original, *read)) << trel_Utf16ToUtf8(trel_DumpFields(*original)) << "----\n"
                                                    << trel_Utf16ToUtf8(trel_DumpFields(*read));
    EXPECT_EQ(Hex(Written(*read)), Hex(bytes));
}

TEST_P(EveryPortRecord, WrongModeTouchesNothing)
{
    auto record = GetParam().make();
    trel_FillFields(*record, 7);
    auto before = GetParam().make();
    trel_FillFields(*before, 7);
    ReaderOf reader(std::string(64, '\x01'));
    EXPECT_FALSE(record->Write(reader));
    EXPECT_EQ(reader.GetRemaining(), 64u);
    XMLStore writer(XMLStore::MODE_WRITE);
    EXPECT_FALSE(record->Read(writer));
    EXPECT_EQ(writer.GetContent(), "");
    EXPECT_TRUE(trel_FieldsEqual(*record, *before));
}

// Cut and random messages: only the store's exception (or a false result
// where a record catches it), and no allocation beyond what the message
// could fill.
TEST_P(EveryPortRecord, HostileMessages)
{
    auto filled = GetParam().make();
    trel_FillFields(*filled, 1);
    const std::string good = Written(*filled);
    std::vector<std::string> messages;
    for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 64))
        messages.push_back(good.substr(0, n));
    std::mt19937 rng(777);
    const uint32_t interesting[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00100000, 0x40000000};
    for (int i = 0; i < 300; ++i) {
        std::string m;
        for (size_t w = rng() % 40; w > 0; --w) {
            uint32_t v = rng() % 3 ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            for (int b = 0; b < 4; ++b)
                m.push_back(char(v >> (8 * b)));
        }
        messages.push_back(m);
    }
    trelAllocWatch watch;
    for (const auto& m : messages) {
        watch.Reset();
        auto record = GetParam().make();
        ReaderOf in(m);
        try {
            record->Read(in);
        } catch (const XMLStoreException&) {
        }
        if (trelAllocWatch::Available()) {
            EXPECT_LE(watch.Largest(), 4 * m.size() + 4096) << Hex(m);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PortRecords, EveryPortRecord, ::testing::ValuesIn(AllRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(trelResponseRecords, GoldenBytes)
{
    trelResponseGetRevisionLevel level;
    level.SetError(22, u"x");
    level.SetRevLevel(2);
    level.SetWorkingCopy(1);
    EXPECT_EQ(Hex(Written(level)), Hex("16 00 00 00 01 00 00 00 02 00 00 00 78 00 02 00 00 00 01 00 00 00"));

    trelResponseGetGroupUsers users;
    users.SetUsers({u"u"});
    EXPECT_EQ(Hex(Written(users)), Hex("00 00 00 00 01 00 00 00 00 00 00 00"
                                       " 01 00 00 00 01 00 00 00 02 00 00 00 75 00"
                                       " 00 00 00 00"));

    trelRevSchemeInfo scheme;
    scheme.SetDefined(1, true);
    scheme.SetDefined(3, true);
    EXPECT_FALSE(scheme.SetDefined(5, true));
    EXPECT_EQ(Hex(Written(scheme)), Hex("01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));
    trelRevSchemeInfo copy;
    copy = scheme;
    EXPECT_TRUE(copy.IsPrimaryDefined());
    EXPECT_FALSE(copy.IsSecondaryDefined());
    EXPECT_TRUE(copy.IsTertiaryDefined());
}

TEST(trelResponseRecords, PreviewSizeIsAlwaysTheBytesThatFollow)
{
    trelResponseGetPreviewBitmap preview;
    preview.SetPreviewType(3);
    EXPECT_EQ(Hex(Written(preview)), Hex("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  00 00 00 00"));

    preview.SetData("\x89PNG");
    const std::string withData = Written(preview);
    EXPECT_EQ(Hex(withData), Hex("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  04 00 00 00"
                                 " 04 00 00 00 89 50 4E 47"));
    trelResponseGetPreviewBitmap read;
    ReaderOf in(withData);
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ("\x89PNG", read.GetData());
    EXPECT_EQ("\x89PNG", read.DetachData());
    EXPECT_EQ(0u, read.GetDataSize());

    // A size of 0 reads back as no image, even over one held before.
    ReaderOf none(trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00  03 00 00 00  00 00 00 00"));
    ASSERT_TRUE(preview.Read(none));
    EXPECT_EQ(0u, preview.GetDataSize());
    EXPECT_EQ(0u, none.GetRemaining());
}

TEST(trelResponseRecords, VaultStatusSendsOnlyTheStatusRecord)
{
    trelResponseGetVaultStatus response;
    response.SetError(99, u"not sent");
    response.GetStatus().SetPos(3, 10);
    const char* golden = "00 00 00 00 | 01 00 00 00 00 00 00 00 | 03 00 00 00 | 0A 00 00 00 | 00 00 00 00"
                         " | 01 00 00 00 00 00 00 00";
    std::string hex = golden;
    std::erase(hex, '|');
    const std::string bytes = Written(response);
    EXPECT_EQ(32u, bytes.size());
    EXPECT_EQ(Hex(bytes), Hex(hex.c_str()));

    trelResponseGetVaultStatus read;
    ReaderOf in(trel_HexToBytes("55 00 00 00 01 00 00 00 02 00 00 00 76 00 01 00 00 00 02 00 00 00"
                                " 0D 00 00 00 01 00 00 00 02 00 00 00 65 00"));
    ASSERT_TRUE(read.Read(in));
    int32_t pos = 0, max = 0;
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
    EXPECT_EQ(Hex(bytes.substr(0, 20)), Hex("00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"));

    // A list attached before reading stays the caller's; the list read is
    // the response's own.
    trelItemInfo attached;
    trelItemInfoResponse read;
    read.SetItemInfo(&attached, nullptr);
    ReaderOf in(bytes);
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(&attached, read.GetItemInfo());
    ASSERT_NE(nullptr, read.GetExtItemInfo());
    EXPECT_NE(nullptr, read.GetExtItemInfo()->Find(u"n"));
    EXPECT_EQ(0u, in.GetRemaining());
}

TEST(trelResponseRecords, SummaryResponseOwnership)
{
    trelDocumentSummary mine;
    mine.m_strNumber = u"7";
    trelResponseGetDocumentSummary response;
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
    EXPECT_EQ(nullptr, read.SetInfo(&mine, false));
    trelDocumentSummary other;
    EXPECT_EQ(&mine, read.SetInfo(&other, false));
}

#include "records/trelRecord.h"

#include "foundation/trelError.h"
#include "platform/trelTextConvert.h"
#include "records/trelConfigInfo.h"
#include "records/trelHistoryInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestHeader.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelResponseInfoTempl.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

struct ReaderOf : XMLStore {
    explicit ReaderOf(const std::string& bytes) : XMLStore(MODE_READ) { SetContent(bytes); }
};

std::string Hex(const std::string& bytes) { return trel_BytesToHex(bytes); }

std::string Written(trelRecord& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    return out.GetContent();
}

struct RecordKind {
    const char* name;
    std::function<std::unique_ptr<trelRecord>()> make;
};

const std::vector<RecordKind>& AllRecords()
{
    static const std::vector<RecordKind> kinds = {
        {"trelRequestHeader", [] { return std::make_unique<trelRequestHeader>(); }},
        {"trelResponseInfo", [] { return std::make_unique<trelResponseInfo>(); }},
        {"trelRequestInfoTempl", [] { return std::make_unique<trelRequestInfoTempl<trelPropertyInfo>>(1017); }},
        {"trelResponseInfoTempl", [] { return std::make_unique<trelResponseInfoTempl<trelItemInfo>>(); }},
        {"trelPropertyEntry", [] { return std::make_unique<trelPropertyEntry>(); }},
        {"trelPropertyInfo", [] { return std::make_unique<trelPropertyInfo>(); }},
        {"trelItemEntry", [] { return std::make_unique<trelItemEntry>(); }},
        {"trelItemInfo", [] { return std::make_unique<trelItemInfo>(); }},
        {"trelHistoryEntry", [] { return std::make_unique<trelHistoryEntry>(); }},
        {"trelHistoryInfo", [] { return std::make_unique<trelHistoryInfo>(); }},
        {"trelConfigEntry", [] { return std::make_unique<trelConfigEntry>(); }},
        {"trelConfigInfo", [] { return std::make_unique<trelConfigInfo>(); }},
    };
    return kinds;
}

void PrintTo(const RecordKind& kind, std::ostream* os) { *os << kind.name; }

class EveryRecord : public ::testing::TestWithParam<RecordKind> {};

} // namespace

// Every field survives a write and a read (a field left out of a list, or
// read by the wrong kind, shows here; the order shows in the golden bytes).
TEST_P(EveryRecord, SurvivesWriteAndRead)
{
    auto original = GetParam().make();
    trel_FillFields(*original, 100);
    auto fresh = GetParam().make();
    ASSERT_FALSE(trel_FieldsEqual(*original, *fresh)) << "filling changed nothing";

    std::string bytes = Written(*original);
    ReaderOf in(bytes);
    auto read = GetParam().make();
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(*original, *read)) << trel_Utf16ToUtf8(trel_DumpFields(*original)) << "----\n"
                                                    << trel_Utf16ToUtf8(trel_DumpFields(*read));
    // Written again, the bytes are the same.
    EXPECT_EQ(Hex(Written(*read)), Hex(bytes));
}

// The rule of the record base, kept in one place: the wrong store mode
// writes or reads nothing and leaves the record as it was.
TEST_P(EveryRecord, WrongModeTouchesNothing)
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

// Random and cut payloads: no crash (the sanitizers watch), only the store's
// exception, and no allocation beyond what the payload could fill.
TEST_P(EveryRecord, HostilePayloads)
{
    auto filled = GetParam().make();
    trel_FillFields(*filled, 1);
    const std::string good = Written(*filled);
    std::vector<std::string> payloads;
    for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 64))
        payloads.push_back(good.substr(0, n));
    std::mt19937 rng(4242);
    const uint32_t interesting[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00100000, 0x40000000};
    for (int i = 0; i < 400; ++i) {
        std::string p;
        size_t words = rng() % 40;
        for (size_t w = 0; w < words; ++w) {
            uint32_t v = rng() % 3 ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            for (int b = 0; b < 4; ++b)
                p.push_back(char(v >> (8 * b)));
        }
        payloads.push_back(p);
    }
    trelAllocWatch watch;
    for (const auto& p : payloads) {
        watch.Reset();
        auto record = GetParam().make();
        ReaderOf in(p);
        try {
            record->Read(in);
        } catch (const XMLStoreException& e) {
            EXPECT_EQ(trel_StoreError(e).GetCode(), 40);
        }
        if (trelAllocWatch::Available()) {
            EXPECT_LE(watch.Largest(), 4 * p.size() + 4096) << Hex(p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, EveryRecord, ::testing::ValuesIn(AllRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(trelRecord, GoldenBytes)
{
    trelPropertyEntry property(u"a", u"b");
    EXPECT_EQ(Hex(Written(property)), Hex(trel_HexToBytes("01 00 00 00 02 00 00 00 61 00"
                                                          " 01 00 00 00 02 00 00 00 62 00")));

    trelHistoryEntry history;
    history.SetInfo(u"d", u"u", u"a", u"");
    EXPECT_EQ(Hex(Written(history)), Hex(trel_HexToBytes("01 00 00 00 02 00 00 00 64 00"
                                                         " 01 00 00 00 02 00 00 00 75 00"
                                                         " 01 00 00 00 02 00 00 00 61 00"
                                                         " 01 00 00 00 00 00 00 00")));

    trelItemInfo items;
    trelItemEntry* item = items.AddEntry();
    item->SetInfo(u"n", u"A", u"", u"", u"p", u"", 0);
    item->SetState(1);
    item->SetLinkType(1);
    trelConfigEntry* config = item->GetConfigInfo()->AddEntry();
    config->SetInfo(u"c", u"", u"", 2, 1);
    config->GetProperties(true);
    const char* itemBytes =
        "01 00 00 00"                                   // Count
        " 01 00 00 00 02 00 00 00 6E 00"                // Name
        " 01 00 00 00 02 00 00 00 41 00"                // Rev
        " 01 00 00 00 00 00 00 00"                      // Desc
        " 01 00 00 00 00 00 00 00"                      // Number
        " 01 00 00 00 02 00 00 00 70 00"                // Project
        " 01 00 00 00 00 00 00 00"                      // Project Desc
        " 01 00 00 00 00 00 00 00 01 00 00 00"          // State, IsLibraryDoc, LinkType
        " 01 00 00 00"                                  // Size of the configuration list
        " 01 00 00 00 02 00 00 00 63 00"                // Name
        " 01 00 00 00 00 00 00 00"                      // Alt
        " 01 00 00 00 00 00 00 00"                      // Desc
        " 02 00 00 00 01 00 00 00"                      // Quantity, State
        " 00 00 00 00 00 00 00 00 00 00 00 00"          // Ref, ExtRef, WhereUsed
        " 00 00 00 00 00 00 00 00 00 00 00 00"          // ExtWhereUsed, Attachments, AttachmentWhereUsed
        " 01 00 00 00 00 00 00 00";                     // Properties: present, Count 0
    EXPECT_EQ(Hex(Written(items)), Hex(trel_HexToBytes(itemBytes)));

    // Read back: fields set as they come, nothing marked changed, the
    // document type unknown.
    ReaderOf in(trel_HexToBytes(itemBytes));
    trelItemInfo read;
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(read.GetCount(), 1);
    trelItemEntry* readItem = read.Find(u"N");
    ASSERT_NE(readItem, nullptr);
    EXPECT_FALSE(readItem->IsChanged());
    EXPECT_EQ(readItem->GetDocType(), -1);
    EXPECT_EQ(readItem->GetQueryParent(), &read);
    EXPECT_EQ(readItem->GetConfigInfo()->Find(u"c")->GetQuantity(), 2);
}

TEST(trelRecord, ReadReplacesListsPresentAndKeepsAbsentOnes)
{
    trelConfigEntry entry;
    trelItemInfo* oldRef = entry.GetRef(true);
    oldRef->AddEntry()->SetName(u"old");
    entry.GetWhereUsed(true)->AddEntry()->SetName(u"kept");

    trelConfigEntry source;
    source.GetRef(true)->AddEntry()->SetName(u"new");
    ReaderOf in(Written(source));
    ASSERT_TRUE(entry.Read(in));
    ASSERT_NE(entry.GetRef(false), nullptr);
    EXPECT_NE(entry.GetRef(false)->Find(u"new"), nullptr);
    EXPECT_EQ(entry.GetRef(false)->Find(u"old"), nullptr);
    ASSERT_NE(entry.GetWhereUsed(false), nullptr);
    EXPECT_NE(entry.GetWhereUsed(false)->Find(u"kept"), nullptr);
}

TEST(trelRecord, HostileCountsAndNesting)
{
    // 12 bytes announcing 2^31 - 1 entries or strings: refused before
    // anything is reserved.
    {
        trelAllocWatch watch;
        ReaderOf in(trel_HexToBytes("FF FF FF 7F 01 00 00 00 00 00 00 00"));
        trelPropertyInfo list;
        try {
            list.Read(in);
            FAIL() << "accepted";
        } catch (const XMLStoreException& e) {
            EXPECT_EQ(trel_StoreError(e).GetCode(), 40);
        }
        ReaderOf strings(trel_HexToBytes("FF FF FF 7F 01 00 00 00 00 00 00 00"));
        trelStringArray array;
        EXPECT_THROW(strings.ReadStringArray(u"Array", array), XMLStoreException);
        if (trelAllocWatch::Available()) {
            EXPECT_LT(watch.Largest(), 4096u);
        }
    }
    // 2^31 itself is a negative count: no entries, nothing reserved.
    {
        ReaderOf in(trel_HexToBytes("00 00 00 80 01 00 00 00 00 00 00 00"));
        trelPropertyInfo list;
        EXPECT_TRUE(list.Read(in));
        EXPECT_EQ(list.GetCount(), 0);
    }
    // Configurations holding items holding configurations, 10,000 deep.
    {
        const std::string emptyString = trel_HexToBytes("01 00 00 00 00 00 00 00");
        const std::string one = trel_HexToBytes("01 00 00 00");
        const std::string zero = trel_HexToBytes("00 00 00 00");
        std::string level = emptyString + emptyString + emptyString + zero + one // Name, Alt, Desc, Quantity, State
                            + one                                                // Ref present
                            + one                                                // Count
                            + emptyString + emptyString + emptyString + emptyString + emptyString + emptyString +
                            zero + zero + zero                                   // item fields
                            + one;                                               // Size
        std::string message;
        message.reserve(level.size() * 10000);
        for (int i = 0; i < 10000; ++i)
            message += level;
        ReaderOf in(message);
        trelAllocWatch watch;
        trelConfigEntry entry;
        try {
            entry.Read(in);
            FAIL() << "accepted";
        } catch (const XMLStoreException& e) {
            EXPECT_EQ(trel_StoreError(e).GetCode(), 40);
            EXPECT_EQ(e.GetMessage(), u"Records nested too deep");
        }
        if (trelAllocWatch::Available()) {
            EXPECT_LT(watch.Largest(), 4096u);
        }
    }
}

TEST(trelRecord, DumpShowsEveryField)
{
    trelConfigEntry entry;
    entry.SetInfo(u"Default", u"", u"d", 3, 1);
    entry.GetRef(true)->AddEntry()->SetInfo(u"bolt.prt", u"B", u"", u"", u"lib", u"", 1);
    trelString dump = trel_DumpFields(entry);
    EXPECT_NE(dump.find(u"Name: \"Default\"\n"), trelString::npos);
    EXPECT_NE(dump.find(u"Quantity: 3\n"), trelString::npos);
    EXPECT_NE(dump.find(u"Ref: \n  Count: 1 entries\n    [0]: \n      Name: \"bolt.prt\""), trelString::npos)
        << trel_Utf16ToUtf8(dump);
    EXPECT_NE(dump.find(u"ExtRef: (none)\n"), trelString::npos);
    EXPECT_EQ(trel_MinMessageSize(entry), 3 * 8 + 2 * 4 + 7 * 4u);
}

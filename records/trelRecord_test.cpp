/*
 * Runs the shared record suite over twelve record kinds, then checks things the suite cannot.
 * These are exact byte layouts, how reading replaces or keeps lists, refusal of huge counts and
 * deep nesting, the text dump, and how a failure caught by a nested record reaches the outer read.
 */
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
#include "records/trelRecordSuite.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Comparing hex text rather than raw bytes makes a failed expectation print readable bytes.
std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

const std::vector<trelRecordKind>& AllRecords()
{
    // A function-local static, so ValuesIn reads one lasting vector. Each make lambda builds a
    // fresh record, so no test sees another's state.
    static const std::vector<trelRecordKind> kinds = {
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

} // namespace

// Every trelEveryRecord test (round trip, wrong mode, hostile messages) runs once per kind, and
// each run is named by the kind's name.
INSTANTIATE_TEST_SUITE_P(Records, trelEveryRecord, ::testing::ValuesIn(AllRecords()), trel_RecordKindName);

TEST(trelRecord, GoldenBytes)
{
    // Each string is written as a 4-byte 1, a 4-byte length in bytes and the UTF-16LE units. "a"
    // is one unit, so its length is 2 and its text is 61 00.
    trelPropertyEntry property(u"a", u"b");
    EXPECT_EQ(Hex(Written(property)), Hex(trel_HexToBytes("01 00 00 00 02 00 00 00 61 00"
                                                          " 01 00 00 00 02 00 00 00 62 00")));

    trelHistoryEntry history;
    // An empty value still writes its leading 1 and a zero length, with no units, which is 8 bytes
    // in all.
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
    // GetProperties(true) creates the property list, so it is written as present with count 0. The
    // six absent lists before it each take a single zero word.
    config->GetProperties(true);
    // Trace of the layout: the list count, the item's six strings and three ints, its
    // configuration count, then the configuration's three strings, two ints and seven lists.
    const char* itemBytes = "01 00 00 00"                          // Count
                            " 01 00 00 00 02 00 00 00 6E 00"       // Name
                            " 01 00 00 00 02 00 00 00 41 00"       // Rev
                            " 01 00 00 00 00 00 00 00"             // Desc
                            " 01 00 00 00 00 00 00 00"             // Number
                            " 01 00 00 00 02 00 00 00 70 00"       // Project
                            " 01 00 00 00 00 00 00 00"             // Project Desc
                            " 01 00 00 00 00 00 00 00 01 00 00 00" // State, IsLibraryDoc, LinkType
                            " 01 00 00 00"                         // Size of the configuration list
                            " 01 00 00 00 02 00 00 00 63 00"       // Name
                            " 01 00 00 00 00 00 00 00"             // Alt
                            " 01 00 00 00 00 00 00 00"             // Desc
                            " 02 00 00 00 01 00 00 00"             // Quantity, State
                            " 00 00 00 00 00 00 00 00 00 00 00 00" // Ref, ExtRef, WhereUsed
                            " 00 00 00 00 00 00 00 00 00 00 00 00" // ExtWhereUsed, Attachments, AttachmentWhereUsed
                            " 01 00 00 00 00 00 00 00";            // Properties: present, Count 0
    EXPECT_EQ(Hex(Written(items)), Hex(trel_HexToBytes(itemBytes)));

    // Read back: fields set as they come, nothing marked changed, the
    // document type unknown.
    ReaderOf in(trel_HexToBytes(itemBytes));
    trelItemInfo read;
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(read.GetCount(), 1);
    // The name was written as "n" and is looked up as "N", so the item list's Find ignores letter
    // case.
    trelItemEntry* readItem = read.Find(u"N");
    ASSERT_NE(readItem, nullptr);
    EXPECT_FALSE(readItem->IsChanged());
    EXPECT_EQ(readItem->GetDocType(), -1);
    // Entries read into a list point back to that list as their query parent.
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
    // The source holds only Ref, so every other list goes into the message as absent.
    ReaderOf in(Written(source));
    ASSERT_TRUE(entry.Read(in));
    ASSERT_NE(entry.GetRef(false), nullptr);
    EXPECT_NE(entry.GetRef(false)->Find(u"new"), nullptr);
    // A list present in the message replaces the entry's list as a whole, so "old" is gone rather
    // than merged with "new".
    EXPECT_EQ(entry.GetRef(false)->Find(u"old"), nullptr);
    ASSERT_NE(entry.GetWhereUsed(false), nullptr);
    // WhereUsed is absent in the message, so the entry keeps the list it already had.
    EXPECT_NE(entry.GetWhereUsed(false)->Find(u"kept"), nullptr);
}

TEST(trelRecord, HostileCountsAndNesting)
{
    // 12 bytes announcing 2^31 - 1 entries or strings: refused before
    // anything is reserved.
    {
        trelAllocWatch watch;
        // After the count only 8 bytes are left, far fewer than 2^31 - 1 entries need. The same 12
        // bytes are then tried as a string array.
        ReaderOf in(trel_HexToBytes("FF FF FF 7F 01 00 00 00 00 00 00 00"));
        trelPropertyInfo list;
        try {
            (void)list.Read(in); // throws
            FAIL() << "accepted";
        } catch (const XMLStoreException& e) {
            EXPECT_EQ(trel_StoreError(e).GetCode(), 40);
        }
        ReaderOf strings(trel_HexToBytes("FF FF FF 7F 01 00 00 00 00 00 00 00"));
        trelStringArray array;
        EXPECT_THROW(strings.ReadStringArray(u"Array", array), XMLStoreException);
        // The allocation bound is checked only where the watch can measure allocations.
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
        // One level is a configuration with Ref present holding one item whose configuration count
        // is 1, so the next level starts another configuration. That is 104 bytes a level, about
        // 1.04 MB for 10,000 levels.
        std::string level = emptyString + emptyString + emptyString + zero + one // Name, Alt, Desc, Quantity, State
                            + one                                                // Ref present
                            + one                                                // Count
                            + emptyString + emptyString + emptyString + emptyString + emptyString + emptyString + zero +
                            zero + zero // item fields
                            + one;      // Size
        std::string message;
        // Reserved up front so building the message does not reallocate 10,000 times.
        message.reserve(level.size() * 10000);
        for (int i = 0; i < 10000; ++i)
            message += level;
        ReaderOf in(message);
        trelAllocWatch watch;
        trelConfigEntry entry;
        try {
            (void)entry.Read(in); // throws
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
    // The dump indents each nested list by two spaces per level and shows an absent list as
    // "(none)".
    trelString dump = trel_DumpFields(entry);
    EXPECT_NE(dump.find(u"Name: \"Default\"\n"), trelString::npos);
    EXPECT_NE(dump.find(u"Quantity: 3\n"), trelString::npos);
    EXPECT_NE(dump.find(u"Ref: \n  Count: 1 entries\n    [0]: \n      Name: \"bolt.prt\""), trelString::npos)
        << trel_Utf16ToUtf8(dump);
    EXPECT_NE(dump.find(u"ExtRef: (none)\n"), trelString::npos);
    // 60 bytes: three empty strings of 8 bytes, Quantity and State of 4 each, and seven 4-byte
    // presence words for the lists.
    EXPECT_EQ(trel_MinMessageSize(entry), 3 * 8 + 2 * 4 + 7 * 4u);
}

namespace {

// A record that catches the store's failure and answers false instead, as
// the find and report requests do.
struct Catching : trelRecord {
    trelString text;
    void DescribeFields(trelFieldVisitor& v) override { v.String(u"Text", text); }
    [[nodiscard]] bool Read(XMLStore& store) override
    {
        try {
            // The base read throws on a bad message; this override turns the exception into a
            // false result.
            return trelRecord::Read(store);
        } catch (const XMLStoreException&) {
            return false;
        }
    }
};

// Holds one Catching record as a child (0), in place (1) or in a list (2).
struct Holder : trelRecord {
    // kind picks how DescribeFields names the Catching record: 0 a child, 1 in place, any other
    // value a list.
    explicit Holder(int kind) : kind(kind) {}
    int kind;
    std::unique_ptr<Catching> child;
    Catching embedded;
    std::vector<std::unique_ptr<Catching>> list;
    void DescribeFields(trelFieldVisitor& v) override
    {
        if (kind == 0)
            v.Child(u"Child", child, [] { return std::make_unique<Catching>(); });
        else if (kind == 1)
            v.Embedded(u"Embedded", embedded);
        else
            v.List(u"Count", list, [] { return std::make_unique<Catching>(); });
    }
};

} // namespace

TEST(trelRecord, ANestedRecordThatCaughtAFailureMakesTheWholeReadFail)
{
    // The nested text announces 20 bytes and has 2.
    const std::string cut = "01 00 00 00 14 00 00 00 41 00";
    const std::string whole = "01 00 00 00 02 00 00 00 41 00";
    // The child and list forms need a leading word (presence flag or count) before the nested
    // record; the in-place form needs none.
    const std::string lead[] = {"01 00 00 00 ", "", "01 00 00 00 "}; // presence flag, nothing, count
    for (int kind = 0; kind < 3; ++kind) {
        Holder half(kind);
        ReaderOf in(trel_HexToBytes(lead[kind] + cut));
        // No exception reaches the Holder, yet its read must still report the nested record's
        // false.
        EXPECT_FALSE(half.Read(in)) << "kind " << kind;
        Holder read(kind);
        ReaderOf again(trel_HexToBytes(lead[kind] + whole));
        EXPECT_TRUE(read.Read(again)) << "kind " << kind;
        // With a whole string each form reads and writes back the same bytes.
        EXPECT_EQ(Written(read), trel_HexToBytes(lead[kind] + whole)) << "kind " << kind;
    }
}

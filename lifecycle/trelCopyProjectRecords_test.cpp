// The copy order of admin request 1064 byte for byte, and what a hostile
// count does to it.
#include "foundation/XMLStore.h"
#include "lifecycle/trelCopyProjectInfo.h"
#include "records/trelRequestInfoTempl.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Request = trelRequestInfoTempl<trelCopyProjectInfo>;

std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

std::string Written(XMLObj& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    return trel_BytesToHex(out.GetContent());
}

// Reads the message (hex, no length) into the record; the store's exception
// passes through.
bool ReadInto(XMLObj& record, const std::string& bytes)
{
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(bytes);
    return record.Read(in);
}

// User adm copies P.prt revision B to Q.prt revision A in project X, number
// 7, no description and no status, owned by ann afterwards.
const char kOneEntry[] = "28 04 00 00"                                           // Request 1064
                         "01 00 00 00"                                           // Obj present
                         "01 00 00 00 06 00 00 00 61 00 64 00 6D 00"             // User "adm"
                         "01 00 00 00"                                           // Count 1
                         "01 00 00 00 0A 00 00 00 50 00 2E 00 70 00 72 00 74 00" // OldDoc "P.prt"
                         "01 00 00 00 02 00 00 00 42 00"                         // OldRev "B"
                         "01 00 00 00 0A 00 00 00 51 00 2E 00 70 00 72 00 74 00" // NewDoc "Q.prt"
                         "01 00 00 00 02 00 00 00 41 00"                         // NewRev "A"
                         "01 00 00 00 02 00 00 00 58 00"                         // NewProject "X"
                         "01 00 00 00 00 00 00 00"                               // NewDesc ""
                         "01 00 00 00 02 00 00 00 37 00"                         // NewNumber "7"
                         "01 00 00 00 00 00 00 00"                               // NewStatus ""
                         "01 00 00 00 06 00 00 00 61 00 6E 00 6E 00";            // NewOwner "ann"

TEST(trelCopyProjectRecords, AOneEntryOrderIsWrittenAndReadInFieldOrder)
{
    trelCopyProjectInfo order;
    order.SetUser(u"adm");
    trelCopyDocInfo* entry = order.AddEntry();
    entry->m_strOldDoc = u"P.prt";
    entry->m_strOldRev = u"B";
    entry->m_strNewDoc = u"Q.prt";
    entry->m_strNewRev = u"A";
    entry->m_strNewProject = u"X";
    entry->m_strNewNumber = u"7";
    entry->m_strNewOwner = u"ann";
    Request request(1064);
    request.SetRecord(&order);
    EXPECT_EQ(Written(request), Hex(kOneEntry));

    Request read(1064);
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes(kOneEntry)));
    trelCopyProjectInfo* got = read.GetRecord();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetUser(), u"adm");
    ASSERT_EQ(got->GetCount(), 1);
    got->ResetCursor();
    trelCopyDocInfo* first = got->GetNext();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(trel_FieldsEqual(*entry, *first)) << trel_Utf16ToUtf8(trel_DumpFields(*first));
    EXPECT_EQ(got->GetNext(), nullptr);
    EXPECT_EQ(got->GetNext(), nullptr) << "the cursor stays after the last entry";
}

TEST(trelCopyProjectRecords, ARequestWithoutAnOrderCarriesNone)
{
    Request read(1064);
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes("28 04 00 00 00 00 00 00")));
    EXPECT_EQ(read.GetRecord(), nullptr);
    EXPECT_TRUE(read.IsValid());
}

// Counts the bytes cannot hold are refused before an entry is made; a count
// of 0 or below reads none. Each read goes into an order that held an entry,
// which a read always empties first.
TEST(trelCopyProjectRecords, HostileCountsReserveNothingAndEmptyCountsReadNone)
{
    const std::string user = trel_HexToBytes("01 00 00 00 02 00 00 00 75 00"); // "u"
    const std::string entryBytes = trel_HexToBytes(kOneEntry).substr(26);      // the nine strings
    struct Case {
        const char* what;
        std::string bytes;
        bool throws;
    };
    const Case cases[] = {
        {"count -1", user + trel_HexToBytes("FF FF FF FF"), false},
        {"count 0", user + trel_HexToBytes("00 00 00 00"), false},
        {"count 2147483647", user + trel_HexToBytes("FF FF FF 7F") + entryBytes, true},
        {"count 2, one entry", user + trel_HexToBytes("02 00 00 00") + entryBytes, true},
        {"count missing", user, true},
        {"entry cut short", user + trel_HexToBytes("01 00 00 00") + entryBytes.substr(0, 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelCopyProjectInfo order;
        order.AddEntry()->m_strOldDoc = u"kept?";
        if (c.throws) {
            trelAllocWatch watch;
            EXPECT_THROW((void)ReadInto(order, c.bytes), XMLStoreException);
            EXPECT_LT(watch.Largest(), 4096u) << "nothing is reserved for the count";
            EXPECT_LE(order.GetCount(), 1);
            continue;
        }
        EXPECT_TRUE(ReadInto(order, c.bytes));
        EXPECT_EQ(order.GetUser(), u"u");
        EXPECT_EQ(order.GetCount(), 0);
        order.ResetCursor();
        EXPECT_EQ(order.GetNext(), nullptr);
    }
}

} // namespace

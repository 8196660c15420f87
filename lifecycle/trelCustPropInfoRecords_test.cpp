// The three message records that carry property-definition lists between
// clients and the server (65, 1044, 1045, 1065, 1066).
#include "lifecycle/trelRequestGetCustPropInfo.h"
#include "lifecycle/trelRequestSetCustPropInfo.h"
#include "lifecycle/trelResponseGetCustPropInfo.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One definition: "Cost", System 0, Required 1, Type 2, allowed "A" and "B".
const char kCost[] = "01 00 00 00 08 00 00 00 43 00 6F 00 73 00 74 00" // Name "Cost"
                     "00 00 00 00"                                     // System
                     "01 00 00 00"                                     // Required
                     "02 00 00 00"                                     // Type
                     "02 00 00 00"                                     // two allowed values
                     "01 00 00 00 02 00 00 00 41 00"                   // "A"
                     "01 00 00 00 02 00 00 00 42 00";                  // "B"

std::string Bytes(const char* hex)
{
    return trel_HexToBytes(hex);
}

void FillCost(trelCustPropDefsInfo& list)
{
    trelCustPropDefEntry* entry = list.AddEntry();
    ASSERT_TRUE(entry->SetName(u"Cost"));
    entry->SetRequired(1);
    entry->SetType(2);
    entry->AddAllowedValue(u"A");
    entry->AddAllowedValue(u"B");
}

std::string Written(XMLObj& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(store));
    return store.GetContent();
}

bool ReadFrom(XMLObj& record, const std::string& bytes)
{
    XMLStore store(XMLStore::MODE_READ);
    store.SetContent(bytes);
    return record.Read(store);
}

} // namespace

TEST(CustPropInfoRecords, MessagesCarryTheCodeAndTheListInPlaceWithoutAPresenceFlag)
{
    // The request for a list: its code alone; a code read is dropped.
    trelRequestGetCustPropInfo get(trelRequestGetCustPropInfo::kAdminConfigurationCode);
    EXPECT_EQ(trel_BytesToHex(Written(get)), "29 04 00 00");
    ASSERT_TRUE(ReadFrom(get, Bytes("41 00 00 00")));
    EXPECT_EQ(get.GetRequestType(), 1065);

    // The answer: the error record, then the list (a lent one here).
    trelCustPropDefsInfo list;
    FillCost(list);
    trelResponseGetCustPropInfo answer;
    std::unique_ptr<trelCustPropDefsInfo> made(answer.SetInfo(&list)); // nothing was held
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(answer.IsOwned());
    EXPECT_EQ(trel_BytesToHex(Written(answer)),
              trel_BytesToHex(Bytes("00 00 00 00 01 00 00 00 00 00 00 00" // Err 0, Message ""
                                    "01 00 00 00") +                      // Count
                              Bytes(kCost)));
    // Without a list an empty one is sent.
    trelResponseGetCustPropInfo empty;
    empty.SetError(16, u"");
    EXPECT_EQ(trel_BytesToHex(Written(empty)), "10 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00");

    // The new list: the code, then the list; read back into a request built
    // for the other code, which keeps its own.
    trelRequestSetCustPropInfo set(trelRequestSetCustPropInfo::kAdminConfigurationCode);
    FillCost(*set.GetInfo());
    const std::string message = Written(set);
    EXPECT_EQ(trel_BytesToHex(message), trel_BytesToHex(Bytes("2A 04 00 00 01 00 00 00") + Bytes(kCost)));
    trelRequestSetCustPropInfo again(trelRequestSetCustPropInfo::kAdminCustomCode);
    ASSERT_TRUE(ReadFrom(again, message));
    EXPECT_EQ(again.GetRequestType(), 1045);
    ASSERT_EQ(again.GetInfo()->GetCount(), 1);
    EXPECT_TRUE(trel_FieldsEqual(*again.GetInfo(), list));

    // A store in the other mode is left alone.
    XMLStore reading(XMLStore::MODE_READ);
    EXPECT_FALSE(set.Write(reading));
    EXPECT_FALSE(answer.Write(reading));
}

TEST(CustPropInfoRecords, AnAnswerCutShortIsATransferErrorWithTheStoresText)
{
    struct Case {
        const char* what;
        const char* hex;
    } cases[] = {
        {"a count the bytes cannot hold", "00 00 00 00 01 00 00 00 00 00 00 00 05 00 00 00"},
        {"a definition cut in its name",
         "00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 08 00 00 00 43 00"},
        {"no list at all", "00 00 00 00 01 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelResponseGetCustPropInfo answer;
        EXPECT_FALSE(ReadFrom(answer, Bytes(c.hex)));
        EXPECT_EQ(answer.GetErrorCode(), 40);
        EXPECT_FALSE(answer.GetError().GetMessage().empty());
    }
}

TEST(CustPropInfoRecords, ANewListIsValidOnlyWithoutTwoDefinitionsOfOneName)
{
    trelRequestSetCustPropInfo request(trelRequestSetCustPropInfo::kAdminCustomCode);
    EXPECT_FALSE(request.HasInfo());
    EXPECT_TRUE(request.IsValid()); // built in memory without a list
    EXPECT_FALSE(request.SetInfo(nullptr));

    struct Case {
        const char* what;
        std::vector<const char16_t*> names;
        bool valid;
    } cases[] = {
        {"distinct names", {u"Cost", u"Maker"}, true},
        {"names differing in case", {u"Cost", u"COST"}, false},
        {"names differing in surrounding blanks", {u"Cost", u" Cost  "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = std::make_unique<trelCustPropDefsInfo>();
        for (const char16_t* name : c.names)
            ASSERT_TRUE(list->AddEntry()->SetName(name));
        ASSERT_TRUE(request.SetInfo(list.release())); // the request owns it now
        EXPECT_EQ(request.IsValid(), c.valid);
    }
}

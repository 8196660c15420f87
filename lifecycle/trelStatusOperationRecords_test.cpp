// The records of the status requests 67, 82, 104 and 105, byte for byte.
#include "foundation/XMLStore.h"
#include "foundation/XMLStoreException.h"
#include "lifecycle/trelArrayValidStatuses.h"
#include "lifecycle/trelRequestArrayValidStatuses.h"
#include "lifecycle/trelRequestArrayValidateStatusValue.h"
#include "lifecycle/trelRequestGetDocStatus.h"
#include "lifecycle/trelRequestSetStatusSet.h"
#include "lifecycle/trelResponseArrayValidateStatusValue.h"
#include "lifecycle/trelResponseGetDocStatus.h"
#include "records/trelResponseInfoTempl.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// Serialises a record into a fresh write-mode store and returns the bytes it produced; a failed
// Write is reported as a test failure, but whatever content the store holds is still returned.
std::string Written(XMLObj& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    return out.GetContent();
}

// Feeds bytes to a read-mode store and returns the record's own Read result; any exception thrown
// during the read reaches the caller, which the last test relies on.
bool ReadInto(XMLObj& record, const std::string& bytes)
{
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(bytes);
    return record.Read(in);
}

// Comparisons go through hex text, so a mismatch shows up as readable bytes rather than raw
// binary.
std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

// "a.prt" latest to "Released", then "b.drw" B to "In Work" with the
// use-next flag set.
const char kTwoItemSet[] = "43 00 00 00"                                                             // Request 67
                           "01 00 00 00"                                                             // Info present
                           "02 00 00 00"                                                             // Count
                           "01 00 00 00 0A 00 00 00 61 00 2E 00 70 00 72 00 74 00"                   // Doc "a.prt"
                           "01 00 00 00 00 00 00 00"                                                 // Rev ""
                           "01 00 00 00 10 00 00 00 52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00" // "Released"
                           "00 00 00 00"                                                             // UseNextLogical
                           "01 00 00 00 0A 00 00 00 62 00 2E 00 64 00 72 00 77 00"                   // Doc "b.drw"
                           "01 00 00 00 02 00 00 00 42 00"                                           // Rev "B"
                           "01 00 00 00 0E 00 00 00 49 00 6E 00 20 00 57 00 6F 00 72 00 6B 00"       // "In Work"
                           "01 00 00 00";                                                            // UseNextLogical

TEST(trelStatusOperationRecords, TwoItemSetStatusRequestIsWrittenAndReadInItemOrder)
{
    // The set is handed over as a unique_ptr and moved into the request, so the request holds the
    // only pointer to it.
    auto set = std::make_unique<trelStatusSet>();
    set->AddItem(u"a.prt", u"", u"Released", false);
    set->AddItem(u"b.drw", u"B", u"In Work", true);
    trelRequestSetStatusSet request;
    request.SetStatusSet(std::move(set));
    // Integers are 4 bytes little-endian, and each string is a presence flag, a byte length and
    // UTF-16LE units. For example, "a.prt" has five units, so its length is 0x0A (10), and the
    // empty revision is present with length zero.
    EXPECT_EQ(Hex(Written(request)), Hex(trel_HexToBytes(kTwoItemSet)));

    trelRequestSetStatusSet read;
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes(kTwoItemSet)));
    ASSERT_NE(read.GetStatusSet(), nullptr);
    trelStatusSet& items = *read.GetStatusSet();
    // StartEnum resets the cursor before GetNextItem walks the items in the order they were added.
    items.StartEnum();
    const trelStatusSetItem* first = items.GetNextItem();
    const trelStatusSetItem* second = items.GetNextItem();
    ASSERT_TRUE(first && second);
    // After the two written items the enumeration is exhausted and returns null rather than
    // wrapping around.
    EXPECT_EQ(items.GetNextItem(), nullptr);
    EXPECT_EQ(first->GetDoc(), u"a.prt");
    EXPECT_EQ(first->GetRev(), u"");
    EXPECT_EQ(first->GetStatus(), u"Released");
    EXPECT_FALSE(first->GetUseNextLogical());
    EXPECT_EQ(second->GetDoc(), u"b.drw");
    EXPECT_EQ(second->GetRev(), u"B");
    EXPECT_EQ(second->GetStatus(), u"In Work");
    EXPECT_TRUE(second->GetUseNextLogical());
}

TEST(trelStatusOperationRecords, SetStatusRequestWithoutASetCarriesAbsentFlag)
{
    trelRequestSetStatusSet request;
    // With no set attached, only the code 0x43 and a zero presence flag are written: 8 bytes in
    // all.
    EXPECT_EQ(Hex(Written(request)), Hex(trel_HexToBytes("43 00 00 00 00 00 00 00")));
    trelRequestSetStatusSet read;
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes("43 00 00 00 00 00 00 00")));
    EXPECT_EQ(read.GetStatusSet(), nullptr);
}

TEST(trelStatusOperationRecords, StatusOfARevisionAnswersStatusAndFlagWithoutErrorRecord)
{
    trelResponseGetDocStatus response;
    response.SetStatus(u"Released");
    // The status string comes first, followed by a 4-byte flag that is zero here; no error code
    // appears before them.
    EXPECT_EQ(Hex(Written(response)),
              Hex(trel_HexToBytes("01 00 00 00 10 00 00 00 52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00"
                                  "00 00 00 00")));
    trelResponseGetDocStatus outside;
    outside.SetIsNewDocStatus(true);
    // An unset status is still written as a present, zero-length string, followed by the flag set
    // to one.
    EXPECT_EQ(Hex(Written(outside)), Hex(trel_HexToBytes("01 00 00 00 00 00 00 00 01 00 00 00")));

    // The request has no code of its own in its message.
    trelRequestGetDocStatus request;
    // The bytes are just the document string "a" and then the revision "A" (0x41), each with its
    // presence flag and a 2-byte length.
    ASSERT_TRUE(ReadInto(request, trel_HexToBytes("01 00 00 00 02 00 00 00 61 00 01 00 00 00 02 00 00 00 41 00")));
    EXPECT_EQ(request.GetDoc(), u"a");
    EXPECT_EQ(request.GetRev(), u"A");
    EXPECT_TRUE(request.IsValid());
    request.SetDoc(u"");
    // An empty document name is enough to make the request invalid, even though the revision is
    // still set.
    EXPECT_FALSE(request.IsValid());
}

TEST(trelStatusOperationRecords, ValidationOfThreeDocumentsAnswersThreeErrorsInOrder)
{
    trelResponseArrayValidateStatusValue response;
    // Errors keep the order in which they were added; the codes 84 and 82 appear in hex as 0x54
    // and 0x52.
    response.AddError(trelError(0));
    response.AddError(trelError(84));
    response.AddError(trelError(82));
    // The count is 3, and each error is its code followed by a present, zero-length message
    // string, 12 bytes per error.
    const std::string expected = trel_HexToBytes("03 00 00 00"
                                                 "00 00 00 00 01 00 00 00 00 00 00 00"
                                                 "54 00 00 00 01 00 00 00 00 00 00 00"
                                                 "52 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(Written(response)), Hex(expected));

    trelRequestArrayValidateStatusValue request;
    // Each array is a count followed by its strings, so both arrays hold one item of one UTF-16
    // unit.
    ASSERT_TRUE(ReadInto(request, trel_HexToBytes("01 00 00 00 01 00 00 00 02 00 00 00 61 00"
                                                  "01 00 00 00 01 00 00 00 02 00 00 00 52 00")));
    EXPECT_EQ(request.GetDocs(), trelStringArray{u"a"});
    EXPECT_EQ(request.GetStatuses(), trelStringArray{u"R"});
    EXPECT_TRUE(request.IsValid());
    request.SetStatuses({});
    // Clearing only the status array makes the request invalid.
    EXPECT_FALSE(request.IsValid());
}

TEST(trelStatusOperationRecords, ValidStatusesAnswerIsTheTemplateWithOneListPerDocument)
{
    trelArrayValidStatuses lists;
    ASSERT_TRUE(lists.SetSize(2));
    *lists.GetAt(0) = {u"In Work", u"Released"};
    // Index 2 is one past the end of a size-2 array, and -1 is negative; both give null instead of
    // an element.
    EXPECT_EQ(lists.GetAt(2), nullptr);
    EXPECT_EQ(lists.GetAt(-1), nullptr);
    trelResponseInfoTempl<trelArrayValidStatuses> response;
    response.SetRecord(&lists);
    const std::string expected =
        trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00" // error 0, empty message
                        "01 00 00 00"                         // Obj present
                        "02 00 00 00"                         // Size
                        "02 00 00 00"                         // first list: two statuses
                        "01 00 00 00 0E 00 00 00 49 00 6E 00 20 00 57 00 6F 00 72 00 6B 00"
                        "01 00 00 00 10 00 00 00 52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00"
                        "00 00 00 00"); // second list: none
    EXPECT_EQ(Hex(Written(response)), Hex(expected));
    response.SetRecord(nullptr);

    // Reading replaces every list held.
    trelArrayValidStatuses read;
    ASSERT_TRUE(read.SetSize(5));
    // Skipping 16 bytes (the 12-byte error record plus the 4-byte presence flag) starts the read
    // at the Size field, which the array reads directly.
    ASSERT_TRUE(ReadInto(read, expected.substr(16)));
    // The earlier size of 5 is discarded; the read leaves exactly the two lists that were written.
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(*read.GetAt(0), (trelStringArray{u"In Work", u"Released"}));
    EXPECT_TRUE(read.GetAt(1)->empty());
    // A size of zero is refused, and the existing two lists are kept.
    EXPECT_FALSE(read.SetSize(0));
    EXPECT_EQ(read.GetSize(), 2);
}

TEST(trelStatusOperationRecords, CountsThatCannotFitAreRefusedBeforeAnythingIsMade)
{
    trelArrayValidStatuses lists;
    // A count of 0x7FFFFFFF (2147483647) with no items behind it must throw XMLStoreException
    // rather than return false.
    EXPECT_THROW(ReadInto(lists, trel_HexToBytes("FF FF FF 7F 00 00 00 00")), XMLStoreException);
    trelRequestSetStatusSet request;
    // The same count after the request code and the info-present flag is refused inside the status
    // set.
    EXPECT_THROW(ReadInto(request, trel_HexToBytes("43 00 00 00 01 00 00 00 FF FF FF 7F")), XMLStoreException);
    trelResponseArrayValidateStatusValue errors;
    EXPECT_THROW(ReadInto(errors, trel_HexToBytes("FF FF FF 7F 00 00 00 00")), XMLStoreException);
}

} // namespace

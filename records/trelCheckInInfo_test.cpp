#include "records/trelCheckInInfo.h"

#include "foundation/XMLStoreException.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "platform/trelTextConvert.h"
#include "records/trelItemInfo.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

const char* const kEmptyString = "01 00 00 00 00 00 00 00 ";
// A revision record as constructed: Rev "", Obsolete 0, Loaded 1, Access 3,
// an empty property list ("Count" 0) and an empty configuration list ("Size"
// 0).
const std::string kDefaultRevision = std::string(kEmptyString) + "00 00 00 00 01 00 00 00 03 00 00 00 "
                                                                 "00 00 00 00 00 00 00 00";

// A default check-in up to "CreateTime": five empty strings, then both times
// -1.
const std::string kCheckInHead =
    std::string(kEmptyString) + kEmptyString + kEmptyString + kEmptyString + kEmptyString + "FF FF FF FF FF FF FF FF ";
// After "DocRevInfo": StdLibraryType 0, two flags 0, two empty strings,
// ReleaseOwnership 0.
const std::string kCheckInTail =
    std::string("00 00 00 00 00 00 00 00 00 00 00 00 ") + kEmptyString + kEmptyString + "00 00 00 00";

} // namespace

TEST(trelDocRevInfo2, DefaultRecordBytes)
{
    trelDocRevInfo2 revision;
    EXPECT_EQ(Hex(Written(revision)), Hex(trel_HexToBytes(kDefaultRevision)));
}

TEST(trelCheckInInfo, DefaultRecordBytes)
{
    trelCheckInInfo checkIn;
    EXPECT_EQ(Hex(Written(checkIn)), Hex(trel_HexToBytes(kCheckInHead + "00 00 00 00 " + kCheckInTail)));

    // With a revision record: its presence flag, then its fields in place.
    trelDocRevInfo2 revision;
    checkIn.SetInfo(u"", u"", u"", u"", u"", -1, -1, &revision, trelCheckInInfo::kCheckIn, 0, u"", false);
    EXPECT_EQ(Hex(Written(checkIn)),
              Hex(trel_HexToBytes(kCheckInHead + "01 00 00 00 " + kDefaultRevision + " " + kCheckInTail)));
}

TEST(trelCheckInInfo, FieldsOrderOnTheWire)
{
    // "User" travels before "Note", and "Lifecycle" after "ExtraSubPath".
    trelCheckInInfo checkIn(u"d", u"r", u"p", u"u", u"n", 7, 8, nullptr, trelCheckInInfo::kRevisionBump, 2, u"l", true);
    checkIn.m_strExtraSubPath = u"x";
    checkIn.m_bIsUnManagedMarker = true;
    EXPECT_EQ(Hex(Written(checkIn)), Hex(trel_HexToBytes("01 00 00 00 02 00 00 00 64 00 "
                                                         "01 00 00 00 02 00 00 00 72 00 "
                                                         "01 00 00 00 02 00 00 00 70 00 "
                                                         "01 00 00 00 02 00 00 00 75 00 "
                                                         "01 00 00 00 02 00 00 00 6E 00 "
                                                         "07 00 00 00 08 00 00 00 "
                                                         "00 00 00 00 "
                                                         "02 00 00 00 01 00 00 00 00 00 00 00 "
                                                         "01 00 00 00 02 00 00 00 78 00 "
                                                         "01 00 00 00 02 00 00 00 6C 00 "
                                                         "01 00 00 00")));
}

TEST(trelCheckInInfo, RoundTripKeepsEveryField)
{
    trelDocRevInfo2 revision;
    revision.SetRev(u"B");
    revision.SetAccess(2);
    revision.GetPropertyInfo()->SetValue(u"Description", u"bracket");
    trelConfigEntry* config = revision.GetConfigInfo()->AddEntry();
    config->SetInfo(u"Default", u"alt", u"desc", 2, 1);
    config->GetRef(true)->SetItem(u"bolt.prt", u"A", u"M6", 4, 0);
    trelCheckInInfo out(u"bracket.asm", u"B", u"tools", u"ann", u"first", 100, 50, &revision, trelCheckInInfo::kCheckIn,
                        1, u"Released", true);
    out.m_bCreatePreviewBitmap = true;
    out.m_strExtraSubPath = u"sub";
    ReaderOf in(Written(out));

    trelCheckInInfo back;
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(out, back)) << trel_Utf16ToUtf8(trel_DumpFields(back));
    EXPECT_TRUE(back.m_docRevInfo.IsOwned());
    // The revision read answers to the check-in.
    EXPECT_EQ(back.m_docRevInfo.Get()->GetQueryParent(), static_cast<QueryInfo*>(&back));
    // A leaf learns the document through the chain.
    trelConfigEntry* readConfig = back.m_docRevInfo.Get()->GetConfigInfo()->Find(u"default");
    ASSERT_NE(readConfig, nullptr);
    trelItemInfo* refs = readConfig->GetRef(false);
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->Query(QueryParams(1, 0, 1)), u"bracket.asm");
    EXPECT_EQ(refs->Query(QueryParams(2, 1, 1)), u"B");
    EXPECT_EQ(refs->Query(QueryParams(3, 3, 1)), u"Default");
}

TEST(trelCheckInInfo, DefaultTimesSurviveARoundTrip)
{
    trelCheckInInfo out;
    ReaderOf in(Written(out));
    trelCheckInInfo back;
    back.m_nModTime = 5;
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.m_nModTime, -1);
    EXPECT_EQ(back.m_nCreateTime, -1);
    EXPECT_EQ(back.m_docRevInfo.Get(), nullptr);
}

TEST(trelCheckInInfo, RevisionRecordOwnership)
{
    // A message without a revision record keeps the borrowed one; one with a
    // revision record replaces it without deleting the lender's record.
    trelDocRevInfo2 lent;
    lent.SetRev(u"lent");
    trelCheckInInfo checkIn;
    checkIn.SetInfo(u"d", u"r", u"p", u"u", u"n", 1, 2, &lent, trelCheckInInfo::kCopyDocRev, 0, u"", false);
    EXPECT_EQ(lent.GetQueryParent(), static_cast<QueryInfo*>(&checkIn));

    trelCheckInInfo without;
    without.m_strDoc = u"other";
    ReaderOf first(Written(without));
    ASSERT_TRUE(checkIn.Read(first));
    EXPECT_EQ(checkIn.m_strDoc, u"other");
    EXPECT_EQ(checkIn.m_docRevInfo.Get(), &lent);
    EXPECT_FALSE(checkIn.m_docRevInfo.IsOwned());

    trelDocRevInfo2 sent;
    sent.SetRev(u"sent");
    trelCheckInInfo with;
    with.SetInfo(u"d", u"r", u"p", u"u", u"n", 1, 2, &sent, trelCheckInInfo::kCheckIn, 0, u"", false);
    ReaderOf second(Written(with));
    ASSERT_TRUE(checkIn.Read(second));
    ASSERT_NE(checkIn.m_docRevInfo.Get(), &lent);
    EXPECT_TRUE(checkIn.m_docRevInfo.IsOwned());
    EXPECT_EQ(checkIn.m_docRevInfo.Get()->GetRev(), u"sent");
    // The lender's record is untouched (and still alive).
    EXPECT_EQ(lent.GetRev(), u"lent");

    // A second message with a record replaces the owned one (freed).
    ReaderOf third(Written(with));
    ASSERT_TRUE(checkIn.Read(third));
    EXPECT_TRUE(checkIn.m_docRevInfo.IsOwned());

    // Handing the check-in the record it read keeps it the check-in's: it is
    // still freed with the check-in (the sanitizer would see a leak).
    trelDocRevInfo2* read = checkIn.m_docRevInfo.Get();
    checkIn.SetInfo(u"d", u"r", u"p", u"u", u"n", 1, 2, read, trelCheckInInfo::kCheckIn, 0, u"", false);
    EXPECT_EQ(checkIn.m_docRevInfo.Get(), read);
    EXPECT_TRUE(checkIn.m_docRevInfo.IsOwned());
}

TEST(trelCheckInInfo, WrongModeTouchesNothing)
{
    trelCheckInInfo checkIn;
    checkIn.m_strDoc = u"keep";
    XMLStore writer(XMLStore::MODE_WRITE);
    EXPECT_FALSE(checkIn.Read(writer));
    EXPECT_EQ(checkIn.m_strDoc, u"keep");
    ReaderOf reader(trel_HexToBytes("00 00 00 00"));
    EXPECT_FALSE(checkIn.Write(reader));
    EXPECT_EQ(reader.GetRemaining(), 4u);
}

TEST(trelCheckInInfo, Queries)
{
    trelCheckInInfo checkIn(u"d", u"r", u"p", u"u", u"n", 0, 0, nullptr, 0, 0, u"", false);
    struct Case {
        int32_t level, field, mode;
        trelString answer;
    } cases[] = {
        {1, 0, 1, u"d"},
        {2, 1, 1, u"r"},
        {4, 2, 1, u"p"},
        {2, 4, 1, u"u"},
        // The configuration field and modes other than 1 give nothing.
        {1, 3, 1, u""},
        {1, 0, 3, u""},
        {1, 0, 0, u""},
        {1, 0, 2, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkIn.Query(QueryParams(c.level, c.field, c.mode)), c.answer)
            << c.level << "," << c.field << "," << c.mode;
    EXPECT_EQ(checkIn.SetQueryParent(&checkIn), nullptr);
    EXPECT_EQ(checkIn.GetQueryParent(), nullptr);
    EXPECT_EQ(checkIn.GetRequestType(), 61);
    EXPECT_TRUE(checkIn.IsValid());
    EXPECT_FALSE(trelCheckInInfo().IsValid());
}

TEST(trelDocRevInfo2, AccessReadFromAMessage)
{
    for (int32_t sent : {-1, 0, 1, 2, 3, 4, 5, 100}) {
        trelDocRevInfo2 out;
        out.SetAccess(sent);
        ReaderOf in(Written(out));
        trelDocRevInfo2 back;
        ASSERT_TRUE(back.Read(in));
        const int32_t expected = (sent == 1 || sent == 2 || sent == 4) ? sent : 3;
        EXPECT_EQ(back.GetAccess(), expected) << sent;
    }
}

TEST(trelDocRevInfo2, QueriesAndWiring)
{
    trelCheckInInfo checkIn(u"doc", u"ignored", u"proj", u"u", u"", 0, 0, nullptr, 0, 0, u"", false);
    trelDocRevInfo2 revision(&checkIn);
    revision.SetRev(u"C");
    EXPECT_EQ(revision.Query(QueryParams(2, 1, 1)), u"C");
    EXPECT_EQ(revision.Query(QueryParams(2, 0, 1)), u"");
    EXPECT_EQ(revision.Query(QueryParams(1, 0, 1)), u"doc");
    EXPECT_EQ(revision.Query(QueryParams(2, 1, 3)), u"");
    // Document-level properties carry the empty configuration name: the key
    // climbs through the revision to the check-in, which has none.
    EXPECT_EQ(revision.GetPropertyInfo()->Query(QueryParams(3, 3, 1)), u"");
    EXPECT_EQ(revision.GetPropertyInfo()->Query(QueryParams(2, 1, 1)), u"C");
    // A top-level configuration entry has no enclosing configuration.
    trelConfigEntry* entry = revision.GetConfigInfo()->AddEntry();
    entry->SetName(u"Default");
    EXPECT_EQ(entry->Query(QueryParams(3, 3, 3)), u"");
    EXPECT_EQ(entry->Query(QueryParams(3, 3, 1)), u"Default");

    EXPECT_FALSE(revision.LoadFileData());
    EXPECT_FALSE(revision.SaveFileData(nullptr));
}

TEST(trelDocRevInfo2, ForEachItemConfigReachesTheItemsConfigurations)
{
    trelCheckInInfo checkIn(u"top.asm", u"B", u"p", u"u", u"", 0, 0, nullptr, 0, 0, u"", false);
    trelDocRevInfo2 revision(&checkIn);
    revision.SetRev(u"B");
    for (const char16_t* name : {u"Big", u"Small"}) {
        trelConfigEntry* config = revision.GetConfigInfo()->AddEntry();
        config->SetName(name);
        trelItemInfo* refs = config->GetRef(true);
        refs->SetItem(u"bolt.prt", u"A", u"M6", 1, 0);
        refs->SetItem(u"bolt.prt", u"A", u"M8", 1, 0);
    }
    // Where-used lists were never made: nothing, and nothing is created.
    int calls = 0;
    revision.ForEachItemConfig([&](trelConfigEntry*, void*) { ++calls; }, 2, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(revision.GetConfigInfo()->Find(u"Big")->GetWhereUsed(false), nullptr);

    // The keys the check-in puts to each item configuration it receives.
    std::vector<trelString> seen;
    revision.ForEachItemConfig(
        [&](trelConfigEntry* itemConfig, void* context) {
            EXPECT_EQ(context, &seen);
            trelString line = itemConfig->Query(QueryParams(4, 0, 1)) + u"|" + itemConfig->Query(QueryParams(4, 1, 1)) +
                              u"|" + itemConfig->Query(QueryParams(1, 0, 1)) + u"|" +
                              itemConfig->Query(QueryParams(2, 1, 1)) + u"|" + itemConfig->Query(QueryParams(3, 3, 3)) +
                              u"|" + itemConfig->GetName();
            seen.push_back(line);
        },
        1, &seen);
    const std::vector<trelString> expected = {u"bolt.prt|A|top.asm|B|Big|M6", u"bolt.prt|A|top.asm|B|Big|M8",
                                              u"bolt.prt|A|top.asm|B|Small|M6", u"bolt.prt|A|top.asm|B|Small|M8"};
    EXPECT_EQ(seen, expected);
}

namespace {

// A check-in message whose revision's configurations and items nest depth
// times: configuration entry -> "Ref" item list -> item entry -> its
// configuration list -> entry -> ...
std::string DeepCheckIn(int depth)
{
    const std::string emptyString = trel_HexToBytes(kEmptyString);
    const std::string zero = trel_HexToBytes("00 00 00 00");
    const std::string one = trel_HexToBytes("01 00 00 00");
    std::string open;  // the fields before each level's nested list
    std::string close; // what each level still owes after it
    // Configuration entry: Name, Alt, Desc, Quantity, State, "Ref" present,
    // item list Count 1, item entry: six strings, State, IsLibraryDoc,
    // LinkType, then its configuration list: Size 1.
    std::string level = emptyString + emptyString + emptyString + zero + one + one + one;
    for (int i = 0; i < 6; ++i)
        level += emptyString;
    level += zero + zero + zero + one;
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += level;
    // The innermost entry: no lists and no properties.
    body += emptyString + emptyString + emptyString + zero + one;
    for (int i = 0; i < 7; ++i)
        body += zero;
    // Every level closes: ExtRef .. AttachmentWhereUsed and Properties absent.
    for (int i = 0; i < depth; ++i)
        for (int j = 0; j < 6; ++j)
            body += zero;
    std::string revision = emptyString + zero + one + trel_HexToBytes("03 00 00 00") + zero + one + body;
    return trel_HexToBytes(kCheckInHead) + one + revision + trel_HexToBytes(kCheckInTail);
}

} // namespace

TEST(trelCheckInInfo, DeepNestingIsRefusedAsATransferError)
{
    // A modest depth reads whole; a thousand levels are refused before the
    // stack is at risk, as a store failure (answered as error 40).
    {
        ReaderOf in(DeepCheckIn(3));
        trelCheckInInfo checkIn;
        ASSERT_TRUE(checkIn.Read(in));
        EXPECT_EQ(in.GetRemaining(), 0u);
    }
    ReaderOf in(DeepCheckIn(1000));
    trelCheckInInfo checkIn;
    try {
        (void)checkIn.Read(in); // throws
        FAIL() << "a message nested 1000 deep was read";
    } catch (const XMLStoreException& e) {
        EXPECT_EQ(trel_StoreError(e).GetCode(), TREL_ERR_TRANSFER);
    }
}

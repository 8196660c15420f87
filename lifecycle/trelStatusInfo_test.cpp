// The lifecycle definition as a record and as text: flag strings of every
// version, the one-line forms of the rules read and written back, the wire
// form, and messages that must be refused.
#include "lifecycle/trelRequestSetStatusInfo.h"
#include "lifecycle/trelResponseGetStatusInfo.h"
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusRuleAccessControl.h"
#include "lifecycle/trelStatusRuleChangeFromSubsequentItem.h"
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"
#include "lifecycle/trelStatusRuleFactory.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Widens each byte to one UTF-16 unit, so it suits ASCII literals only.
trelString U(const char* ascii)
{
    return trelString(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The definition of the acceptance example: active, owner and administrator
// changes and "only administrators change earlier revisions" on; "In Work"
// without rules; "Released" with a revision restriction allowing the
// primary position and working copies, and "no change from a subsequent
// status".
void MakeExample(trelStatusInfo& info)
{
    info.m_bActive = true;
    info.m_bOwnerChange = true;
    info.m_bAdminChange = true;
    info.m_bOnlyAdminsChangePrevRevs = true;
    info.AddItem()->SetValue(u"In Work");
    trelStatusItem* released = info.AddItem();
    released->SetValue(u"Released");
    // The casts assume AddRule(1) makes a revision restriction and AddRule(6) the
    // subsequent-status rule; the wire test expects these two types in this order.
    auto* restriction = static_cast<trelStatusRuleCheckInRevRestriction*>(released->AddRule(1));
    restriction->SetAllow(0, true);
    restriction->SetAllow(3, true);
    static_cast<trelStatusRuleChangeFromSubsequentItem*>(released->AddRule(6))->SetAllowed(false);
}

// Little-endian u32 and a wire string, written out by hand.
std::string Int(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Str(const char* ascii)
{
    // Int(1), then the byte count (two per character), then the text as UTF-16LE; e.g. "ab" gives
    // 01 00 00 00, 04 00 00 00, 61 00 62 00.
    std::string bytes = Int(1) + Int(static_cast<uint32_t>(2 * std::char_traits<char>::length(ascii)));
    for (const char* c = ascii; *c; ++c)
        bytes += std::string{*c, '\0'};
    return bytes;
}

} // namespace

TEST(trelStatusInfo, FlagStringsOfEveryVersionSetOnlyTheFlagsTheyCarry)
{
    // Each case gives the state expected after reading, whether or not the text is accepted; a
    // refused text must leave the starting values, e.g. "011" is under four characters and "21100"
    // is under the six that version 2 needs.
    struct Case {
        const char* text;
        bool accepted;
        // Owner, admin, security, specific user change, only admins; user.
        bool owner, admin, security, specific, onlyAdmins;
        const char* user;
    };
    // Start: the defaults (owner and admin on), security and "only admins"
    // on so that versions without them show they keep them, user "keep".
    const Case cases[] = {
        {"0111bob", true, true, true, true, true, true, "bob"},
        {"0110carl", true, true, true, true, false, true, "keep"},
        {"0001", true, false, false, true, true, true, ""},
        {"011", false, true, true, true, false, true, "keep"},
        {"1000", false, true, true, true, false, true, "keep"},
        {"10010", true, false, false, true, false, true, "keep"},
        {"10011ann", true, false, false, true, true, true, "ann"},
        {"211001", true, true, true, false, false, true, "keep"},
        {"200110ann", true, false, false, true, true, false, "ann"},
        {"21100", false, true, true, true, false, true, "keep"},
        {"3111111", false, true, true, true, false, true, "keep"},
        {"2x1y1z", true, false, true, false, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        trelStatusInfo info;
        // These starting values are what show which switches a version leaves alone: "10010" keeps
        // only-admins on, and "0110carl" keeps the user "keep" because its specific digit is 0.
        info.m_bSecurityEnabled = true;
        info.m_bOnlyAdminsChangePrevRevs = true;
        info.m_strSpecificUser = u"keep";
        // "2x1y1z" is accepted because only '1' counts as on, giving owner off, admin on, security
        // off, specific on, only-admins off and an empty user after position 6.
        EXPECT_EQ(info.FromFlagString(U(c.text)), c.accepted);
        EXPECT_EQ(info.m_bOwnerChange, c.owner);
        EXPECT_EQ(info.m_bAdminChange, c.admin);
        EXPECT_EQ(info.m_bSecurityEnabled, c.security);
        EXPECT_EQ(info.m_bSpecificUserChange, c.specific);
        EXPECT_EQ(info.m_bOnlyAdminsChangePrevRevs, c.onlyAdmins);
        EXPECT_EQ(info.m_strSpecificUser, U(c.user));
    }
}

TEST(trelStatusInfo, TheWriterAlwaysWritesVersionTwoAndTheUserOnlyWhenItCounts)
{
    trelStatusInfo info;
    info.m_strSpecificUser = u"ann";
    // The defaults put owner and admin on and the rest off, giving "211000"; the stored "ann" is
    // left out because SpecificUserChange is off.
    EXPECT_EQ(info.ToFlagString(), u"211000");
    info.m_bSpecificUserChange = true;
    info.m_bSecurityEnabled = true;
    info.m_bOwnerChange = false;
    // The digit order is owner, admin, security, specific, only-admins (0,1,1,1,0), followed by
    // the user now that it counts.
    EXPECT_EQ(info.ToFlagString(), u"201110ann");
}

TEST(trelStatusRule, StringsAreReadAndWrittenBackOrRefusedLeavingTheRuleAsItWas)
{
    struct Case {
        int type;
        const char16_t* text;
        int code;
        const char16_t* written; // after a successful read
    };
    // U+000B separates the fields of a type 5 string; a list shorter than its stated count is
    // written back with one more separator, and "-3" comes back as 0.
    const trelString vt(1, u'\x0B');
    const trelString oneReader = trelString(u"11001") + vt + u"0" + vt + u"ann" + vt;
    const trelString shortList = trelString(u"10002") + vt + u"0" + vt + u"ann" + vt;
    const trelString shortListBack = trelString(u"10002") + vt + u"0" + vt + u"ann" + vt + vt;
    const trelString negative = trelString(u"0100-3") + vt + u"1" + vt + u"bob" + vt;
    const trelString negativeBack = trelString(u"01000") + vt + u"1" + vt + u"bob" + vt;
    const trelString tooMany = trelString(u"11009999") + vt + u"0" + vt + u"ann" + vt;
    // Among the expectations: trailing text after type 1's digits is ignored, types 4 and 7 write
    // their first digit back as 1 and keep an empty name after the comma, and the refusals report
    // 83 or 13.
    const Case cases[] = {
        {1, u"01001", 0, u"01001"},
        {1, u"01001xyz", 0, u"01001"},
        {1, u"0000007", 0, u"00001"},
        {1, u"0100", 83, nullptr},
        {1, u"11001", 83, nullptr},
        {4, u"15,Released", 0, u"15,Released"},
        {4, u"03", 0, u"13,"},
        {4, u"15,", 0, u"15,"},
        {4, u"112,Released", 83, nullptr},
        {4, u"1x,Released", 83, nullptr},
        {4, u"0", 83, nullptr},
        {4, u"25,Released", 83, nullptr},
        {7, u"12,In Work", 0, u"12,In Work"},
        {7, u"04", 0, u"14,"},
        {7, u"1", 83, nullptr},
        {6, u"0", 0, u"0"},
        {6, u"12", 0, u"1"},
        {6, u"abc", 0, u"0"},
        {2, u"Archive", 0, u"Archive"},
        {2, u"", 13, nullptr},
        {3, u"ann", 0, u"ann"},
        {3, u"", 0, u""},
        {5, oneReader.c_str(), 0, oneReader.c_str()},
        {5, shortList.c_str(), 0, shortListBack.c_str()},
        {5, negative.c_str(), 0, negativeBack.c_str()},
        {5, u"110", 13, nullptr},
        {5, tooMany.c_str(), 13, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(trel_Format(u"type %d \"%s\"", c.type, trelString(c.text))));
        // The rule's string before reading is kept to check that a refused text leaves the rule
        // unchanged.
        std::unique_ptr<trelStatusRule> rule = trelStatusRuleFactory::CreateRule(c.type);
        ASSERT_TRUE(rule);
        const trelString before = rule->ToString();
        const trelError e = rule->FromString(c.text);
        EXPECT_EQ(e.GetCode(), c.code);
        EXPECT_EQ(rule->ToString(), c.written ? trelString(c.written) : before);
        // The empty move-to-project string is the only case whose message text is checked.
        if (c.type == 2 && c.code == 13) {
            EXPECT_EQ(e.GetMessage(), u"trelStatusRuleMoveToProject() -- Empty project not supported.");
        }
    }
}

TEST(trelStatusRule, OnlyRulesWhoseStringReadsBackAreValid)
{
    std::unique_ptr<trelStatusRule> move = trelStatusRuleFactory::CreateRule(2);
    EXPECT_FALSE(move->IsValid());
    ASSERT_TRUE(move->FromString(u"Archive").IsOK());
    EXPECT_TRUE(move->IsValid());
    // Types 4 and 7 accept "19,Released" as valid; a behaviour of 12 loaded from the wire reads
    // fine but must report invalid.
    for (int type : {4, 7}) {
        std::unique_ptr<trelStatusRule> rule = trelStatusRuleFactory::CreateRule(type);
        ASSERT_TRUE(rule->FromString(u"19,Released").IsOK());
        EXPECT_TRUE(rule->IsValid());
        // A behaviour of two digits (possible on the wire) would be written
        // as "112,Released", which no reader takes.
        XMLStore in(XMLStore::MODE_READ);
        // The rule's record holds the behaviour as an int followed by the name as a wire string.
        in.SetContent(Int(12) + Str("Released"));
        ASSERT_TRUE(rule->Read(in));
        EXPECT_FALSE(rule->IsValid()) << type;
    }
    // The factory returns null for 0 and 8, just outside types 1 to 7.
    EXPECT_FALSE(trelStatusRuleFactory::CreateRule(0));
    EXPECT_FALSE(trelStatusRuleFactory::CreateRule(8));
}

TEST(trelStatusRule, ACloneIsADeepCopyAndAnAccessRuleCloneAwaitsItsExpansion)
{
    trelStatusInfo info;
    MakeExample(info);
    auto* access = static_cast<trelStatusRuleAccessControl*>(info.GetItems()[0]->AddRule(5));
    access->m_bReadRestriction = true;
    access->m_readExceptions = {u"ann", u"design"};
    access->m_writeExceptions = {u"bob"};
    // After RefreshUsersFromList the original needs no expansion; the clone made by CopyFrom must
    // need it again while keeping both exception lists.
    access->RefreshUsersFromList();
    EXPECT_FALSE(access->NeedsExpansion());

    trelStatusInfo copy;
    ASSERT_TRUE(copy.CopyFrom(&info));
    // A null source fails, and the FieldsEqual check after it shows the earlier copy is intact.
    EXPECT_FALSE(copy.CopyFrom(nullptr));
    EXPECT_TRUE(trel_FieldsEqual(info, copy));
    ASSERT_EQ(copy.GetItems().size(), 2u);
    // Distinct pointers for every rule show that the two definitions share no rule object.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(copy.GetItems()[i]->GetRuleCount(), info.GetItems()[i]->GetRuleCount());
        for (int r = 0; r < info.GetItems()[i]->GetRuleCount(); ++r)
            EXPECT_NE(copy.GetItems()[i]->GetRules()[r].get(), info.GetItems()[i]->GetRules()[r].get());
    }
    auto* cloned = static_cast<trelStatusRuleAccessControl*>(copy.GetItems()[0]->FindRuleByType(5));
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->m_readExceptions, access->m_readExceptions);
    EXPECT_EQ(cloned->m_writeExceptions, access->m_writeExceptions);
    EXPECT_TRUE(cloned->NeedsExpansion());
}

TEST(trelStatusInfo, DuplicateNamesWithoutRegardToCaseAreRefusedWith80)
{
    trelStatusInfo info;
    info.AddItem()->SetValue(u"Released");
    EXPECT_TRUE(info.Validate());
    // "released" differs only in case, so Validate throws 80, while FindItem, which also ignores
    // case, returns the first item.
    info.AddItem()->SetValue(u"released");
    try {
        info.Validate();
        ADD_FAILURE() << "no error";
    } catch (const trelError& e) {
        EXPECT_EQ(e.GetCode(), 80);
    }
    EXPECT_EQ(info.FindItem(u"RELEASED"), info.GetItems()[0].get());
}

// The response of request 66 carrying the example definition, byte by byte.
TEST(trelStatusInfo, TheExampleTravelsInItsWireForm)
{
    trelStatusInfo info;
    MakeExample(info);
    trelResponseGetStatusInfo response;
    response.SetRecord(&info);
    // After the empty error record and the presence flag come Active 1, SecurityEnabled 0,
    // OwnerChange 1, AdminChange 1, OnlyAdminsChangePrevRevs 1, SpecificUserChange 0, an empty
    // user and Count 2; each item is its name and rule count, then each rule's type and fields:
    // type 1 with allow flags 1,0,0,1 and type 6 with 0.
    const std::string expected = Int(0) + Str("") + // the error record
                                 Int(1) +           // the definition is present
                                 Int(1) + Int(0) + Int(1) + Int(1) + Int(1) + Int(0) + Str("") + Int(2) +
                                 Str("In Work") + Int(0) +                    //
                                 Str("Released") + Int(2) +                   //
                                 Int(1) + Int(1) + Int(0) + Int(0) + Int(1) + // restriction
                                 Int(6) + Int(0);                             // subsequent
    const std::string bytes = Written(response);
    EXPECT_EQ(trel_BytesToHex(bytes), trel_BytesToHex(expected));

    trelResponseGetStatusInfo read;
    ReaderOf in(bytes);
    ASSERT_TRUE(read.Read(in));
    // The reader must consume exactly the bytes that were written, and the response must own the
    // record it built.
    EXPECT_EQ(in.GetRemaining(), 0u);
    ASSERT_TRUE(read.GetRecord());
    EXPECT_TRUE(read.IsOwned());
    EXPECT_TRUE(trel_FieldsEqual(info, *read.GetRecord()));
}

TEST(trelStatusInfo, AnUnknownRuleTypeFailsTheWholeMessage)
{
    // 0 and 8 lie just outside the factory's types, and 0xFFFFFFFF is the largest value; each must
    // make Read throw.
    for (uint32_t type : {0u, 8u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        // After the leading value, the presence flag, six switches and an empty user comes one
        // item, "Released", with one rule whose type is the case value and a trailing zero int.
        const std::string message = Int(1046) + Int(1) + Int(1) + Int(0) + Int(1) + Int(1) + Int(0) + Int(0) + Str("") +
                                    Int(1) + Str("Released") + Int(1) + Int(type) + Int(0);
        trelRequestSetStatusInfo request;
        ReaderOf in(message);
        EXPECT_THROW((void)request.Read(in), XMLStoreException);
    }
}

// Every cut of a valid message, and counts that cannot fit: the store's
// exception or a definition, never more.
TEST(trelStatusInfo, CutAndInflatedMessagesAreRefusedCleanly)
{
    trelStatusInfo info;
    MakeExample(info);
    trelRequestSetStatusInfo request;
    request.SetRecord(&info);
    const std::string good = Written(request);
    // Every prefix, from empty to one byte short, is tried; Read may return or throw the store's
    // exception, and nothing else is checked.
    for (size_t n = 0; n < good.size(); ++n) {
        trelRequestSetStatusInfo read;
        ReaderOf in(good.substr(0, n));
        try {
            (void)read.Read(in); // a cut message: only that nothing worse than the exception happens
        } catch (const XMLStoreException&) {
        }
    }
    // Six zero switch ints and an empty user, then a Count of 0x7FFFFFFF with no item bytes after
    // it: Read must throw rather than act on that count.
    const std::string inflated = Int(1046) + Int(1) + std::string(24, '\0') + Str("") + Int(0x7FFFFFFF);
    trelRequestSetStatusInfo read;
    ReaderOf in(inflated);
    EXPECT_THROW((void)read.Read(in), XMLStoreException);
}

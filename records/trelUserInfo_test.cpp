/*
 * Checks the bytes a user record writes, empty and filled, in field order. It checks that those
 * bytes read back to equal fields and that dumps leave out the password. It also checks that any
 * non-zero admin flag reads as true until Clear.
 */
#include "records/trelUserInfo.h"

#include "foundation/XMLStore.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty string: flag 1, byte count 0.
constexpr const char* kEmpty = "01000000 00000000 ";

TEST(trelUserInfo, EmptyRecordIsSevenEmptyStringsAndAZeroFlag)
{
    trelUserInfo info;
    std::string hex;
    for (int i = 0; i < 7; ++i)
        hex += kEmpty;
    hex += "00000000";
    // Both sides go through the hex helpers, so spacing in the expected hex does not affect the
    // comparison.
    EXPECT_EQ(trel_BytesToHex(Written(info)), trel_BytesToHex(trel_HexToBytes(hex)));
}

TEST(trelUserInfo, FilledRecordInFieldOrder)
{
    trelUserInfo info;
    info.SetUserName(u"bob");
    info.SetDisplayName(u"Bo");
    info.SetEmail(u"e");
    info.SetComment(u"c");
    info.SetPassword(u"pw");
    info.SetCustomPropertyString(u"v");
    info.SetCustomPropertyFilter(u"f");
    info.SetIsAdmin(true);
    const std::string expected = trel_HexToBytes("01000000 06000000 6200 6F00 6200" // UserName "bob"
                                                 "01000000 04000000 4200 6F00"      // DisplayName "Bo"
                                                 "01000000 02000000 6500"           // Email "e"
                                                 "01000000 02000000 6300"           // Comment "c"
                                                 "01000000 04000000 7000 7700"      // Password "pw"
                                                 "01000000 02000000 7600"           // CustomPropertyString "v"
                                                 "01000000 02000000 6600"           // CustomPropertyFilter "f"
                                                 "01000000");                       // IsAdmin
    EXPECT_EQ(trel_BytesToHex(Written(info)), trel_BytesToHex(expected));

    trelUserInfo back;
    ReaderOf in(expected);
    // Reading the expected bytes gives a record equal, field by field, to the one written.
    ASSERT_TRUE(back.Read(in));
    EXPECT_TRUE(trel_FieldsEqual(info, back));
    // The password text must not appear anywhere in a dump of the read record.
    EXPECT_EQ(trel_DumpFields(back).find(u"pw"), trelString::npos);
}

TEST(trelUserInfo, AnyNonZeroFlagReadsAsAdministrator)
{
    std::string hex;
    for (int i = 0; i < 7; ++i)
        hex += kEmpty;
    // Seven empty strings, then the flag 7: it is not 1, yet it reads as admin.
    hex += "07000000";
    trelUserInfo info;
    ReaderOf in(trel_HexToBytes(hex));
    ASSERT_TRUE(info.Read(in));
    EXPECT_TRUE(info.GetIsAdmin());
    // Clear resets the flag along with the texts.
    info.Clear();
    EXPECT_FALSE(info.GetIsAdmin());
}

} // namespace

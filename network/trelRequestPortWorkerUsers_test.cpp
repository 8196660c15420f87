// The request port's handlers of users, groups and definitions over
// loopback sockets, on a small generated vault with users and groups.
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

class RequestUsers : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann",
                    std::u16string_view password = u"")
    {
        return trel_AskRequestPort(vault.RequestPort(), user,
                                   password.empty() ? u"pw-" + std::u16string(user) : std::u16string(password), code,
                                   body);
    }

    trelTestRequestVault vault;
};

const std::string kNoError = U32(0) + StoreString(u"");

// A user's record in a message: seven texts and the administrator flag.
std::string UserRecord(std::u16string_view name, std::u16string_view display, std::u16string_view password, bool admin)
{
    return StoreString(name) + StoreString(display) + StoreString(u"") + StoreString(u"") + StoreString(password) +
           StoreString(u"") + StoreString(u"") + U32(admin ? 1 : 0);
}

std::string StoreArray(const std::vector<std::u16string>& values)
{
    std::string bytes = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& value : values)
        bytes += StoreString(value);
    return bytes;
}

} // namespace

TEST_F(RequestUsers, NamesOfUsersAndOfCustomProperties)
{
    // 36 is answered without a valid login.
    EXPECT_EQ(Ask(36, U32(7), u"nobody", u"wrong"), U32(0) + ArchiveStringArray({u"adm", u"ann", u"bob", u"carol"}));
    // 37 and 90 give the same answer: status 0 and the definitions' names.
    const std::vector<std::u16string> names(vault.Model().customProperties.begin(),
                                            vault.Model().customProperties.end());
    EXPECT_EQ(Ask(37, U32(0)), U32(0) + ArchiveStringArray(names));
    EXPECT_EQ(Ask(90, U32(0)), U32(0) + ArchiveStringArray(names));
}

TEST_F(RequestUsers, UserRecordsReadAndStored)
{
    // 47: another user's record without the password; one's own with it.
    EXPECT_EQ(Ask(47, Message(StoreString(u"bob"))), Message(kNoError + U32(1) + UserRecord(u"bob", u"", u"", false)));
    EXPECT_EQ(Ask(47, Message(StoreString(u"BOB")), u"bob"),
              Message(kNoError + U32(1) + UserRecord(u"bob", u"", u"pw-bob", false)));
    EXPECT_EQ(Ask(47, Message(StoreString(u"adm")), u"adm"),
              Message(kNoError + U32(1) + UserRecord(u"adm", u"", u"pw-adm", true)));
    // 48: one's own record in any case; another's only for an administrator.
    EXPECT_EQ(Ask(48, Message(U32(48) + U32(1) + UserRecord(u"BOB", u"Bob B.", u"pw-bob", false)), u"bob"),
              Message(kNoError));
    EXPECT_EQ(Ask(48, Message(U32(48) + U32(1) + UserRecord(u"ann", u"Ann A.", u"x", false)), u"bob"),
              Message(U32(34) + StoreString(u"")));
    EXPECT_EQ(Ask(48, Message(U32(48) + U32(1) + UserRecord(u"ann", u"Ann A.", u"pw-ann", false)), u"adm"),
              Message(kNoError));
    EXPECT_EQ(Ask(47, Message(StoreString(u"ann")), u"carol"),
              Message(kNoError + U32(1) + UserRecord(u"ann", u"Ann A.", u"", false)));
    // The record stored the name as it was written.
    EXPECT_EQ(Ask(47, Message(StoreString(u"bob")), u"carol"),
              Message(kNoError + U32(1) + UserRecord(u"BOB", u"Bob B.", u"", false)));
    // A request that carries no record: 13.
    EXPECT_EQ(Ask(48, Message(U32(48) + U32(0)), u"bob"), Message(U32(13) + StoreString(u"")));
}

TEST_F(RequestUsers, GroupMembersAlwaysCarryBothLists)
{
    EXPECT_EQ(Ask(75, Message(StoreString(u"staff"))),
              Message(kNoError + StoreArray({u"ann"}) + StoreArray({u"readers"})));
    // An empty or unsafe name: 61, and still both (empty) lists.
    for (const char16_t* bad : {u"", u"..\\staff"})
        EXPECT_EQ(Ask(75, Message(StoreString(bad))),
                  Message(U32(61) + StoreString(u"") + StoreArray({}) + StoreArray({})));
}

TEST_F(RequestUsers, DrawingSettingsAndMappingsCarryOnePresenceFlag)
{
    // 71: the record's presence flag, then the drawings (none) and the
    // options, without flags of their own.
    EXPECT_EQ(Ask(71, Message(U32(71))), Message(kNoError + U32(1) + U32(0) + U32(3) + U32(0)));
    // 77 and 78: a copy of each mapping (empty here).
    EXPECT_EQ(Ask(77, Message(U32(77))), Message(kNoError + U32(1) + U32(0)));
    EXPECT_EQ(Ask(78, Message(U32(78))), Message(kNoError + U32(1) + U32(0)));
}

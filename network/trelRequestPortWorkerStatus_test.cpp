// The status handlers of both ports over loopback sockets, on a small
// generated vault with users (trelTestRequestVault): the definition set by
// the admin port (1046) and read back by both (66, 1047), then statuses set
// (67), read (82), validated (104) and listed (105).
#include "platform/trelFileSystem.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

// An active definition with OwnerChange, AdminChange and
// OnlyAdminsChangePrevRevs on: "In Work" without rules, "Released" with a
// check-in revision restriction (Allow0 and Allow3) and a change from a
// subsequent status that is not allowed.
const char kDefinition[] = "01 00 00 00"             // Active
                           "00 00 00 00"             // SecurityEnabled
                           "01 00 00 00"             // OwnerChange
                           "01 00 00 00"             // AdminChange
                           "01 00 00 00"             // OnlyAdminsChangePrevRevs
                           "00 00 00 00"             // SpecificUserChange
                           "01 00 00 00 00 00 00 00" // SpecificUser ""
                           "02 00 00 00"             // Count
                           "01 00 00 00 0E 00 00 00 49 00 6E 00 20 00 57 00 6F 00 72 00 6B 00"       // "In Work"
                           "00 00 00 00"                                                             // no rules
                           "01 00 00 00 10 00 00 00 52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00" // "Released"
                           "02 00 00 00"                                                             // two rules
                           "01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00" // type 1: Allow 1 0 0 1
                           "06 00 00 00 00 00 00 00";                                    // type 6: Allowed 0

// The table the definition is kept in, as its text form writes it.
std::string StatusTable()
{
    const std::u16string text = u"#D4\t3\r\n\t-1\t211001\r\nIn Work\t0\t\r\nReleased\t1\t01001\r\nReleased\t6\t0\r\n";
    return "\xFF\xFE" + Utf16Le(text);
}

const std::string kNoError = U32(0) + StoreString(u"");

class RequestStatuses : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, const std::string& payload, std::u16string_view user = u"adm")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, Message(payload));
    }
    std::string Admin(uint32_t code, const std::string& payload)
    {
        return trel_TestExchange(vault.Ports().AdminPort(),
                                 AdminFrame(u"adm", u"pw-adm", u"", code, kBuild, 1) + Message(payload), nullptr, true);
    }
    void SetDefinition()
    {
        ASSERT_EQ(Hex(Admin(1046, U32(1046) + U32(1) + trel_HexToBytes(kDefinition))), Hex(Message(kNoError)));
    }
    // Documents kept under revision management, by position.
    std::u16string Document(size_t n)
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (vault.Model().projects[d.project].name != vault.OpenProject() && n-- == 0)
                return d.name;
        return u"";
    }
    static std::string Hex(const std::string& bytes) { return trel_BytesToHex(bytes); }

    trelTestRequestVault vault;
};

TEST_F(RequestStatuses, DefinitionSetOnTheAdminPortIsStoredAndReadBackByBothPorts)
{
    SetDefinition();
    std::string table;
    ASSERT_EQ(trelFileSystem::ReadFile(vault.Ports().Vault().Sub(u"tvxrc\\status_defs.trel"), table), 0u);
    EXPECT_EQ(Hex(table), Hex(StatusTable()));

    const std::string answer = Message(kNoError + U32(1) + trel_HexToBytes(kDefinition));
    EXPECT_EQ(Hex(Ask(66, U32(66), u"ann")), Hex(answer));
    EXPECT_EQ(Hex(Admin(1047, U32(1047))), Hex(answer));
}

TEST_F(RequestStatuses, StatusesAreSetReadValidatedAndListed)
{
    SetDefinition();
    const std::u16string first = Document(0), second = Document(1);
    const std::string released = StoreString(u"Released");

    // 67: request code, a present set of one item.
    EXPECT_EQ(Hex(Ask(67, U32(67) + U32(1) + U32(1) + StoreString(first) + StoreString(u"") + released + U32(0))),
              Hex(Message(kNoError)));
    // ann is neither the owner nor an administrator: the item is not applied.
    EXPECT_EQ(
        Hex(Ask(67, U32(67) + U32(1) + U32(1) + StoreString(second) + StoreString(u"") + released + U32(0), u"ann")),
        Hex(Message(U32(6) + StoreString(u""))));

    // 82: no request code, no error record.
    EXPECT_EQ(Hex(Ask(82, StoreString(first) + StoreString(u""))), Hex(Message(released + U32(0))));
    EXPECT_EQ(Hex(Ask(82, StoreString(second) + StoreString(u""))), Hex(Message(StoreString(u"") + U32(0))));
    EXPECT_EQ(Hex(Ask(82, StoreString(u"nowhere.mbfprt") + StoreString(u""))), Hex(Message(StoreString(u"") + U32(1))));

    // 104 for ann: a new document may take a defined status (anybody may
    // while it is not in the vault), not an undefined one; a document ann
    // does not own, none.
    const std::string docs = U32(3) + StoreString(u"new.mbfprt") + StoreString(u"new.mbfprt") + StoreString(second);
    const std::string statuses = U32(3) + released + StoreString(u"Obsolete") + released;
    EXPECT_EQ(Hex(Ask(104, docs + statuses, u"ann")), Hex(Message(U32(3) + U32(0) + StoreString(u"") + U32(82) +
                                                                  StoreString(u"") + U32(84) + StoreString(u""))));

    // 105: one list per document, in request order.
    const std::string both = U32(2) + StoreString(u"In Work") + released;
    EXPECT_EQ(Hex(Ask(105, U32(2) + StoreString(first) + StoreString(second))),
              Hex(Message(kNoError + U32(1) + U32(2) + both + both)));
}

} // namespace

// A status name is shown by every client and written into notifications and
// the log: one with a control character or a line end, "..", an empty name
// or 300 units is refused with 13 before anything is stored. (A message's
// text ends at a NUL, so none reaches a name.) The longest name allowed is
// stored.
TEST_F(RequestStatuses, StatusNamesThatCannotBeShownAreRefusedAndNothingIsStored)
{
    SetDefinition();
    const auto definition = [](std::u16string_view name) {
        return U32(1046) + U32(1) + U32(1) + U32(0) + U32(1) + U32(1) + U32(0) + U32(0) + StoreString(u"") + U32(2) +
               StoreString(u"In Work") + U32(0) + StoreString(name) + U32(0);
    };
    const std::u16string refused[] = {u"a\r\nb", u"a\tb", u"a\x7F", u"..", u"", std::u16string(300, u'n')};
    for (const std::u16string& name : refused) {
        SCOPED_TRACE(trel_BytesToHex(trel_Utf16ToUtf8(name.substr(0, 8))));
        const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
        EXPECT_EQ(Hex(Admin(1046, definition(name))), Hex(Message(U32(13) + StoreString(u""))));
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
    }
    const std::u16string longest(255, u'n');
    EXPECT_EQ(Hex(Admin(1046, definition(longest))), Hex(Message(kNoError)));
    const std::string answer = Admin(1047, U32(1047));
    EXPECT_NE(answer.find(StoreString(longest)), std::string::npos);
}

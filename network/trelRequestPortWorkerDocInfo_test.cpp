// The document information and property-definition handlers of both ports
// over loopback sockets, on the small generated vault with users
// (trelTestRequestVault): prj001 is access-controlled (ann writes, the
// readers read, carol is not named).
#include "platform/trelFileSystem.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();
const std::string kNoError = U32(0) + StoreString(u"");

// A definition as its message form lists it: Name, System, Required, Type,
// the allowed values.
std::string Definition(std::u16string_view name, uint32_t system, uint32_t required, uint32_t type,
                       const std::vector<std::u16string>& values = {})
{
    std::string bytes =
        StoreString(name) + U32(system) + U32(required) + U32(type) + U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& value : values)
        bytes += StoreString(value);
    return bytes;
}

class DocumentInfoRequests : public ::testing::Test {
protected:
    // One request with the client type given; the answer after the
    // acknowledgement.
    std::string Ask(uint32_t code, const std::string& payload, std::u16string_view user, uint32_t clientType = 1)
    {
        trelTestClient client(vault.RequestPort());
        EXPECT_TRUE(client.Send(RequestHeader(user, u"pw-" + std::u16string(user), u"", code, kBuild, clientType)));
        const std::string ack = client.Receive(16);
        EXPECT_EQ(Hex(ack), Hex(Message(kNoError)));
        EXPECT_TRUE(client.Send(Message(payload)));
        std::string answer = client.ReceiveAll();
        EXPECT_TRUE(client.SawClose());
        return answer;
    }
    std::string Admin(uint32_t code, const std::string& payload)
    {
        return trel_TestExchange(vault.Ports().AdminPort(),
                                 AdminFrame(u"adm", u"pw-adm", u"", code, kBuild, 1) + Message(payload), nullptr, true);
    }
    // The first document of prj001.
    const trelGenDocument& Restricted()
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (vault.Model().projects[d.project].name == u"prj001")
                return d;
        ADD_FAILURE() << "prj001 has no document";
        return vault.Model().documents.front();
    }
    static std::string Hex(const std::string& bytes) { return trel_BytesToHex(bytes); }
    // The answer's payload (after the message length) begins with prefix.
    static void ExpectBegins(const std::string& answer, const std::string& prefix)
    {
        ASSERT_GE(answer.size(), 4 + prefix.size());
        EXPECT_EQ(Hex(answer.substr(4, prefix.size())), Hex(prefix));
    }
    static void ExpectEnds(const std::string& answer, const std::string& suffix)
    {
        ASSERT_GE(answer.size(), suffix.size());
        EXPECT_EQ(Hex(answer.substr(answer.size() - suffix.size())), Hex(suffix));
    }

    trelTestRequestVault vault;
};

TEST_F(DocumentInfoRequests, PropertyDefinitionsReplacedOnTheAdminPortAreReadByAllThreeCodes)
{
    // "Cost": required, a restricting list of "A" and "B".
    const std::string cost = trel_HexToBytes("01 00 00 00 08 00 00 00 43 00 6F 00 73 00 74 00" // "Cost"
                                             "00 00 00 00 01 00 00 00 02 00 00 00"             // System, Required, Type
                                             "02 00 00 00 01 00 00 00 02 00 00 00 41 00"       // "A"
                                             "01 00 00 00 02 00 00 00 42 00");                 // "B"
    ASSERT_EQ(Hex(Admin(1045, U32(1045) + U32(1) + cost)), Hex(Message(kNoError)));

    // The reserved names follow in the file, lower case: Description and
    // Number reserved as 2, the others as 1.
    const std::string answer =
        Message(kNoError + U32(7) + cost + Definition(u"description", 2, 0, 0) + Definition(u"number", 2, 0, 0) +
                Definition(u"revision", 1, 0, 0) + Definition(u"author", 1, 0, 0) + Definition(u"project", 1, 0, 0) +
                Definition(u"status", 1, 0, 0));
    EXPECT_EQ(Hex(Ask(65, U32(65), u"ann")), Hex(answer));
    EXPECT_EQ(Hex(Admin(1044, U32(1044))), Hex(answer));

    // Two names that differ only in case are refused; nothing changes.
    ExpectBegins(Admin(1045, U32(1045) + U32(2) + Definition(u"Cost", 0, 0, 0) + Definition(u"COST", 0, 0, 0)),
                 U32(66));
    EXPECT_EQ(Hex(Ask(65, U32(65), u"bob")), Hex(answer));

    // The configuration properties are a list of their own.
    const std::string weight = Definition(u"Weight", 0, 0, 1);
    ASSERT_EQ(Hex(Admin(1066, U32(1066) + U32(1) + weight)), Hex(Message(kNoError)));
    EXPECT_EQ(Hex(Admin(1065, U32(1065))), Hex(Message(kNoError + U32(1) + weight)));
    EXPECT_EQ(Hex(Admin(1044, U32(1044))), Hex(answer));
}

TEST_F(DocumentInfoRequests, DocumentRecordsAnswerEachUserAsTheirAccessAllows)
{
    const trelGenDocument& doc = Restricted();
    const std::string tail = StoreString(doc.name) + StoreString(u"prj001") + StoreString(u"");
    // Nothing filled: no revisions, no history, no names.
    auto refused = [](uint32_t code) {
        return Message(U32(code) + StoreString(u"") + U32(0) + U32(0) + StoreString(u"") + StoreString(u"") +
                       StoreString(u""));
    };

    // 60: ann may write; the record ends with Doc, Project and Owner.
    const std::string plain = Ask(60, StoreString(doc.name) + U32(1), u"ann", 5);
    ExpectBegins(plain,
                 kNoError + U32(static_cast<uint32_t>(doc.revisions.size())) + StoreString(doc.revisions.front()));
    ExpectEnds(plain, tail);
    // carol may read nothing of prj001: refused to a client of type 5,
    // answered through 113, and to a client of another type.
    EXPECT_EQ(Hex(Ask(60, StoreString(doc.name) + U32(1), u"carol", 5)), Hex(refused(101)));
    const std::string access = Ask(113, StoreString(doc.name), u"carol", 5);
    ExpectBegins(access, kNoError);
    ExpectEnds(access, tail);
    ExpectBegins(Ask(60, StoreString(doc.name) + U32(0), u"carol", 1), kNoError);
    EXPECT_EQ(Hex(Ask(60, StoreString(u"nowhere.mbfprt") + U32(0), u"ann")), Hex(refused(22)));

    // 92: the latest revision when none is named; refused as 60 is.
    ExpectBegins(Ask(92, StoreString(doc.name) + StoreString(u""), u"ann", 6),
                 kNoError + U32(1) + StoreString(doc.LatestRevision()) + U32(0) + U32(1));
    EXPECT_EQ(Hex(Ask(92, StoreString(doc.name) + StoreString(u""), u"carol", 6)),
              Hex(Message(U32(101) + StoreString(u"") + U32(1) + StoreString(u"") + U32(0) + U32(1) + U32(3) + U32(0) +
                          U32(0))));
}

} // namespace

// The request port's revision queries over loopback sockets, on a small
// generated vault with a scheme of the tests' own (trelFakeRevScheme.h).
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trelWire;

namespace {

class RequestRevisions : public ::testing::Test {
protected:
    void SetUp() override { vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>()); }
    std::string Ask(uint32_t code, std::string_view body)
    {
        return trel_AskRequestPort(vault.RequestPort(), u"ann", u"pw-ann", code, body);
    }
    // Bytes and their hex form side by side in a failure.
    static void ExpectBytes(const std::string& actual, std::string_view hex)
    {
        EXPECT_EQ(trel_BytesToHex(actual), trel_BytesToHex(trel_HexToBytes(hex)));
    }

    trelTestRequestVault vault;
};

} // namespace

TEST_F(RequestRevisions, NextRevisionsAnswerTheListsOrTheCodeAlone)
{
    // 11 without document and revision: the scheme's default lists. Status
    // 0, a count of 4 and the labels "A", "A.1", "", "A+", then the
    // proposed "A" (archive strings: FF FE FF, length, UTF-16LE).
    ExpectBytes(Ask(11, ArchiveString(u"") + ArchiveString(u"")), "00 00 00 00  04 00"
                                                                  "  FF FE FF 01 41 00"
                                                                  "  FF FE FF 03 41 00 2E 00 31 00"
                                                                  "  FF FE FF 00"
                                                                  "  FF FE FF 02 41 00 2B 00"
                                                                  "  FF FE FF 01 41 00");
    // 119 for a status with lists of its own: "R", "R.1", "", "R+"; "R".
    ExpectBytes(Ask(119, ArchiveString(u"") + ArchiveString(u"") + ArchiveString(u"Released")),
                "00 00 00 00  04 00"
                "  FF FE FF 01 52 00"
                "  FF FE FF 03 52 00 2E 00 31 00"
                "  FF FE FF 00"
                "  FF FE FF 02 52 00 2B 00"
                "  FF FE FF 01 52 00");
    // A document's latest revision proposed again: 201 alone; a text the
    // scheme does not know: 200 alone.
    const trelGenDocument& d = vault.Model().documents[0];
    ExpectBytes(Ask(11, ArchiveString(d.name) + ArchiveString(d.LatestRevision())), "C9 00 00 00");
    ExpectBytes(Ask(119, ArchiveString(d.name) + ArchiveString(u"1") + ArchiveString(u"")), "C8 00 00 00");
}

TEST_F(RequestRevisions, LevelOfALabelAndTheSchemesPositions)
{
    auto level = [&](std::u16string_view label) { return Ask(84, Message(U32(84) + StoreString(label))); };
    // Error 0, empty message (flag 1, 0 bytes), RevLevel, WorkingCopy 0; the
    // message's length in front.
    ExpectBytes(level(u"B.3"), "14 00 00 00  00 00 00 00  01 00 00 00 00 00 00 00  02 00 00 00  00 00 00 00");
    ExpectBytes(level(u"B"), "14 00 00 00  00 00 00 00  01 00 00 00 00 00 00 00  01 00 00 00  00 00 00 00");
    ExpectBytes(level(u"B?"), "14 00 00 00  00 00 00 00  01 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00");
    // 106: error 0, empty message, the record present (1), then the four
    // flags: primary, secondary, tertiary, working copy.
    ExpectBytes(Ask(106, Message(U32(106))), "20 00 00 00  00 00 00 00  01 00 00 00 00 00 00 00  01 00 00 00"
                                             "  01 00 00 00  01 00 00 00  00 00 00 00  01 00 00 00");

    // The server lock not granted: 84 answers 16.
    vault.Om().RefuseServerLockForTest(true);
    ExpectBytes(level(u"B"), "14 00 00 00  10 00 00 00  01 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00");
    vault.Om().RefuseServerLockForTest(false);
    // Without a scheme: 84 answers 17; 106 no position; 11 the code 1.
    vault.Om().SetRevManagerForTest(nullptr);
    ExpectBytes(level(u"B"), "14 00 00 00  11 00 00 00  01 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00");
    ExpectBytes(Ask(106, Message(U32(106))), "20 00 00 00  00 00 00 00  01 00 00 00 00 00 00 00  01 00 00 00"
                                             "  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00");
    ExpectBytes(Ask(11, ArchiveString(u"") + ArchiveString(u"")), "01 00 00 00");
}

// The check-in request (61) over loopback sockets, on a small generated
// vault with a scheme of the tests' own (trelFakeRevScheme.h).
#include "foundation/XMLStore.h"
#include "platform/trelFileSystem.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trelWire;

namespace {

class RequestCheckIn : public ::testing::Test {
protected:
    void SetUp() override { vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>()); }

    // The check-in record of a new revision (A unless given) of the
    // document into prj001 (unless given), written as a client writes it,
    // with the user the client names.
    static std::string Body(std::u16string_view document, std::u16string_view recordUser,
                            std::u16string_view project = u"prj001", std::u16string_view label = u"A")
    {
        trelDocRevInfo2 revision;
        (void)revision.GetPropertyInfo()->SetValue(u"Description", u"a part");
        trelCheckInInfo record(document, label, project, recordUser, u"", 1400000000, 1300000000, &revision,
                               trelCheckInInfo::kCheckIn, 0, u"", false);
        XMLStore out(XMLStore::MODE_WRITE);
        EXPECT_TRUE(record.Write(out));
        return Message(out.GetContent());
    }
    std::string Ask(std::u16string_view user, std::string_view body)
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), 61, body);
    }
    // The answer: the error record alone (code, then an empty message).
    static std::string Answer(uint32_t code) { return Message(U32(code) + U32(1) + U32(0)); }

    trelTestRequestVault vault;
};

} // namespace

TEST_F(RequestCheckIn, TheLoggedInUserBecomesTheOwnerWhateverTheRecordSays)
{
    ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"_temp\\newpart.prt"), "uploaded"));
    // The vault keeps latest copies.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"projects\\prj001\\latest")), 0u);
    EXPECT_EQ(trel_BytesToHex(Ask(u"ann", Body(u"newpart.prt", u"bob"))), trel_BytesToHex(Answer(0)));
    EXPECT_EQ(vault.Om().dpGetOwner(u"newpart.prt"), u"ann");
    EXPECT_EQ(trel_ReadTestFile(vault.Ports().Vault().Sub(u"projects\\prj001\\newpart_prt\\owner.trel")),
              trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    EXPECT_EQ(trel_ReadTestFile(vault.Ports().Vault().Sub(u"projects\\prj001\\newpart_prt\\A\\_prt")), "uploaded");
}

TEST_F(RequestCheckIn, AnUnsafeDocumentNameIsRefusedAndNothingIsWritten)
{
    const trelString root = vault.Ports().Vault().Root();
    ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"_temp\\x"), "uploaded"));
    const trelFolderSnapshot before = trelFolderSnapshot::Take(root);
    for (std::u16string_view name : {u"..\\x", u"a/b", u"CON", u""}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(trel_BytesToHex(Ask(u"ann", Body(name, u"ann"))), trel_BytesToHex(Answer(13)));
        trelFolderSnapshot after = trelFolderSnapshot::Take(root);
        after.Remove(u"server.log");
        trelFolderSnapshot expected = before;
        expected.Remove(u"server.log");
        EXPECT_TRUE(trel_SameSnapshot(expected, after));
    }
}

// A project without access control keeps no revisions: a check-in into it
// (a new document, or a new revision of one of its documents, also for the
// project whose documents lie in a folder of their own) is refused with 302
// before anything is written, and the staged file waits as it was.
TEST_F(RequestCheckIn, AnUnrestrictedProjectIsRefusedBeforeAnythingIsWritten)
{
    const trelString root = vault.Ports().Vault().Root();
    const trelTestVaultModel& model = vault.Model();
    const trelGenDocument* existing = nullptr;
    for (const trelGenDocument& d : model.documents)
        if (model.projects[d.project].name != u"prj001" && model.projects[d.project].name != vault.OpenProject()) {
            existing = &d;
            break;
        }
    ASSERT_NE(existing, nullptr);
    // The transactions folder, as every vault has it.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"_temp\\_transactions")), 0u);
    const trelString& open = model.projects[existing->project].name;
    ASSERT_TRUE(vault.Om().dpSetOwnership(existing->name, u"ann"));
    // The scheme's next letter after the latest revision's.
    const trelString next(1, static_cast<char16_t>(existing->LatestRevision().front() + 1));
    struct Case {
        const char* what;
        trelString document;
        trelString project;
        trelString label;
    } cases[] = {
        {"a new document", u"newpart.prt", open, u"A"},
        {"a new document of the project with a folder of its own", u"newpart.prt", vault.OpenProject(), u"A"},
        {"a new revision of one of its documents", existing->name, open, next},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"_temp\\" + c.document), "uploaded"));
        trelFolderSnapshot before = trelFolderSnapshot::Take(root);
        before.Remove(u"server.log");
        EXPECT_EQ(trel_BytesToHex(Ask(u"ann", Body(c.document, u"ann", c.project, c.label))),
                  trel_BytesToHex(Answer(302)));
        trelFolderSnapshot after = trelFolderSnapshot::Take(root);
        after.Remove(u"server.log");
        EXPECT_TRUE(trel_SameSnapshot(before, after));
    }
    EXPECT_FALSE(vault.Om().dpExists(u"newpart.prt", u""));
}

// The request port's document queries over loopback sockets, on a small
// generated vault.
#include "foundation/XMLStore.h"
#include "platform/trelFileSystem.h"
#include "records/trelRequestSetForwardDocsCreatedTime.h"
#include "records/trelResponseGetGroups.h"
#include "server/trelCreatedTimeManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;
using namespace std::string_literals;

namespace {

class RequestDocuments : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    // The first document with configurations.
    const trelGenDocument& FindWithConfigurations()
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (!d.configurations.empty())
                return d;
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }
    std::u16string ProjectOf(const trelGenDocument& d) { return vault.Model().projects[d.project].name; }

    trelTestRequestVault vault;
};

// A configuration table's object form: the byte 2, the rows as an object
// array of text arrays (the first row names the class "CStringArray" with
// schema 0, later rows give its index 1 as 8001), the column and row counts.
std::string ConfigTableBytes(const trelGenDocument& d, bool classSeen)
{
    std::string bytes = "\x02"s + ArchiveCount(d.configurations.size());
    for (const std::u16string& configuration : d.configurations) {
        bytes += classSeen ? "\x01\x80"s : "\xFF\xFF\x00\x00\x0C\x00"s + "CStringArray"; // schema 0
        classSeen = true;
        bytes += ArchiveCount(3) + ArchiveString(configuration) + ArchiveString(u"") +
                 ArchiveString(trelTestVaultModel::ConfigurationDescription(d, configuration));
    }
    return bytes + U32(3) + U32(static_cast<uint32_t>(d.configurations.size()));
}

} // namespace

TEST_F(RequestDocuments, ProjectsOwnersSizesAndTimesOfDocuments)
{
    const trelGenDocument& a = vault.Model().documents[0];
    const trelGenDocument& b = vault.Model().documents[5];
    const std::string pair = ArchiveStringArray({a.name, b.name});
    // 38: each document's project and that project's description; an
    // unknown document gives empty texts.
    EXPECT_EQ(Ask(38, ArchiveStringArray({a.name, u"nosuch.pdf"})),
              U32(0) + ArchiveStringArray({ProjectOf(a), u""}) + ArchiveStringArray({u"Project " + ProjectOf(a), u""}));
    // 116: owners (nobody owns a generated document).
    EXPECT_EQ(Ask(116, pair), U32(0) + ArchiveStringArray({u"", u""}));
    // 50: the stored file's size, here of its latest revision.
    const std::u16string content = a.name + u" revision " + a.LatestRevision() + u"\r\n";
    EXPECT_EQ(Ask(50, ArchiveString(a.name) + ArchiveString(u"")), U32(0) + U32(static_cast<uint32_t>(content.size())));
    EXPECT_EQ(Ask(50, ArchiveString(a.name) + ArchiveString(u"ZZ")), U32(1));
    // 53 mode 1: one created time per document, four bytes each; 121 gives
    // the same for the latest revisions named, and for a document without
    // a revision of its own.
    const std::string created = Ask(53, U32(1) + pair);
    EXPECT_EQ(created.size(), 4u + 2u * 4u);
    EXPECT_EQ(created.substr(0, 4), U32(0));
    EXPECT_EQ(Ask(121, U32(1) + pair + ArchiveStringArray({a.LatestRevision()})), created);
    // A mode outside 0 to 2: 13 alone.
    EXPECT_EQ(Ask(53, U32(3) + pair), U32(13));
    // 114: modified times and owners.
    const std::string times = Ask(53, U32(0) + pair);
    EXPECT_EQ(Ask(114, pair), times + ArchiveStringArray({u"", u""}));
    // Empty lists: status 0 and empty answers.
    EXPECT_EQ(Ask(114, ArchiveCount(0)), U32(0) + ArchiveCount(0));
}

TEST_F(RequestDocuments, ConfigurationsComeOneTablePerDocument)
{
    const trelGenDocument& withConfigurations = FindWithConfigurations();
    // A document without a table gets an empty one, so that the answer
    // holds one table per document.
    const std::string empty = "\x02\x00\x00"s + U32(0) + U32(0);
    EXPECT_EQ(Ask(41, ArchiveStringArray({withConfigurations.name, u"nosuch.mbfprt"}) +
                          ArchiveStringArray({withConfigurations.LatestRevision()})),
              U32(0) + ConfigTableBytes(withConfigurations, false) + empty);
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_EQ(Ask(41, ArchiveStringArray({withConfigurations.name}) + ArchiveStringArray({u""})), U32(10));
    vault.Om().RefuseServerLockForTest(false);
}

TEST_F(RequestDocuments, PathOfADocumentOutsideRevisionManagement)
{
    const int prj001 = vault.Model().FindProject(u"prj001");
    ASSERT_GE(prj001, 0);
    ASSERT_FALSE(vault.Model().projects[static_cast<size_t>(prj001)].documents.empty());
    const trelGenDocument& managed =
        vault.Model().documents[vault.Model().projects[static_cast<size_t>(prj001)].documents.front()];
    // Not in the pool: 22; a document of a managed project: 112.
    EXPECT_EQ(Ask(87, ArchiveString(u"nosuch.pdf")), U32(22));
    EXPECT_EQ(Ask(87, ArchiveString(managed.name)), U32(112));
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_EQ(Ask(87, ArchiveString(managed.name)), U32(10));
    vault.Om().RefuseServerLockForTest(false);
}

TEST_F(RequestDocuments, ShortBodiesEndWithoutAnAnswer)
{
    // A text array that announces more texts than arrive, then the
    // connection's end: nothing after the acknowledgement, and the worker
    // goes on serving.
    trelTestClient client(vault.RequestPort());
    ASSERT_TRUE(client.Send(RequestHeader(u"ann", u"pw-ann", u"", 116, trelVersion().GetBuildCode(), 1)));
    EXPECT_EQ(client.Receive(16), U32(12) + U32(0) + U32(1) + U32(0));
    ASSERT_TRUE(client.Send("\xFF\xFF\xFF\xFF\xFF\x7F"s + ArchiveString(u"a.pdf")));
    client.ShutdownSend();
    EXPECT_EQ(client.ReceiveAll(), "");
    EXPECT_TRUE(client.SawClose());
    EXPECT_EQ(Ask(116, ArchiveCount(0)), U32(0) + ArchiveCount(0));
}

TEST_F(RequestDocuments, ValuesReadFromTheStoredCadFile)
{
    // No such revision file: 13 and the default value (0 for the stamp, -1
    // for the version). A CAD file without the document-manager library:
    // 17 and the default.
    EXPECT_EQ(Ask(83, Message(U32(83) + StoreString(u"nosuch.mbfprt") + StoreString(u"A"))),
              Message(U32(13) + StoreString(u"") + U32(0)));
    EXPECT_EQ(Ask(103, Message(U32(103) + StoreString(u"nosuch.mbfprt") + StoreString(u"A"))),
              Message(U32(13) + StoreString(u"") + U32(static_cast<uint32_t>(-1))));
    const trelGenDocument& part = vault.Model().documents[0];
    EXPECT_EQ(Ask(103, Message(U32(103) + StoreString(part.name) + StoreString(part.LatestRevision()))),
              Message(U32(17) + StoreString(u"") + U32(static_cast<uint32_t>(-1))));
}

TEST_F(RequestDocuments, DocumentOutsideRevisionManagementIsFoundAndServed)
{
    // 87: the path of the file in its project's own folder.
    EXPECT_EQ(Ask(87, ArchiveString(vault.OpenDocument())), U32(0) + ArchiveString(vault.OpenDocumentPath()));
    // The data port's download serves that file, whoever asks.
    const std::string answer = trel_TestExchange(
        vault.Ports().DataPort(), U32(2001) + WideString(vault.OpenDocument()) + AnsiString("") + AnsiString("carol"));
    Reader r(answer);
    EXPECT_EQ(r.U32(), 0u);
    r.U32(); // modified time
    r.U32(); // created time
    const std::string content = trelTestRequestVault::OpenDocumentContent();
    EXPECT_EQ(r.U32(), content.size());
    EXPECT_EQ(r.Bytes(r.Left()), content);
    // Without the file: 112 from both ports.
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(vault.OpenDocumentPath()));
    EXPECT_EQ(Ask(87, ArchiveString(vault.OpenDocument())), U32(112));
    const std::string missing = trel_TestExchange(
        vault.Ports().DataPort(), U32(2001) + WideString(vault.OpenDocument()) + AnsiString("") + AnsiString("carol"));
    EXPECT_EQ(missing.substr(0, 4), U32(112));
}

// Request 72 records created times of documents a client is about to check
// in. A document or configuration name that no name rule lets in (a line
// end, a tab, "..", 300 units; a message's text ends at a NUL, so none
// reaches a name) refuses the whole request, whoever asks: the answer is
// the failure (0) and nothing is recorded. A sound request is recorded (1).
TEST_F(RequestDocuments, CreatedTimesForNamesThatCannotBeNamesAreRefusedWhole)
{
    const auto request = [](const std::u16string& document, const std::u16string& configuration) {
        trelRequestSetForwardDocsCreatedTime record;
        EXPECT_TRUE(record.Set({document}, {1600000000}, {configuration}));
        XMLStore store(XMLStore::MODE_WRITE);
        EXPECT_TRUE(record.Write(store));
        return Message(store.GetContent());
    };
    const auto reply = [](int32_t result) {
        trelResponseGetGroups response;
        response.SetError(result, u"");
        XMLStore store(XMLStore::MODE_WRITE);
        EXPECT_TRUE(response.Write(store));
        return Message(store.GetContent());
    };
    const struct {
        std::u16string document, configuration;
    } refused[] = {
        {u"a\r\nb.mbfprt", u""},
        {u"a\tb.mbfprt", u""},
        {u"..", u""},
        {std::u16string(300, u'n'), u""},
        {u"new.mbfprt", u"Default\r\n"},
        {u"new.mbfprt", u"De\x1B"
                        u"fault"},
        {u"new.mbfprt", std::u16string(300, u'c')},
    };
    for (const char16_t* user : {u"carol", u"bob", u"ann"})
        for (const auto& r : refused) {
            SCOPED_TRACE(testing::Message()
                         << trel_Utf16ToUtf8(user) << " " << trel_BytesToHex(trel_Utf16ToUtf8(r.document.substr(0, 8)))
                         << " " << trel_BytesToHex(trel_Utf16ToUtf8(r.configuration.substr(0, 8))));
            const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
            EXPECT_EQ(trel_BytesToHex(Ask(72, request(r.document, r.configuration), user)), trel_BytesToHex(reply(0)));
            EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
        }
    EXPECT_EQ(trel_BytesToHex(Ask(72, request(u"new.mbfprt", u"Default"), u"carol")), trel_BytesToHex(reply(1)));
    EXPECT_EQ(vault.Om().GetCreatedTimeManager()->GetCreatedTime(u"new.mbfprt"), 1600000000);
}

// The request port's ownership, note and move handlers over loopback
// sockets, on a small generated vault whose project prj001 is
// access-controlled (ann may write).
#include "foundation/trelActionFileData.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace trelWire;

namespace {

class RequestOwnership : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann",
                    std::u16string_view project = u"")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body, project);
    }
    // The documents of a project of the model.
    std::vector<trelString> DocumentsOf(std::u16string_view project)
    {
        std::vector<trelString> names;
        const int p = vault.Model().FindProject(project);
        EXPECT_GE(p, 0);
        if (p >= 0)
            for (size_t d : vault.Model().projects[static_cast<size_t>(p)].documents)
                names.push_back(vault.Model().documents[d].name);
        return names;
    }
    trelString DocumentFolder(std::u16string_view project, trelString document)
    {
        document[document.rfind(u'.')] = u'_';
        return vault.Ports().Vault().Sub(u"projects\\" + trelString(project) + u"\\" + document);
    }
    // Makes the users writers of prj001 beside ann.
    void AddWriters(const std::vector<std::u16string>& users)
    {
        std::vector<std::vector<trelString>> rows = {{u"ann", u"U", u"+"}};
        for (const std::u16string& user : users) {
            vault.Ports().AddUser(user, u"pw-" + user);
            rows.push_back({user, u"U", u"+"});
        }
        ASSERT_EQ(0u,
                  trelFileSystem::WriteFile(vault.Ports().Vault().Sub(u"projects\\prj001\\tvxrc\\access_write.trel"),
                                            trel_TestTableBytes(rows, 3)));
        vault.Om().GetDataCacheManager()->Clear();
        vault.Om().InitAccessManager();
    }

    trelTestRequestVault vault;
};

} // namespace

TEST_F(RequestOwnership, TakeReleaseAndTheirListForms)
{
    const std::vector<trelString> docs = DocumentsOf(u"prj001");
    ASSERT_GE(docs.size(), 2u);
    const trelString folder = DocumentFolder(u"prj001", docs[0]);
    // 8: ann takes it; the owner file names her.
    EXPECT_EQ(Ask(8, ArchiveString(docs[0])), U32(0));
    EXPECT_EQ(trel_ReadTestFile(folder + u"\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    // Taken again by its owner: 103; bob (a reader) cannot take another: 102.
    EXPECT_EQ(Ask(8, ArchiveString(docs[0])), U32(103));
    EXPECT_EQ(Ask(8, ArchiveString(docs[1]), u"bob"), U32(102));
    // 7: bob is not the owner (104); ann releases, the file goes.
    EXPECT_EQ(Ask(7, ArchiveString(docs[0]), u"bob"), U32(104));
    EXPECT_EQ(Ask(7, ArchiveString(docs[0])), U32(0));
    EXPECT_FALSE(trelFileSystem::Exists(folder + u"\\owner.trel"));
    // A document without access control: 0 from both, nothing written.
    const trelString open = vault.OpenDocument();
    EXPECT_EQ(Ask(8, ArchiveString(open)), U32(0));
    EXPECT_EQ(Ask(7, ArchiveString(open)), U32(0));
    EXPECT_EQ(Ask(7, ArchiveString(u"nosuch.pdf")), U32(22));

    // 44 and 43: the list forms; an owned document in the list gives 6.
    EXPECT_EQ(Ask(8, ArchiveString(docs[1])), U32(0));
    EXPECT_EQ(Ask(44, ArchiveStringArray({docs[0], docs[1], open})), U32(6));
    EXPECT_EQ(vault.Om().dpGetOwner(docs[0]), u"ann");
    EXPECT_EQ(Ask(43, ArchiveStringArray({docs[0], docs[1]})), U32(0));
    EXPECT_EQ(vault.Om().dpGetOwner(docs[0]), u"");
    EXPECT_EQ(vault.Om().dpGetOwner(docs[1]), u"");
    EXPECT_EQ(Ask(44, ArchiveCount(0)), U32(0));
}

TEST_F(RequestOwnership, OnlyAnAdministratorSetsTheOwner)
{
    const trelString doc = DocumentsOf(u"prj001").front();
    const std::string request = Message(StoreString(doc) + StoreString(u"ann"));
    EXPECT_EQ(Ask(100, request, u"bob"), Message(U32(1005) + StoreString(u"")));
    EXPECT_EQ(Ask(100, request, u"ann"), Message(U32(1005) + StoreString(u"")));
    EXPECT_EQ(vault.Om().dpGetOwner(doc), u"");
    // The administrator acts as the requester, whose access to the project
    // is checked like anybody's: adm is named in none of prj001's access
    // tables, so it is refused (102) until administrators may write in
    // every project.
    EXPECT_EQ(Ask(100, request, u"adm"), Message(U32(102) + StoreString(u"")));
    EXPECT_EQ(vault.Om().dpGetOwner(doc), u"");
    trelGlobalSettings settings;
    ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
    settings.AdminsHaveRWAccessAllProjects = 1;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    EXPECT_EQ(Ask(100, request, u"adm"), Message(U32(0) + StoreString(u"")));
    EXPECT_EQ(vault.Om().dpGetOwner(doc), u"ann");
    EXPECT_EQ(trel_ReadTestFile(DocumentFolder(u"prj001", doc) + u"\\owner.trel"),
              trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    // An administrator of the project hands an owned document on; the owner
    // as such is no requester and needs no access of its own.
    EXPECT_EQ(Ask(100, Message(StoreString(doc) + StoreString(u"bob")), u"adm"), Message(U32(0) + StoreString(u"")));
    EXPECT_EQ(vault.Om().dpGetOwner(doc), u"bob");
    // A new owner who is no user: 23, the owner kept.
    EXPECT_EQ(Ask(100, Message(StoreString(doc) + StoreString(u"nobody")), u"adm"),
              Message(U32(23) + StoreString(u"")));
    EXPECT_EQ(vault.Om().dpGetOwner(doc), u"bob");
}

TEST_F(RequestOwnership, NotesGoToThePoolDocumentsHistoryOnly)
{
    const trelString doc = DocumentsOf(u"prj001").front();
    const trelString history = DocumentFolder(u"prj001", doc) + u"\\history.trel";
    // The header's project names no folder: the note lands in the pool's.
    EXPECT_EQ(Ask(18, ArchiveString(doc) + ArchiveString(u"") + ArchiveString(u"checked"), u"ann", u"..\\tvxrc"),
              U32(0));
    const std::string written = trel_ReadTestFile(history);
    EXPECT_NE(written.find(trel_TableFileBytes("\tann\tAdd Note\tchecked\r\n").substr(2)), std::string::npos);
    EXPECT_FALSE(trelFileSystem::Exists(vault.Ports().Vault().Sub(u"projects\\tvxrc\\history.trel")));
    // A document outside the pool: 22, nothing written anywhere.
    EXPECT_EQ(Ask(18, ArchiveString(u"nosuch.mbfprt") + ArchiveString(u"") + ArchiveString(u"x"), u"ann", u"prj001"),
              U32(22));
    EXPECT_EQ(Ask(18, ArchiveString(u"..") + ArchiveString(u"") + ArchiveString(u"x")), U32(22));
    EXPECT_EQ(trel_ReadTestFile(history), written);
}

// A note is history written in the user's name: only a user who may write
// the document's project adds one. A reader hears 302, a user without
// access 102, and the vault stays as it was.
TEST_F(RequestOwnership, OnlyAWriterOfTheProjectAddsANote)
{
    const trelString doc = DocumentsOf(u"prj001").front();
    const std::string body = ArchiveString(doc) + ArchiveString(u"Check In Rev: Z-99") + ArchiveString(u"x");
    const struct {
        const char16_t* user;
        uint32_t answer;
    } cases[] = {{u"carol", 102}, {u"bob", 302}, {u"ann", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.user));
        const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
        EXPECT_EQ(Ask(18, body, c.user), U32(c.answer));
        if (c.answer != 0) {
            EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
        }
    }
    const std::string history = trel_ReadTestFile(DocumentFolder(u"prj001", doc) + u"\\history.trel");
    EXPECT_NE(history.find(trel_TableFileBytes("\tann\tCheck In Rev: Z-99\tx\r\n").substr(2)), std::string::npos);
    EXPECT_EQ(history.find("\tbob\t"), std::string::npos);
    EXPECT_EQ(history.find("\tcarol\t"), std::string::npos);
}

TEST_F(RequestOwnership, MovesOfOneAndOfSeveralDocuments)
{
    const std::vector<trelString> docs = DocumentsOf(u"prj001");
    ASSERT_GE(docs.size(), 2u);
    // Into an unrestricted project ann cannot write as a read-write target:
    // a restricted target is needed, so the move goes to prj001's sibling
    // made restricted here.
    trelString target;
    for (const trelGenProject& p : vault.Model().projects)
        if (p.name != u"prj001" && p.name != vault.OpenProject()) {
            target = p.name;
            break;
        }
    ASSERT_FALSE(target.empty());
    ASSERT_EQ(0u,
              trelFileSystem::WriteFile(vault.Ports().Vault().Sub(u"projects\\" + target + u"\\tvxrc\\attributes.trel"),
                                        trel_TestTableBytes({{u"Project"}, {u""}, {u"1"}, {u""}}, 1, 2)));
    ASSERT_EQ(
        0u, trelFileSystem::WriteFile(vault.Ports().Vault().Sub(u"projects\\" + target + u"\\tvxrc\\access_write.trel"),
                                      trel_TestTableBytes({{u"ann", u"U", u"+"}}, 3)));
    vault.Om().GetDataCacheManager()->Clear();
    vault.Om().InitProjects();
    vault.Om().InitAccessManager();

    // 21: only the owner moves it.
    EXPECT_EQ(Ask(21, ArchiveString(docs[0]) + ArchiveString(target)), U32(104));
    EXPECT_EQ(Ask(8, ArchiveString(docs[0])), U32(0));
    EXPECT_EQ(Ask(21, ArchiveString(docs[0]) + ArchiveString(u"prj001")), U32(303));
    EXPECT_EQ(Ask(21, ArchiveString(docs[0]) + ArchiveString(target)), U32(0));
    trelString project;
    EXPECT_TRUE(vault.Om().dpGetProject(docs[0], project));
    EXPECT_EQ(project, target);
    EXPECT_TRUE(trelFileSystem::IsDirectory(DocumentFolder(target, docs[0])));
    EXPECT_FALSE(trelFileSystem::Exists(DocumentFolder(u"prj001", docs[0])));

    // 45: every document is tried; an unknown one makes the answer 6.
    EXPECT_EQ(Ask(8, ArchiveString(docs[1])), U32(0));
    EXPECT_EQ(Ask(45, ArchiveStringArray({u"nosuch.pdf", docs[1]}) + ArchiveString(target)), U32(6));
    EXPECT_TRUE(vault.Om().dpGetProject(docs[1], project));
    EXPECT_EQ(project, target);
    EXPECT_EQ(Ask(45, ArchiveStringArray({docs[0], docs[1]}) + ArchiveString(u"prj001")), U32(0));
}

// Eight writers ask for the same free document at once, a hundred times:
// each round exactly one gets it and the others hear 103; the winner then
// releases it.
TEST_F(RequestOwnership, EightUsersRacingForOneDocumentGetOneOwner)
{
    constexpr int kUsers = 8;
    std::vector<std::u16string> users;
    for (int i = 0; i < kUsers; ++i)
        users.push_back(u"racer" + trelString(1, static_cast<char16_t>(u'1' + i)));
    AddWriters(users);
    const trelString doc = DocumentsOf(u"prj001").front();
    const std::string body = ArchiveString(doc);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> answers(kUsers);
        std::vector<std::thread> racers;
        for (int i = 0; i < kUsers; ++i)
            racers.emplace_back([&, i] { answers[i] = Ask(8, body, users[i]); });
        for (std::thread& t : racers)
            t.join();
        int winner = -1;
        for (int i = 0; i < kUsers; ++i) {
            if (answers[i] == U32(0)) {
                EXPECT_EQ(winner, -1) << "a second owner";
                winner = i;
            } else {
                EXPECT_EQ(answers[i], U32(103));
            }
        }
        ASSERT_NE(winner, -1);
        EXPECT_EQ(vault.Om().dpGetOwner(doc), users[static_cast<size_t>(winner)]);
        ASSERT_EQ(Ask(7, body, users[static_cast<size_t>(winner)]), U32(0));
    }
}

// An operation whose undo stops leaves its journal for the next start, and
// that start's recovery puts back what the journal's backups hold. Here
// the undo of an operation that rewrote a document's owner file stops;
// ann then asks to release that document. The answer must agree with what
// the next start keeps: a write answered after the failed undo would be
// undone by that recovery, so the server refuses the requests that change
// the vault until the next start (10, as for a locked vault), says why in
// the log once, and goes on answering reads.
TEST_F(RequestOwnership, AfterAnUndoThatStoppedNoWriteIsAnsweredThatTheNextStartWouldUndo)
{
    trelServerLogScope log;
    const trelString doc = DocumentsOf(u"prj001").front();
    const trelString owner = DocumentFolder(u"prj001", doc) + u"\\owner.trel";
    ASSERT_EQ(Ask(8, ArchiveString(doc)), U32(0));
    const std::string taken = trel_ReadTestFile(owner);
    {
        trelFileData table;
        table.SetFilePath(owner);
        table.AddRowFromArray({u"bob"});
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionFileData>(&table, u"", u""));
        ASSERT_TRUE(tx.Perform(true, false));
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Copy, kWinErrorAccessDenied, u"*\\b0"); // the restore of the owner file
        ASSERT_FALSE(tx.Undo(-2));
    }
    const std::string released = Ask(7, ArchiveString(doc));
    const std::string noted = Ask(18, ArchiveString(doc) + ArchiveString(u"") + ArchiveString(u"a note"));
    const std::string owners = Ask(116, ArchiveStringArray({doc}));
    ASSERT_GE(owners.size(), 4u);
    EXPECT_EQ(owners.substr(0, 4), U32(0)) << "reads are answered";

    // The next start.
    ASSERT_NE(trel_RecoverTransactions(vault.Ports().Vault().Root()), TREL_RECOVERY_INCOMPLETE);
    EXPECT_EQ(trelFileSystem::Exists(owner), released != U32(0))
        << (released == U32(0) ? "the answered release was undone by the next start" : "");
    const std::string refused = U32(12) + U32(10) + U32(1) + U32(0);
    EXPECT_EQ(released, refused);
    EXPECT_EQ(noted, refused);
    if (released != U32(0)) {
        EXPECT_EQ(trel_ReadTestFile(owner), taken);
    }
    EXPECT_EQ(log.Count("Changes of the vault are refused until the next start"), 1u) << log.Text();
}

// Replace file (101) and rollback (102) over loopback sockets, on the small
// generated vault with users (trelTestRequestVault): the user who logged in
// is the one who acts, whatever the record names.
#include "foundation/trelFS.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

// Message-style replies start with the operation's code and carry an empty message text, all
// wrapped by Message.
std::string Answer(uint32_t code)
{
    return Message(U32(code) + StoreString(u""));
}

// The message of request 101 (no request code in front).
std::string ReplaceBody(std::u16string_view document, std::u16string_view revision, std::u16string_view user)
{
    // The third field is the user the record names, which the handler overwrites with the
    // logged-in user. The tests put another name there to show it is ignored. The note "new file"
    // comes back as the history row's note.
    return Message(StoreString(document) + StoreString(revision) + StoreString(user) + StoreString(u"new file") +
                   U32(0xFFFFFFFF) + U32(0));
}

std::string RollbackBody(std::u16string_view document, std::u16string_view revision)
{
    // Here the request code 102 leads the message and the project is left empty. The rollback
    // still finds the document through its name.
    return Message(U32(102) + StoreString(u"") + StoreString(document) + StoreString(revision));
}

class RequestReplace : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, const std::string& body, std::u16string_view user)
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    // A part, assembly or drawing with at least the given number of
    // revisions, in prj001 (access-controlled) or in another project kept
    // under revision management.
    const trelGenDocument& Find(bool controlled, size_t revisions)
    {
        // Returns the first match in the model's order. When controlled is true, the equality test
        // picks prj001; when false, it picks any other project except the open one.
        for (const trelGenDocument& d : vault.Model().documents) {
            const trelString& project = ProjectOf(d);
            if (d.kind != trelGenKind::Other && d.revisions.size() >= revisions &&
                (project == u"prj001") == controlled && project != vault.OpenProject())
                return d;
        }
        // The failure is recorded, but the front document is still returned so the caller gets a
        // valid reference and the test can go on.
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }
    const trelString& ProjectOf(const trelGenDocument& d) { return vault.Model().projects[d.project].name; }
    trelString Stored(const trelGenDocument& d, trelStringView revision)
    {
        return trelFS::GetRevFilePath(d.name, revision, ProjectOf(d));
    }
    void Stage(const trelGenDocument& d)
    {
        // The replacement is placed in the vault's _temp folder under the document's own name. A
        // successful replace then shows "the new file" in the stored revision file.
        ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"_temp\\" + d.name), "the new file"));
    }

    trelTestRequestVault vault;
};

} // namespace

TEST_F(RequestReplace, OnlyTheOwnerWhoLoggedInReplacesAFileAndTheHistoryNamesThatUser)
{
    const trelGenDocument& d = Find(false, 1);
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"ann"));
    Stage(d);
    // The snapshot is taken after staging, so only changes made by the request itself can make the
    // comparison fail.
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
    // carol names the owner in the record: the header's user counts.
    EXPECT_EQ(Ask(101, ReplaceBody(d.name, d.LatestRevision(), u"ann"), u"carol"), Answer(102));
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));

    // ann logs in while the record names carol. The replace succeeds and the history row names
    // ann.
    EXPECT_EQ(Ask(101, ReplaceBody(d.name, d.LatestRevision(), u"carol"), u"ann"), Answer(0));
    EXPECT_EQ(trel_ReadTestFile(Stored(d, d.LatestRevision())), "the new file");
    trelHistoryData history;
    // Exactly one history row is expected, so this replace is the only action on record in that
    // document's folder.
    ASSERT_TRUE(history.Use(trelFS::GetDocFolder(d.name, ProjectOf(d)) + u"\\history.trel", trelUse::Compact));
    ASSERT_EQ(history.GetRowCount(), 1);
    EXPECT_EQ(history.GetUser(0), u"ann");
    EXPECT_EQ(history.GetAction(0), u"Vault Upgrade");
    EXPECT_EQ(history.GetNote(0), u"new file");
}

TEST_F(RequestReplace, AnOwnerWhoMayOnlyReadTheProjectGets302)
{
    const trelGenDocument& d = Find(true, 1);
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"bob")); // bob reads prj001 through "readers"
    Stage(d);
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
    // bob owns the document but only reads prj001. The answer is 302 and the snapshot shows
    // nothing was written.
    EXPECT_EQ(Ask(101, ReplaceBody(d.name, d.LatestRevision(), u"bob"), u"bob"), Answer(302));
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
}

TEST_F(RequestReplace, HostileDocumentNamesAreRefusedWith13AndNothingIsWritten)
{
    const trelGenDocument& d = Find(false, 1);
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"ann"));
    Stage(d);
    // This file sits at the vault root, so "..\\x" taken from _temp names a file that really
    // exists. The code 13 and the unchanged snapshot show it was neither replaced nor moved.
    ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"x"), "outside the staging folder"));
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
    // The four names are one that climbs, one with a separator, a reserved device name and an
    // empty name. Each is answered 13.
    for (std::u16string_view name : {u"..\\x", u"a/b", u"CON", u""}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(name));
        EXPECT_EQ(Ask(101, ReplaceBody(name, d.LatestRevision(), u"ann"), u"ann"), Answer(13));
    }
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
}

TEST_F(RequestReplace, TheOwnerRollsBackAndOthersGet104)
{
    const trelGenDocument& d = Find(false, 2);
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"ann"));
    // Owners may delete their documents, so they may roll them back.
    trelGlobalSettings settings;
    ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
    settings.UserDeleteDoc = 0;
    trelDataManager dm;
    // The settings are stored through a separate data manager before any rollback is asked, so
    // both requests see them.
    ASSERT_TRUE(dm.SetGlobalSettings(settings).ok());
    const trelString& first = d.revisions.front();
    // bob is not the owner, so he gets 104 and the latest revision stays what the model generated.
    EXPECT_EQ(Ask(102, RollbackBody(d.name, first), u"bob"), Answer(104));
    trelString latest;
    ASSERT_TRUE(vault.Om().dpGetLatestRevision(d.name, latest));
    EXPECT_EQ(latest, d.LatestRevision());

    EXPECT_EQ(Ask(102, RollbackBody(d.name, first), u"ann"), Answer(0));
    ASSERT_TRUE(vault.Om().dpGetLatestRevision(d.name, latest));
    EXPECT_EQ(latest, first);
    // d.LatestRevision() comes from the generated model, so it still names the revision before the
    // rollback. That revision's stored file is gone once the rollback succeeds.
    EXPECT_FALSE(trelFileSystem::Exists(Stored(d, d.LatestRevision())));
}

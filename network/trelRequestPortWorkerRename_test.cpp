// Rename a document (70) over loopback sockets, on the small generated
// vault with users (trelTestRequestVault): the answer is the operation's
// code with an empty message, for the user who logged in.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

std::string Answer(uint32_t code)
{
    return Message(U32(code) + StoreString(u""));
}

std::string RenameBody(std::u16string_view project, std::u16string_view document, std::u16string_view newName)
{
    return Message(U32(70) + StoreString(project) + StoreString(document) + StoreString(newName));
}

class RequestRename : public ::testing::Test {
protected:
    std::string Ask(const std::string& body, std::u16string_view user)
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), 70, body);
    }
    void EnableRenaming(bool on)
    {
        trelGlobalSettings settings;
        ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
        settings.RenameEnabled = on ? 1 : 0;
        trelDataManager dm;
        ASSERT_TRUE(dm.SetGlobalSettings(settings).ok());
    }
    // A document of an unrestricted project that nothing uses and that
    // uses nothing.
    const trelGenDocument& Lonely()
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (d.references.empty() && d.whereUsed.empty() && ProjectOf(d) != u"prj001" &&
                ProjectOf(d) != vault.OpenProject())
                return d;
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }
    const trelString& ProjectOf(const trelGenDocument& d) { return vault.Model().projects[d.project].name; }
    trelString Renamed(const trelGenDocument& d)
    {
        const size_t dot = d.name.rfind(u'.');
        return dot == trelString::npos ? d.name + u"-renamed"
                                       : d.name.substr(0, dot) + u"-renamed" + d.name.substr(dot);
    }

    trelTestRequestVault vault;
};

TEST_F(RequestRename, TheOwnerWhoLoggedInRenamesADocumentAndOthersGetOnlyTheCode)
{
    const trelGenDocument& d = Lonely();
    const trelString newName = Renamed(d);
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"bob"));
    const trelString root = vault.Ports().Vault().Root();

    // Switched off, then another user, then a hostile name: the code alone
    // (the log keeps the texts), and nothing changes.
    EnableRenaming(false);
    EXPECT_EQ(Ask(RenameBody(ProjectOf(d), d.name, newName), u"bob"), Answer(108));
    EnableRenaming(true);
    const trelFolderSnapshot enabled = trelFolderSnapshot::Take(root);
    EXPECT_EQ(Ask(RenameBody(ProjectOf(d), d.name, newName), u"ann"), Answer(104));
    EXPECT_EQ(Ask(RenameBody(ProjectOf(d), d.name, u"..\\" + newName), u"bob"), Answer(100));
    EXPECT_EQ(Ask(RenameBody(ProjectOf(d), u"nothing.prt", newName), u"bob"), Answer(22));
    EXPECT_TRUE(trel_SameSnapshot(enabled, trelFolderSnapshot::Take(root)));

    // The request's project is not consulted.
    EXPECT_EQ(Ask(RenameBody(u"no such project", d.name, newName), u"bob"), Answer(0));
    EXPECT_FALSE(trelFileSystem::Exists(trelFS::GetDocFolder(d.name, ProjectOf(d))));
    EXPECT_TRUE(trelFileSystem::Exists(trelFS::GetDocFolder(newName, ProjectOf(d))));
    EXPECT_TRUE(vault.Om().dpExists(newName, u""));
    EXPECT_FALSE(vault.Om().dpExists(d.name, u""));
}

} // namespace

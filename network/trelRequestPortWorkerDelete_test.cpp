// Deleting a document (request 3) and a project (admin 1025) over loopback
// sockets, on the small generated vault with users (trelTestRequestVault):
// the code alone after a deletion, the code and an empty table after a
// refusal.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

// An empty table in its object form: the form mark 2, no rows (a count of
// 0), 0 columns, 0 rows.
const std::string kEmptyTable = trel_HexToBytes("02 00 00 00 00 00 00 00 00 00 00");

class RequestDelete : public ::testing::Test {
protected:
    RequestDelete()
    {
        // Owners may delete their documents.
        trelGlobalSettings settings;
        EXPECT_TRUE(vault.Om().GetGlobalSettings(settings));
        settings.UserDeleteDoc = 0;
        EXPECT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    }
    std::string Delete(std::u16string_view document, std::u16string_view user)
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), 3,
                                   ArchiveString(document));
    }
    std::string Admin(uint32_t code, std::u16string_view project, std::u16string_view user = u"adm")
    {
        return trel_TestExchange(vault.Ports().AdminPort(), AdminFrame(user, u"pw-" + std::u16string(user), u"", code,
                                                                       trelVersion().GetBuildCode(), 1) +
                                                                ArchiveString(project));
    }
    // A document of a project other than the access-controlled prj001.
    const trelGenDocument& Document()
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (vault.Model().projects[d.project].name != u"prj001" && d.name != vault.OpenDocument())
                return d;
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }

    trelTestRequestVault vault;
};

TEST_F(RequestDelete, ARefusalAnswersItsCodeAndAnEmptyTableAndADeletionItsCodeAlone)
{
    const trelGenDocument& document = Document();
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
    // Nobody owns it: 104 (68 00 00 00), then the empty table.
    EXPECT_EQ(trel_BytesToHex(Delete(document.name, u"ann")),
              trel_BytesToHex(trel_HexToBytes("68 00 00 00") + kEmptyTable));
    EXPECT_EQ(Delete(u"nothing.mbfprt", u"ann"), U32(22) + kEmptyTable);
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));

    ASSERT_TRUE(vault.Om().dpSetOwnership(document.name, u"ann"));
    EXPECT_EQ(trel_BytesToHex(Delete(document.name, u"ann")), trel_BytesToHex(U32(0)));
    EXPECT_FALSE(vault.Om().dpExists(document.name, u""));
}

TEST_F(RequestDelete, AnAdministratorDeletesAProjectOnceAndIsRefusedTheSecondTime)
{
    const trelString project = vault.Model().projects[Document().project].name;
    EXPECT_EQ(trel_BytesToHex(Admin(1025, project)), trel_BytesToHex(U32(0)));
    EXPECT_FALSE(vault.Om().ProjectExists(project));
    EXPECT_FALSE(trelFileSystem::Exists(trelFS::GetProjectFolder(project)));
    EXPECT_EQ(trel_BytesToHex(Admin(1025, project)), trel_BytesToHex(U32(21) + kEmptyTable));
}

} // namespace

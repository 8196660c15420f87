/*
 * Tests the latest-copy folders and a global-settings row helper against a temporary vault with
 * the project Alpha. Each test builds a fresh LatestVault, which writes the project's tables and
 * one 7-byte revision before installing the object manager. Free disk space is faked through a
 * hook that the fixture's destructor clears. The tests switch the LatestFolder setting through
 * SetGlobalSettings, call CreateLatestFolders and DeleteLatestFolders directly, and check the
 * folders on disk, globals.trel and the server log.
 */
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelDiskSpace.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectAttributesData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A vault with the project Alpha holding part.prt (revision A, 7 bytes),
// latest folders off, and an installed object manager.
struct LatestVault {
    // Members are built in this order and destroyed in reverse. The registry, vault and log folder
    // therefore exist before the object manager is made and outlive it.
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;

    LatestVault()
    {
        // All vault files are written before the object manager is installed. InitProjects and
        // InitGlobalSettings then read them at the end.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        const trelString folder = vault.Sub(u"projects\\Alpha\\tvxrc");
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(folder));
        trelProjectAttributesData attributes;
        attributes.SetFilePath(folder + u"\\attributes.trel");
        attributes.ResetRows();
        attributes.SetDescription(u"Alpha");
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        EXPECT_TRUE(attributes.Flush());
        EXPECT_TRUE(
            trel_WriteTestFile(folder + u"\\treeinfo.trel",
                               trel_TableFileBytes("#0\r\n#D1\t10\r\npart.prt\t1\tDesc\tA\t\t\t0\t0\t0\t0\r\n")));
        // "content" is 7 bytes, the size the disk-space cases count on top of the 65536 allowance.
        EXPECT_TRUE(trel_WriteTestFile(trelObjectManager::GetRevisionFilePath(u"part.prt", u"Alpha", u"A"), "content"));
        EXPECT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\globals.trel"),
                                       trel_TableFileBytes("#D1\t2\r\nUSE_LATEST_FOLDER\t0\r\n")));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        EXPECT_TRUE(om.InitProjects());
        EXPECT_TRUE(om.InitGlobalSettings());
    }
    ~LatestVault()
    {
        // Clearing the hook lets later tests see the real volume. The object manager is
        // uninstalled last, after the log it writes to is closed.
        trel_SetFreeDiskSpaceHookForTest(nullptr);
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    trelString Latest() const { return vault.Sub(u"projects\\Alpha\\latest"); }
    std::string Globals() const { return trel_ReadTestFile(vault.Sub(u"tvxrc\\globals.trel")); }
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    trelGlobalSettings Settings()
    {
        trelGlobalSettings gs;
        om.GetGlobalSettings(gs);
        return gs;
    }
};

TEST(LatestFolders, SwitchedOnOnlyWhenTheCopiesFit)
{
    // part.prt needs its 7 bytes and 64 KiB.
    struct Case {
        uint64_t free;
        int code;
    };
    // The three cases sit around the need of 7 + 65536 = 65543 bytes. 0 free refuses. 65542 is one
    // byte short and refuses. 65543 is accepted, since only need greater than free refuses.
    const Case cases[] = {{0, 5}, {7 + 65536 - 1, 5}, {7 + 65536, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        // A fresh vault per case keeps one case's folder or settings from reaching the next.
        LatestVault lv;
        trel_SetFreeDiskSpaceHookForTest([&](trelStringView) { return c.free; });
        const std::string before = lv.Globals();
        trelGlobalSettings gs = lv.Settings();
        gs.LatestFolder = 1;
        int code = -1;
        // The success flag must agree with the code: true only when 0 is expected.
        EXPECT_EQ(c.code == 0, trel_ResultParts(trelDataManager().SetGlobalSettings(gs), code));
        EXPECT_EQ(c.code, code);
        // A refused switch writes nothing. No latest folder appears, globals.trel keeps its bytes,
        // the setting stays 0, and the shortfall is logged.
        if (c.code == 5) {
            EXPECT_FALSE(trelFileSystem::Exists(lv.Latest()));
            EXPECT_EQ(before, lv.Globals());
            EXPECT_EQ(0, lv.Settings().LatestFolder);
            EXPECT_NE(std::string::npos,
                      lv.Log().find("trelDataManager::CreateLatestFolders() -- Not enough disk space."));
        } else {
            EXPECT_EQ("content", trel_ReadTestFile(lv.Latest() + u"\\part.prt"));
            EXPECT_EQ(1, lv.Settings().LatestFolder);
            EXPECT_NE(before, lv.Globals());
        }
    }
}

TEST(LatestFolders, SwitchedOffRemovesThem)
{
    LatestVault lv;
    trelGlobalSettings gs = lv.Settings();
    gs.LatestFolder = 1;
    int code = -1;
    ASSERT_TRUE(
        trel_ResultParts(trelDataManager().SetGlobalSettings(gs), code)); // the real volume has room for 7 bytes
    ASSERT_TRUE(trelFileSystem::Exists(lv.Latest() + u"\\part.prt"));
    gs.LatestFolder = 0;
    ASSERT_TRUE(trel_ResultParts(trelDataManager().SetGlobalSettings(gs), code));
    EXPECT_EQ(0, code);
    EXPECT_FALSE(trelFileSystem::Exists(lv.Latest()));
    EXPECT_TRUE(trelDataManager().DeleteLatestFolders()); // nothing left to delete
}

TEST(LatestFolders, UnreadableRevisionIsLoggedAndLeftOut)
{
    LatestVault lv;
    // Deleting the only revision file makes its open fail, so that revision is logged and left
    // out.
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(trelObjectManager::GetRevisionFilePath(u"part.prt", u"Alpha", u"A")));
    // With nothing left to copy, needed stays 0 and 0 > 0 is false. The call succeeds even with no
    // free space and still makes the empty latest folder.
    trel_SetFreeDiskSpaceHookForTest([](trelStringView) { return uint64_t{0}; });
    int code = -1;
    EXPECT_TRUE(trel_ResultParts(trelDataManager().CreateLatestFolders(), code));
    EXPECT_EQ(0, code);
    EXPECT_TRUE(trelFileSystem::IsDirectory(lv.Latest()));
    EXPECT_NE(std::string::npos, lv.Log().find("trelDataManager::CreateLatestFolders() -- Unable to get file handle:"));
}

TEST(GlobalSettingsRows, AddingToNoTableIsRefusedAndLogged)
{
    LatestVault lv;
    // A null table is refused, and the log line carries the key and value.
    EXPECT_FALSE(trelDataManager::Aux_AddGlobalSetting(nullptr, u"KEY", u"7"));
    EXPECT_NE(std::string::npos,
              lv.Log().find("trelDataManager::Aux_AddGlobalSetting(KEY, 7) had invalid Global File Data pointer."));
    trelFileData table;
    // On an empty table the new row is row 0, with the value in cell 1.
    EXPECT_TRUE(trelDataManager::Aux_AddGlobalSetting(&table, u"KEY", u"7"));
    EXPECT_EQ(u"7", table.GetCellString(0, 1));
}

} // namespace

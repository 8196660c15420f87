#include "datamgr/trelDataManager.h"

#include "foundation/trelFileFunctions.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A program folder "bin" in a temporary folder, with the client-update area
// "bin\updates\" below it.
class ClientFiles : public ::testing::Test {
protected:
    // Every test here depends on this path, because the area is derived from the module path's
    // folder.
    ClientFiles() { trel_SetClientModulePathForTests(m_tmp.Sub(u"bin\\trelserverd")); }
    ~ClientFiles() override { trel_SetClientModulePathForTests(u""); }

    trelString Area(trelStringView relative) const { return m_tmp.Sub(u"bin\\updates\\") + trelString(relative); }
    void Folder(trelStringView relative) { ASSERT_EQ(trelFileSystem::CreateDirectories(Area(relative)), 0u); }
    void File(trelStringView relative) { ASSERT_TRUE(trel_WriteTestFile(Area(relative), "x")); }
    // ::symlink takes a native path with forward slashes, not the backslash form the other helpers
    // use.
    std::string Native(const char* relative) const { return m_tmp.NativePath() + "/bin/updates/" + relative; }

    trelTempFolder m_tmp;
    trelTempFolder m_outside;
};

TEST_F(ClientFiles, FolderChoiceAndStatus)
{
    trelString relative;
    trelStringArray files{u"stale"};
    // A kind without folder names: 51 everywhere.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(5, 1), 51);
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(5, 1, relative, files), 51);
    EXPECT_TRUE(files.empty());
    // No folder yet: 52.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(1, 1), 52);
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(1, 1, relative, files), 52);
    EXPECT_EQ(relative, u"");

    // An empty folder: nothing to update, yet the listing finds the folder.
    Folder(u"latest\\client");
    // Listing succeeds on an empty folder while the check gives 51, because the check needs at
    // least one entry that is not a link.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(2, 3), 51);
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(2, 3, relative, files), 0);
    EXPECT_EQ(relative, u"latest\\client");
    EXPECT_TRUE(files.empty());

    // Only a sub-folder still counts as updates; platform 3 prefers client64.
    Folder(u"latest\\client\\sub");
    // The sub-folder alone makes client non-empty, so type 3 on platform 3 finds client while
    // client64 does not yet exist.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(3, 3), 0);
    Folder(u"latest\\client64");
    File(u"latest\\client64\\a.dll");
    // Once client64 exists it is taken before client for platform 3, while platform 1 still gives
    // client.
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(3, 3, relative, files), 0);
    EXPECT_EQ(relative, u"latest\\client64");
    EXPECT_EQ(files, trelStringArray{u"a.dll"});
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(3, 1, relative, files), 0);
    EXPECT_EQ(relative, u"latest\\client");

    // The updater kind has its own folder.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(4, 1), 52);
    File(u"latest\\updater\\trelUpdater.exe");
    EXPECT_EQ(trelDataManager::CheckClientUpdates(4, 1), 0);
}

TEST_F(ClientFiles, ListingOrderAndLinks)
{
    File(u"latest\\client\\a.dll");
    File(u"latest\\client\\sub\\b.dll");
    File(u"latest\\client\\sub\\deep\\c.dll");
    File(u"latest\\client\\z.txt");
    ASSERT_TRUE(trel_WriteTestFile(m_outside.Sub(u"secret.txt"), "s"));
    ASSERT_EQ(::symlink(m_outside.NativePath().c_str(), Native("latest/client/outdir").c_str()), 0);
    ASSERT_EQ(::symlink((m_outside.NativePath() + "/secret.txt").c_str(), Native("latest/client/sub/out.txt").c_str()),
              0);

    trelString relative;
    trelStringArray files;
    ASSERT_EQ(trelDataManager::GetClientUpdateFiles(1, 1, relative, files), 0);
    // Each folder's own entries come before the contents of its sub-folders, and both links,
    // outdir and sub\out.txt, are absent from the list.
    EXPECT_EQ(files,
              (trelStringArray{u"a.dll", u"sub\\", u"z.txt", u"sub\\b.dll", u"sub\\deep\\", u"sub\\deep\\c.dll"}));

    // A folder that holds only links has nothing to update, and a linked
    // client folder is no update folder.
    Folder(u"latest\\updater");
    ASSERT_EQ(::symlink((m_outside.NativePath() + "/secret.txt").c_str(), Native("latest/updater/u.exe").c_str()), 0);
    // The updater folder's only entry is the link u.exe, so it counts as empty and gives 51.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(4, 1), 51);
    ASSERT_EQ(trelFileSystem::DeleteTree(Area(u"latest\\client")), 0u);
    ASSERT_EQ(::symlink(m_outside.NativePath().c_str(), Native("latest/client").c_str()), 0);
    // With the client folder itself a link, no plain folder is found, so the result is 52 rather
    // than 51.
    EXPECT_EQ(trelDataManager::CheckClientUpdates(1, 1), 52);
}

TEST_F(ClientFiles, ClientNamesResolveOnlyBelowTheArea)
{
    File(u"latest\\client\\a.dll");
    File(u"latest\\client\\sub\\b.dll");
    File(u"top.txt");
    ASSERT_TRUE(trel_WriteTestFile(m_tmp.Sub(u"bin\\trelserverd.conf"), "c"));
    ASSERT_TRUE(trel_WriteTestFile(m_outside.Sub(u"secret.txt"), "s"));
    ASSERT_EQ(::symlink((m_outside.NativePath() + "/secret.txt").c_str(), Native("latest/client/link.dll").c_str()), 0);
    ASSERT_EQ(::symlink(m_outside.NativePath().c_str(), Native("latest/outdir").c_str()), 0);

    trelString path;
    struct Case {
        const char16_t* name;
        bool found;
    };
    const Case cases[] = {
        {u"latest\\client\\a.dll", true},
        {u"LATEST\\Client\\sub\\b.dll", true}, // names match without regard to case
        {u"top.txt", true},
        {u"", false},
        {u"..\\trelserverd.conf", false},
        {u"latest\\..\\..\\trelserverd.conf", false},
        {u"latest\\client\\.\\a.dll", false},
        {u"C:\\Windows\\win.ini", false},
        {u"c:a.dll", false},
        {u"\\latest\\client\\a.dll", false}, // empty first component
        {u"latest\\\\client\\a.dll", false}, // empty component
        {u"latest\\client\\a.dll\\", false}, // empty last component
        {u"latest/client/a.dll", false},
        {u"latest\\client\\link.dll", false},   // a link to a file outside
        {u"latest\\outdir\\secret.txt", false}, // through a linked folder
        {u"latest\\outdir", false},
        {u"latest\\client", false}, // a folder is no file
        {u"latest\\client\\missing.dll", false},
        {u"latest\\client\\a.dll\x01", false},
    };
    // path is set to stale before each call to show that every refusal clears it.
    for (const Case& c : cases) {
        const trelString name(c.name);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        path = u"stale";
        EXPECT_EQ(trelDataManager::ResolveClientUpdateFile(c.name, path), c.found);
        // A found name resolves to the area joined with the name as given, so its case is kept, as
        // in LATEST\Client\sub\b.dll.
        if (c.found)
            EXPECT_EQ(path, Area(c.name));
        else
            EXPECT_EQ(path, u"");
    }
}

TEST(trelDataManagerClientFiles, ModulePathWithoutFolderHasNoArea)
{
    // A module path whose only backslash is its first character gives no area, so each folder name
    // is skipped (52) and no name resolves.
    trel_SetClientModulePathForTests(u"\\trelserverd");
    trelString relative, path;
    trelStringArray files;
    EXPECT_EQ(trelDataManager::GetClientUpdateArea(), u"");
    EXPECT_EQ(trelDataManager::CheckClientUpdates(1, 1), 52);
    EXPECT_EQ(trelDataManager::GetClientUpdateFiles(1, 1, relative, files), 52);
    EXPECT_FALSE(trelDataManager::ResolveClientUpdateFile(u"top.txt", path));
    trel_SetClientModulePathForTests(u"");
}

} // namespace

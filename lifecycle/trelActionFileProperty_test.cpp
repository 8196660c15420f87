/*
 * Runs the action on real files in two temporary folders, one holding the file and one passed as
 * the action's backup folder. A compound file gets its property, keeps its modification time and
 * gets a new file id, while the backup keeps the old id. Undo then puts back the old bytes and
 * time and leaves no backup. A plain file or a missing one is left unwritten and gets no backup.
 */
#include "lifecycle/trelActionFileProperty.h"

#include "datamgr/trelStorageFile.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestCompound.h"

#include <gtest/gtest.h>

namespace {

// Fixed time set by WriteFile; after Perform and after Undo the file must show exactly this value
// again.
constexpr int64_t kOldTime = 1400000000;

// Opens the file as a compound file and reads one custom property. The file must open and close,
// so a plain file fails here.
trelString PropertyOf(trelStringView path, trelStringView name)
{
    trelStorageFile file;
    trelString value;
    EXPECT_TRUE(file.Open(path));
    file.GetCustomProperty(name, value);
    EXPECT_TRUE(file.Close());
    return value;
}

// The backups folder is passed as the action's folder, so BackupCount counts the backups the
// action left behind.
struct Fixture {
    trelTempFolder folder;
    trelTempFolder backups;
    trelString path = folder.Sub(u"_mbfprt");
    std::string original;

    void WriteFile(const std::string& bytes)
    {
        original = bytes;
        ASSERT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
        ASSERT_EQ(trelFileSystem::SetModifiedTime(path, kOldTime), 0u);
    }
    size_t BackupCount()
    {
        std::vector<trelFileInfo> entries;
        EXPECT_EQ(trelFileSystem::ListDirectory(backups.Path(), entries), 0u);
        return entries.size();
    }
};

TEST(trelActionFileProperty, WritesThePropertyKeepsTheTimeAndUndoPutsTheLinkedOldFileBack)
{
    Fixture f;
    f.WriteFile(trel_MakeCompoundFile({}));
    trelFileInfo before;
    ASSERT_EQ(trelFileSystem::GetInfo(f.path, before), 0u);

    trelActionFileProperty action(f.path, u"Status", u"Released", f.backups.Path());
    ASSERT_TRUE(action.Perform());
    EXPECT_TRUE(action.WasWritten());
    EXPECT_EQ(PropertyOf(f.path, u"Status"), u"Released");
    trelFileInfo after;
    ASSERT_EQ(trelFileSystem::GetInfo(f.path, after), 0u);
    EXPECT_EQ(after.modifiedTime, kOldTime);
    // The backup is the old file itself under a second name, not a copy.
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(trelFileSystem::ListDirectory(f.backups.Path(), entries), 0u);
    ASSERT_EQ(entries.size(), 1u);
    trelFileInfo backup;
    ASSERT_EQ(trelFileSystem::GetInfo(f.backups.Path() + entries[0].name, backup), 0u);
    // The backup keeps the old file id while the file gets a new one: the write renamed a new file
    // over the old name rather than changing it in place.
    EXPECT_EQ(backup.fileId, before.fileId);
    EXPECT_NE(after.fileId, before.fileId);

    // Undo moves the linked backup back over the name, so bytes, time and the empty backup folder
    // are checked together.
    ASSERT_TRUE(action.Undo());
    std::string bytes;
    ASSERT_EQ(trelFileSystem::ReadFile(f.path, bytes), 0u);
    EXPECT_EQ(bytes, f.original);
    ASSERT_EQ(trelFileSystem::GetInfo(f.path, after), 0u);
    EXPECT_EQ(after.modifiedTime, kOldTime);
    EXPECT_EQ(f.BackupCount(), 0u);

    // Performed again and kept: the backup goes, the new file stays.
    ASSERT_TRUE(action.Perform());
    // DeleteBackup clears the performed state, so the later Undo returns true without moving
    // anything back.
    ASSERT_TRUE(action.DeleteBackup());
    EXPECT_EQ(f.BackupCount(), 0u);
    EXPECT_EQ(PropertyOf(f.path, u"Status"), u"Released");
    EXPECT_TRUE(action.Undo()); // nothing left to undo
    EXPECT_EQ(PropertyOf(f.path, u"Status"), u"Released");
}

TEST(trelActionFileProperty, FilesThatAreNotCompoundOrMissingAreLeftAlone)
{
    // A plain file is removed from consideration only after its backup link is made and dropped
    // again. A missing file returns before any backup is made. In both cases the folder ends
    // empty.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "plain file" : "missing file");
        Fixture f;
        if (present)
            f.WriteFile("a plain text document\r\n");
        trelActionFileProperty action(f.path, u"Status", u"Released", f.backups.Path());
        ASSERT_TRUE(action.Perform());
        EXPECT_FALSE(action.WasWritten());
        EXPECT_EQ(f.BackupCount(), 0u);
        std::string bytes;
        EXPECT_EQ(trelFileSystem::ReadFile(f.path, bytes), present ? 0u : kWinErrorFileNotFound);
        EXPECT_EQ(bytes, f.original);
        EXPECT_TRUE(action.Undo());
        EXPECT_TRUE(action.DeleteBackup());
    }
}

} // namespace

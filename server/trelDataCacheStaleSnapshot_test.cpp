#include "server/trelDataCacheManager.h"

#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using TablePtr = std::unique_ptr<trelFileData>;

// A table that changed (or went) after the snapshot was written is read
// from its file at the next start, never from the snapshot.
TEST(trelDataCacheSnapshot, EntriesOfChangedOrMissingFilesAreDropped)
{
    trelTempVault vault;
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"data")));
    const trelString same = vault.Sub(u"tvxrc\\same.trel");
    const trelString changed = vault.Sub(u"tvxrc\\changed.trel");
    const trelString gone = vault.Sub(u"tvxrc\\gone.trel");
    for (const trelString& path : {same, changed, gone}) {
        ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nold\r\n")));
        ASSERT_EQ(trelFileSystem::SetModifiedTime(path, 1600000000), 0u);
    }
    {
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        for (const trelString& path : {same, changed, gone})
            TablePtr(cache.GetFileData(path));
        cache.DumpCache();
    }
    ASSERT_TRUE(trelFileSystem::Exists(vault.Sub(u"data\\cache.store")));
    ASSERT_TRUE(trel_WriteTestFile(changed, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(changed, 1600000100), 0u);
    ASSERT_EQ(trelFileSystem::DeleteFile(gone), 0u);

    trelDataCacheManager cache(false, false);
    cache.Init(false);
    EXPECT_EQ(TablePtr(cache.GetFileData(same))->GetCellString(0, 0), u"old");
    EXPECT_EQ(cache.GetHits(), 1) << "an unchanged table comes from the snapshot";
    EXPECT_EQ(TablePtr(cache.GetFileData(changed))->GetCellString(0, 0), u"new");
    EXPECT_EQ(TablePtr(cache.GetFileData(gone))->GetRowCount(), 0);
}

} // namespace

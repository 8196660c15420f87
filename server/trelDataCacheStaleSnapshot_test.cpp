/*
 * Tests that a table cache snapshot is only trusted for files that have not changed since it was
 * written. Each test follows the same path: a first manager loads tables, and DumpCache writes
 * data\cache.store. The files are then changed or deleted. A second manager's Init reads the
 * snapshot, and GetHits counts how many tables it served from the snapshot instead of from disk.
 * The first manager lives in its own block so it is gone before the second one starts.
 */
#include "server/trelDataCacheManager.h"

#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    // Alone in revision folders named in capitals (the keys are folded).
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Plant\\doc\\A")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Plant\\doc\\B")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Plant\\doc\\C")));
    const trelString deepSame = vault.Sub(u"projects\\Plant\\doc\\A\\refs.trel");
    const trelString deepChanged = vault.Sub(u"projects\\Plant\\doc\\B\\refs.trel");
    const trelString deepGone = vault.Sub(u"projects\\Plant\\doc\\C\\refs.trel");
    // Every file gets the same rows and the same modification time. The files changed later are
    // given a time 100 seconds on (1600000100), so staleness never depends on the clock.
    for (const trelString& path : {same, changed, gone, deepSame, deepChanged, deepGone}) {
        ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nold\r\n")));
        ASSERT_EQ(trelFileSystem::SetModifiedTime(path, 1600000000), 0u);
    }
    {
        // The scoped block destroys this manager before the snapshot is checked and before the
        // second manager is built.
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        for (const trelString& path : {same, changed, gone, deepSame, deepChanged, deepGone})
            TablePtr(cache.GetFileData(path));
        cache.DumpCache();
    }
    ASSERT_TRUE(trelFileSystem::Exists(vault.Sub(u"data\\cache.store")));
    ASSERT_TRUE(trel_WriteTestFile(changed, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(changed, 1600000100), 0u);
    ASSERT_EQ(trelFileSystem::DeleteFile(gone), 0u);
    ASSERT_TRUE(trel_WriteTestFile(deepChanged, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(deepChanged, 1600000100), 0u);
    ASSERT_EQ(trelFileSystem::DeleteFile(deepGone), 0u);

    trelDataCacheManager cache(false, false);
    cache.Init(false);
    EXPECT_EQ(TablePtr(cache.GetFileData(same))->GetCellString(0, 0), u"old");
    EXPECT_EQ(TablePtr(cache.GetFileData(deepSame))->GetCellString(0, 0), u"old");
    // Only same and deepSame are unchanged, so the count is 2. It is checked before the stale
    // tables are read.
    EXPECT_EQ(cache.GetHits(), 2) << "an unchanged table comes from the snapshot";
    EXPECT_EQ(TablePtr(cache.GetFileData(changed))->GetCellString(0, 0), u"new");
    // A deleted file yields an empty table, not the snapshot's "old" row.
    EXPECT_EQ(TablePtr(cache.GetFileData(gone))->GetRowCount(), 0);
    EXPECT_EQ(TablePtr(cache.GetFileData(deepChanged))->GetCellString(0, 0), u"new");
    EXPECT_EQ(TablePtr(cache.GetFileData(deepGone))->GetRowCount(), 0);
}

// So in a snapshot large enough that its files are checked by several
// threads at once: each stale entry is dropped, each other one loads.
TEST(trelDataCacheSnapshot, InALargeSnapshotEveryStaleEntryIsDropped)
{
    trelTempVault vault;
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"data")));
    // 400 documents, each in its own folder, so that the snapshot is large.
    constexpr int kDocuments = 400;
    std::vector<trelString> paths;
    for (int i = 0; i < kDocuments; ++i) {
        const trelString folder = vault.Sub(u"projects\\Plant\\d" + trel_Utf8ToUtf16(std::to_string(i)) + u"\\A");
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(folder));
        paths.push_back(folder + u"\\refs.trel");
        ASSERT_TRUE(trel_WriteTestFile(paths.back(), trel_TableFileBytes("#D1\t1\r\nold\r\n")));
        ASSERT_EQ(trelFileSystem::SetModifiedTime(paths.back(), 1600000000), 0u);
    }
    {
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        for (const trelString& path : paths)
            TablePtr(cache.GetFileData(path));
        cache.DumpCache();
    }
    // Every seventh table changed, every eleventh removed.
    auto changed = [](int i) { return i % 7 == 3; };
    auto gone = [](int i) { return i % 11 == 5; };
    for (int i = 0; i < kDocuments; ++i) {
        if (gone(i)) {
            ASSERT_EQ(trelFileSystem::DeleteFile(paths[i]), 0u);
        } else if (changed(i)) {
            ASSERT_TRUE(trel_WriteTestFile(paths[i], trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
            ASSERT_EQ(trelFileSystem::SetModifiedTime(paths[i], 1600000100), 0u);
        }
    }

    trelDataCacheManager cache(false, false);
    cache.Init(false);
    // The count is built in the same order of checks as the expectations, so it matches the
    // gone-before-changed precedence.
    int fromSnapshot = 0;
    for (int i = 0; i < kDocuments; ++i) {
        SCOPED_TRACE(i);
        TablePtr table(cache.GetFileData(paths[i]));
        if (gone(i)) {
            EXPECT_EQ(table->GetRowCount(), 0);
        } else {
            EXPECT_EQ(table->GetCellString(0, 0), changed(i) ? u"new" : u"old");
            fromSnapshot += changed(i) ? 0 : 1;
        }
    }
    EXPECT_EQ(cache.GetHits(), fromSnapshot) << "the unchanged tables come from the snapshot";
}

// A snapshot that holds one key twice loads the later entry, whichever of
// the two is stored first.
TEST(trelDataCacheSnapshot, OfAKeyStoredTwiceTheLaterEntryLoads)
{
    trelTempVault vault;
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"data")));
    const trelString path = vault.Sub(u"tvxrc\\t.trel");
    const trelString snapshot = vault.Sub(u"data\\cache.store");
    // The snapshot of the file holding text, the file's time kept.
    auto snapshotOf = [&](const char* text) {
        EXPECT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes(std::string("#D1\t1\r\n") + text + "\r\n")));
        EXPECT_EQ(trelFileSystem::SetModifiedTime(path, 1600000000), 0u);
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        TablePtr(cache.GetFileData(path));
        cache.DumpCache();
        std::string bytes;
        EXPECT_EQ(trelFileSystem::ReadFile(snapshot, bytes), 0u);
        EXPECT_EQ(trelFileSystem::DeleteFile(snapshot), 0u);
        return bytes;
    };
    const std::string first = snapshotOf("first");
    const std::string second = snapshotOf("second");
    // Each snapshot must hold more than the 8 bytes that come before the entries.
    ASSERT_GT(first.size(), 8u);
    ASSERT_GT(second.size(), 8u);
    // Bytes 4 to 7 hold the entry count, little-endian, which is 1 here. This is what lets the
    // cases below splice two entry bodies after byte 8.
    ASSERT_EQ(first.substr(4, 4), std::string("\x01\0\0\0", 4));
    // The file itself holds neither: what loads comes from the snapshot.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nfile\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(path, 1600000000), 0u);
    // The count is set to 2, and the 4 leading bytes of first are kept for both cases. The second
    // case swaps the order of the bodies to show that position, not content, decides.
    const std::string twice = std::string("\x02\0\0\0", 4);
    const struct {
        std::string bytes;
        const char16_t* loads;
    } cases[] = {
        {first.substr(0, 4) + twice + first.substr(8) + second.substr(8), u"second"},
        {first.substr(0, 4) + twice + second.substr(8) + first.substr(8), u"first"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(trel_WriteTestFile(snapshot, c.bytes));
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        // Both entries share one key, so only one remains after loading.
        EXPECT_EQ(cache.GetCount(), 1u);
        EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), c.loads);
        // The single lookup is served from the snapshot.
        EXPECT_EQ(cache.GetHits(), 1);
    }
}

} // namespace

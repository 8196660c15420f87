#include "server/trelDataCacheManager.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelPropertyCache.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelLog.h"
#include "foundation/trelVersion.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "server/trelDataCacheItem.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TablePtr = std::unique_ptr<trelFileData>;

// Installs a cache for one test and removes it again.
class InstalledCache {
public:
    explicit InstalledCache(trelDataCacheManager& cache) { trelDataCacheManager::Install(&cache); }
    ~InstalledCache() { trelDataCacheManager::Install(nullptr); }
};

std::string Le32(uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::string Utf16(std::string_view ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// A one-row, one-column archive holding "ab".
const std::string kArchiveAb = trel_HexToBytes("83 0E 00 00 00 01 10 00 00 04 61 00 62 00");

// A snapshot of one entry: key, modification time 0x5F000000, the archive.
std::string OneEntrySnapshot(uint32_t buildCode, std::string_view key)
{
    return Le32(buildCode) + Le32(1) + Le32(static_cast<uint32_t>(key.size() * 2)) + Utf16(key) +
           trel_HexToBytes("00 00 00 5F") + Le32(static_cast<uint32_t>(kArchiveAb.size())) + kArchiveAb;
}

// The file behind the snapshot's entry "tvxrc\ab", unchanged since (its
// time is the entry's): the entry is loaded and served instead of the file.
void StandInForAb(const trelTempVault& vault)
{
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\ab.trel"), trel_TableFileBytes("#D1\t1\r\nfile\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(vault.Sub(u"tvxrc\\ab.trel"), 0x5F000000), 0u);
}

TEST(trelDataCacheManager, ReadsCountAndHandOutPrivateCopies)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D2\t1\r\nframe\r\nbolt\r\n")));
    trelDataCacheManager cache(false, false);

    TablePtr first(cache.GetFileData(path));
    ASSERT_EQ(first->GetRowCount(), 2);
    EXPECT_EQ(first->GetFilePath(), path);
    first->SetCell(0, 0, u"changed"); // the reader's own copy
    TablePtr second(cache.GetFileData(vault.Sub(u"PROJECTS\\plant\\TVXRC\\Tree.trel")));
    EXPECT_EQ(second->GetCellString(0, 0), u"frame");
    EXPECT_EQ(second->GetCellString(1, 0), u"bolt");
    EXPECT_EQ(cache.GetGets(), 2);
    EXPECT_EQ(cache.GetHits(), 1);
    EXPECT_EQ(cache.GetMisses(), 1);
    EXPECT_EQ(cache.GetCount(), 1u);

    // Index files pass through but are never kept.
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Plant\\a.tvxi.trel"), trel_TableFileBytes("#D1\t1\r\nx\r\n")));
    TablePtr index(cache.GetFileData(vault.Sub(u"projects\\Plant\\a.tvxi.trel")));
    EXPECT_EQ(index->GetCellString(0, 0), u"x");
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetMisses(), 2);
}

// A table handed out reads the entry's bytes in place and keeps them: it
// reads on, and can be changed, after its entry is replaced and the cache
// emptied.
TEST(trelDataCacheManager, ATableHandedOutOutlivesItsEntry)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D2\t1\r\nframe\r\nbolt\r\n")));
    trelDataCacheManager cache(false, false);
    TablePtr held(cache.GetFileData(path));
    ASSERT_EQ(held->GetStoreType(), trelFileData::kStoreCompact);
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    EXPECT_EQ(cache.UpdateItem(path), 1);
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), u"new");
    cache.Clear();
    EXPECT_EQ(held->GetCellString(0, 0), u"frame");
    EXPECT_EQ(held->GetCellString(1, 0), u"bolt");
    EXPECT_TRUE(held->SetCell(1, 0, u"nut"));
    EXPECT_EQ(held->GetCellString(0, 0), u"frame");
    EXPECT_EQ(held->GetCellString(1, 0), u"nut");
}

// A read in place runs only on a hit, sees the kept bytes themselves, and
// counts as a read only when it answers.
TEST(trelDataCacheManager, ReadInPlaceRunsOnHitsAndCountsItsAnswers)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D2\t1\r\nframe\r\nbolt\r\n")));
    trelDataCacheManager cache(false, false);
    int calls = 0;
    trelString seen;
    auto read = [&](const trelDataCacheItem& item) {
        ++calls;
        trelFileDataArchive kept;
        if (kept.AttachView(item.GetArchiveData(), item.GetArchiveBytes()))
            seen = kept.GetCell(1, 0);
        return calls == 2;
    };
    EXPECT_FALSE(cache.ReadInPlace(path, read)); // a miss: not called, nothing loaded
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cache.GetCount(), 0u);
    TablePtr table(cache.GetFileData(path));
    ASSERT_EQ(table->GetRowCount(), 2);
    EXPECT_FALSE(cache.ReadInPlace(path, read)); // declined: counts nothing
    EXPECT_EQ(cache.GetGets(), 1);
    EXPECT_TRUE(cache.ReadInPlace(vault.Sub(u"PROJECTS\\plant\\tvxrc\\TREE.trel"), read));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, u"bolt");
    EXPECT_EQ(cache.GetGets(), 2);
    EXPECT_EQ(cache.GetHits(), 1);
    EXPECT_EQ(cache.GetMisses(), 1);
    // Never on a path that is not kept, nor while the cache is disabled.
    EXPECT_FALSE(cache.ReadInPlace(vault.Sub(u"projects\\Plant\\..\\Plant\\tvxrc\\tree.trel"), read));
    trelDataCacheManager disabled(true, false);
    EXPECT_FALSE(disabled.ReadInPlace(path, read));
    EXPECT_EQ(calls, 2);
}

// A stamp taken with a read in place holds until that entry is written or
// removed, or every entry goes; a write of another entry leaves it.
TEST(trelDataCacheManager, AReadsStampEndsWithAChangeOfItsEntryOrOfEveryEntry)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Plant\\Plate_txt\\B\\properties.trel");
    const trelString other = vault.Sub(u"projects\\Plant\\Nut_txt\\A\\properties.trel");
    trelDataCacheManager cache(false, false);
    auto stamped = [&](trelDataCacheStamp& stamp) {
        TablePtr(cache.GetFileData(path));
        TablePtr(cache.GetFileData(other));
        return cache.ReadInPlace(
            path, [](const trelDataCacheItem&) { return true; }, &stamp);
    };
    for (const trelString& file : {path, other})
        ASSERT_TRUE(trel_WriteTestFile(file, trel_TableFileBytes("#D1\t3\r\nStatus\tA\t\r\n")));
    trelDataCacheStamp none;
    EXPECT_FALSE(trelDataCacheManager::IsCurrent(none));
    EXPECT_FALSE(cache.ReadInPlace(
        vault.Sub(u"projects\\Plant\\Bolt_txt\\A\\properties.trel"), [](const trelDataCacheItem&) { return true; },
        &none)); // a miss
    EXPECT_FALSE(trelDataCacheManager::IsCurrent(none));

    const std::function<void()> changes[] = {
        [&] { EXPECT_EQ(cache.UpdateItem(path), 1); },
        [&] { EXPECT_EQ(cache.UpdateItem(vault.Sub(u"PROJECTS\\plant\\plate_TXT\\b\\Properties.trel")), 1); },
        [&] { cache.RemoveDocument(u"Plate.txt", u"Plant"); },
        [&] { cache.RemoveProject(u"Plant"); },
        [&] { cache.Clear(); },
        [&] { cache.Init(true); },
        [&] { trelDataCacheManager::Install(nullptr); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        trelDataCacheStamp stamp;
        ASSERT_TRUE(stamped(stamp)) << i;
        EXPECT_TRUE(trelDataCacheManager::IsCurrent(stamp)) << i;
        // Reads, a miss loaded and another entry's write leave it.
        TablePtr(cache.GetFileData(path));
        TablePtr(cache.GetFileData(vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel")));
        EXPECT_EQ(cache.UpdateItem(other), 1);
        EXPECT_TRUE(trelDataCacheManager::IsCurrent(stamp)) << i;
        changes[i]();
        EXPECT_FALSE(trelDataCacheManager::IsCurrent(stamp)) << i;
    }
}

TEST(trelDataCacheManager, MissingFileIsEmptyUntilWrittenAndUpdated)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"tvxrc\\groups.trel");
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);

    TablePtr empty(cache.GetFileData(path));
    EXPECT_EQ(empty->GetRowCount(), 0);
    EXPECT_EQ(empty->GetFilePath(), path);
    EXPECT_EQ(cache.GetCount(), 1u);

    // The reader fills its table and flushes it; the flush hook updates the
    // entry, and the next read is a hit with the new rows.
    ASSERT_EQ(empty->AddRow(2), 1);
    empty->SetCell(0, 0, u"design");
    empty->SetCell(0, 1, u"Design");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
    ASSERT_TRUE(empty->Flush());
    TablePtr filled(cache.GetFileData(path));
    ASSERT_EQ(filled->GetRowCount(), 1);
    EXPECT_EQ(filled->GetCellString(0, 1), u"Design");
    EXPECT_EQ(cache.GetMisses(), 1);
    EXPECT_EQ(cache.GetHits(), 1);

    // Removing every row deletes the file; the entry follows.
    ASSERT_TRUE(filled->RemoveAllRows());
    ASSERT_TRUE(filled->Flush());
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetRowCount(), 0);

    // An update of a file that cannot be read drops the entry.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nx\r\n")));
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(path)));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(path)); // a folder in its place cannot be read
    EXPECT_EQ(cache.UpdateItem(path), 0);
    EXPECT_EQ(cache.GetCount(), 0u);
}

// A table written whole becomes the cache's entry from the bytes written,
// without the file being opened again, and that entry is the one a fresh
// read of the file gives: the same archive, byte for byte, and the same
// time. Small and large tables (read in place, and written in several
// pieces), escapes, an index column, one column of empty cells, no header.
TEST(trelDataCacheManager, TheEntryAfterAFlushIsWhatAFreshReadGives)
{
    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
    auto fill = [](trelFileData& t, int rows, int columns, auto cell) {
        for (int r = 0; r < rows; ++r) {
            ASSERT_GT(t.AddRow(columns), 0);
            for (int c = 0; c < columns; ++c)
                t.SetCell(r, c, cell(r, c));
        }
    };
    const struct {
        const char* what;
        int rows, columns, indexColumn;
        bool noHeader;
        std::function<trelString(int, int)> cell;
    } cases[] = {
        {"escapes", 3, 3, -1, false,
         [](int r, int c) {
             const trelString cells[] = {u"a\tb",   u"#first", u"line\nbreak",   u"[\\#]", u"",
                                         u"ends\r", u"x",      u"\u00e9t\u00e9", u"[x]"};
             return cells[r * 3 + c];
         }},
        {"index column", 4, 2, 0, false, [](int r, int c) { return trel_Format(u"k%d_%d", r, c); }},
        {"one column of empty cells", 3, 1, -1, false, [](int, int) { return trelString(); }},
        {"no header", 2, 2, -1, true, [](int r, int c) { return trel_Format(u"%d", r * 2 + c); }},
        {"read in place", 12000, 3, -1, false, [](int r, int c) { return trel_Format(u"cell %d.%d", r, c); }},
        {"several pieces", 40000, 5, 1, false, [](int r, int c) { return trel_Format(u"piece cell %d-%d", r, c); }},
    };
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const trelString path = vault.Sub(trel_Format(u"tvxrc\\written%d.trel", n++));
        trelFileData table;
        ASSERT_TRUE(table.Use(path, trelUse::Create));
        table.SetIndexColumn(tc.indexColumn);
        fill(table, tc.rows, tc.columns, tc.cell);
        {
            // Opening the table file would fail: the entry comes from the
            // bytes written.
            trelFaultScope faults;
            faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, path);
            ASSERT_TRUE(table.Flush(trelStringView(), false, tc.noHeader));
        }
        std::string cached;
        int32_t cachedTime = 0;
        ASSERT_TRUE(cache.ReadInPlace(path, [&](const trelDataCacheItem& item) {
            cached.assign(reinterpret_cast<const char*>(item.GetArchiveData()), item.GetArchiveBytes());
            cachedTime = item.GetModifiedTime();
            return true;
        }));
        trelDataCacheItem fresh;
        ASSERT_EQ(fresh.LoadFromFile(path), 0);
        EXPECT_EQ(cached, std::string(reinterpret_cast<const char*>(fresh.GetArchiveData()), fresh.GetArchiveBytes()));
        EXPECT_EQ(cachedTime, fresh.GetModifiedTime());
        TablePtr read(cache.GetFileData(path));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetRowCount(), tc.rows);
        EXPECT_EQ(read->GetCellString(tc.rows - 1, tc.columns - 1), tc.cell(tc.rows - 1, tc.columns - 1));
    }
}

// A table file replaced again before the cache is told of the first write
// is read from the file: the entry is never older than the file.
TEST(trelDataCacheManager, BytesOfAFileReplacedSinceAreNotTaken)
{
    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    const trelString path = vault.Sub(u"tvxrc\\later.trel");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
    const std::string first = trel_TableFileBytes("#D1\t1\r\nfirst\r\n");
    trelFileInfo written;
    bool given = false;
    ASSERT_EQ(trelFileSystem::ReplaceFileAtomicPieces(
                  path,
                  [&](std::string_view& piece) {
                      piece = first;
                      return !std::exchange(given, true);
                  },
                  false, &written),
              0u);
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nsecond\r\n")));
    EXPECT_EQ(cache.UpdateItemWritten(path, first, written), 1);
    TablePtr read(cache.GetFileData(path));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetCellString(0, 0), u"second");
}

TEST(trelDataCacheManager, FileThatCannotBeReadGivesNoTableAndIsNotCached)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"tvxrc\\users.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t2\r\nann\tx\r\n")));
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);

    {
        // An empty table here would let its reader flush it over the rows
        // it could not read.
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Read, kWinErrorIoDevice, u"*users.trel");
        trelFileData table;
        EXPECT_FALSE(cache.GetFileData(path, table));
        EXPECT_EQ(table.GetRowCount(), 0);
        EXPECT_EQ(cache.GetCount(), 0u);
        EXPECT_EQ(trelDataManager().GetServerTablePath(u"users.trel"), path);
        trelFileData viaManager;
        EXPECT_FALSE(trelDataManager::LoadTable(viaManager, path));
    }
    // Readable again: the next read loads the rows.
    TablePtr table(cache.GetFileData(path));
    ASSERT_EQ(table->GetRowCount(), 1);
    EXPECT_EQ(table->GetCellString(0, 0), u"ann");
}

TEST(trelDataCacheManager, UninstalledCacheIsNotTold)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"tvxrc\\a.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nold\r\n")));
    trelDataCacheManager cache(false, false);
    {
        InstalledCache installed(cache);
        EXPECT_TRUE(trelDataCacheManager::WithInstalled([&](trelDataCacheManager& c) { EXPECT_EQ(&c, &cache); }));
    }
    EXPECT_FALSE(trelDataCacheManager::WithInstalled([](trelDataCacheManager&) {}));
    TablePtr table(cache.GetFileData(path));
    table->SetCell(0, 0, u"new");
    ASSERT_TRUE(table->Flush());
    // Nobody told the cache: it still serves what it read.
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), u"old");
    EXPECT_EQ(cache.UpdateItem(path), 1);
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), u"new");
}

TEST(trelDataCacheManager, KeysAndPrefixes)
{
    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    const struct {
        trelString path;
        trelString key;
    } cases[] = {
        {vault.Sub(u"projects\\Plant\\Plate_txt\\B\\properties.trel"), u"projects\\plant\\plate_txt\\b\\properties"},
        {vault.Sub(u"tvxrc\\Groups.TREL"), u"tvxrc\\groups"},
        {vault.Sub(u"tvxrc\\groups.txt"), u""},    // not a table file
        {u"\\elsewhere\\tvxrc\\groups.trel", u""}, // outside the vault
        {vault.Sub(u".trel"), u""},                // nothing left
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.MakeKey(c.path), c.key) << trel_Utf16ToUtf8(c.path);
    EXPECT_EQ(cache.MakeFilePath(u"tvxrc\\groups"), vault.Sub(u"tvxrc\\groups.trel"));

    EXPECT_EQ(trelDataCacheManager::BuildKeyPrefix(u"Plant", u"Plate.txt", u"B"), u"projects\\plant\\plate_txt\\b");
    EXPECT_EQ(trelDataCacheManager::BuildKeyPrefix(u"Plant", u"my_part.a_b", u""), u"projects\\plant\\my_part_a.b");
    EXPECT_EQ(trelDataCacheManager::BuildKeyPrefix(u"", u"Plate.txt", u"B"), u"");

    trelString document, revision;
    EXPECT_TRUE(
        trelDataCacheManager::ParsePropertiesKey(u"projects\\plant\\plate_txt\\b\\properties", document, revision));
    EXPECT_EQ(document, u"plate.txt");
    EXPECT_EQ(revision, u"b");
    for (trelStringView bad : {u"projects\\plant\\plate_txt\\properties",
                               u"projects\\plant\\plate_txt\\b\\c\\properties", u"tvxrc\\a\\b\\properties",
                               u"projects\\\\plate_txt\\b\\properties", u"projects\\plant\\plate_txt\\b\\history"})
        EXPECT_FALSE(trelDataCacheManager::ParsePropertiesKey(bad, document, revision)) << trel_Utf16ToUtf8(bad);
}

TEST(trelDataCacheManager, RemovalsDropMatchingKeysAndInvalidateProperties)
{
    trelTempVault vault;
    const char* files[] = {
        "projects\\Plant\\Plate_txt\\B\\properties.trel",
        "projects\\Plant\\Plate_txt\\revisions.trel",
        "projects\\Plant\\tvxrc\\tree.trel",
        "projects\\Other\\projects\\plant\\plate_txt.trel", // merely contains the prefix
        "projects\\Other\\Nut_txt\\A\\properties.trel",
        "tvxrc\\groups.trel",
    };
    trelDataCacheManager cache(false, false);
    trelPropertyCache properties;
    cache.SetPropertyCache(&properties);
    auto fill = [&] {
        cache.Clear();
        for (const char* file : files) {
            const trelString path = vault.Sub(trel_Utf8ToUtf16(file));
            trel_WriteTestFile(path, trel_TableFileBytes("#D1\t3\r\nDescription\t5\t\r\n"));
            TablePtr(cache.GetFileData(path));
        }
        ASSERT_EQ(cache.GetCount(), 6u);
    };

    fill();
    properties.Update(u"Plate.txt", u"B", u"", u"Plate", u"N1");
    properties.Update(u"Plate.txt", u"B", u"Big", u"Big plate", u"N2");
    cache.RemoveDocument(u"Plate.txt", u"Plant");
    EXPECT_EQ(cache.GetCount(), 3u);
    trelString description, number;
    properties.Get(u"Plate.txt", u"B", u"", description, number); // the table's configuration: dropped
    EXPECT_EQ(description, u"");
    properties.Get(u"Plate.txt", u"B", u"Big", description, number); // not named by the table: kept
    EXPECT_EQ(description, u"Big plate");
    EXPECT_EQ(TablePtr(cache.GetFileData(vault.Sub(u"tvxrc\\groups.trel")))->GetCellString(0, 0), u"Description");

    fill();
    cache.RemoveProject(u"Plant");
    EXPECT_EQ(cache.GetCount(), 2u); // the Plant entries and the one that contains their prefix are gone

    fill();
    cache.RemoveRevision(u"Nut.txt", u"A"); // no object manager: the document's project is unknown
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(trelDataCacheManager, DisabledCacheReadsEveryTimeAndCountsNothing)
{
    trelTempVault vault;
    trelTempRegistry registry;
    const trelString path = vault.Sub(u"tvxrc\\a.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nold\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(registry.Path(),
                                   "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\"
                                   "Server]\n\"Disable Cache Manager\"=dword:00000001\n"));
    trelDataCacheManager cache;
    ASSERT_TRUE(cache.IsDisabled());
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), u"old");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    EXPECT_EQ(TablePtr(cache.GetFileData(path))->GetCellString(0, 0), u"new");
    EXPECT_EQ(cache.GetGets() + cache.GetHits() + cache.GetMisses(), 0);
    EXPECT_EQ(cache.GetCount(), 0u);

    // Nor does it write or keep a snapshot.
    cache.DumpCache();
    EXPECT_FALSE(trelFileSystem::Exists(cache.GetSnapshotPath()));
    ASSERT_TRUE(trel_WriteTestFile(cache.GetSnapshotPath(), OneEntrySnapshot(trelVersion().GetBuildCode(), "x")));
    cache.Init(false);
    EXPECT_FALSE(trelFileSystem::Exists(cache.GetSnapshotPath()));
}

TEST(trelDataCacheManager, DebugCacheReportsAChangedFileAndStillServesTheCachedTable)
{
    trelTempVault vault;
    trelTempFolder logFolder;
    const trelString path = vault.Sub(u"tvxrc\\a.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nold\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(path, 1600000000), 0u);
    trelDataCacheManager cache(false, true);
    TablePtr(cache.GetFileData(path));
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D1\t1\r\nnew\r\n")));
    ASSERT_EQ(trelFileSystem::SetModifiedTime(path, 1600000003), 0u);
    ASSERT_TRUE(trel_GetServerLog().Open(logFolder.Sub(u"server.log"), TREL_LOG_ERRORB));
    TablePtr table(cache.GetFileData(path));
    trel_GetServerLog().Close();
    EXPECT_EQ(table->GetCellString(0, 0), u"old");
    EXPECT_EQ(cache.GetHits(), 1);
    EXPECT_NE(
        trel_ReadTestFile(logFolder.Sub(u"server.log")).find("trel_dbgCheckDates() -- Mod times are different for "),
        std::string::npos);
}

// ---------------------------------------------------------------- snapshot

TEST(trelDataCacheSnapshot, ASnapshotThatCannotBeDeletedAfterLoadingIsLogged)
{
    trelTempVault vault;
    trelServerLogScope log;
    const trelString path = vault.Sub(u"data\\cache.store");
    ASSERT_TRUE(trel_WriteTestFile(path, OneEntrySnapshot(trelVersion().GetBuildCode(), "tvxrc\\ab")));
    StandInForAb(vault);
    trelDataCacheManager cache(false, false);
    trelFaultScope faults;
    const int id = faults.Fail(trelFsCall::DeleteFile, kWinErrorAccessDenied, u"*cache.store");
    cache.Init(false);
    EXPECT_EQ(faults.Fired(id), 1u);
    EXPECT_EQ(cache.GetCount(), 1u);
    // Left behind, it would be loaded again at the next start: worth a line.
    EXPECT_TRUE(trelFileSystem::Exists(path));
    EXPECT_TRUE(log.Contains("Cannot delete")) << log.Text();
}

TEST(trelDataCacheSnapshot, LoadsAndWritesTheStoredBytes)
{
    trelTempVault vault;
    const uint32_t build = trelVersion().GetBuildCode();
    // Written out by hand: build code, one entry, key "tvxrc\ab" (16 bytes),
    // time, archive size 14, archive.
    const std::string golden = Le32(build) + trel_HexToBytes("01 00 00 00  10 00 00 00") +
                               trel_HexToBytes("74 00 76 00 78 00 72 00 63 00 5C 00 61 00 62 00") +
                               trel_HexToBytes("00 00 00 5F  0E 00 00 00") +
                               trel_HexToBytes("83 0E 00 00 00 01 10 00 00 04 61 00 62 00");
    ASSERT_EQ(golden, OneEntrySnapshot(build, "tvxrc\\ab"));
    {
        trelDataCacheManager cache(false, false);
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"data\\cache.store"), golden));
        StandInForAb(vault);
        cache.Init(false);
        EXPECT_EQ(cache.GetCount(), 1u);
        EXPECT_FALSE(trelFileSystem::Exists(vault.Sub(u"data\\cache.store"))); // deleted once loaded
        // Served from the snapshot, not read from the file.
        TablePtr table(cache.GetFileData(vault.Sub(u"TVXRC\\ab.trel")));
        ASSERT_EQ(table->GetRowCount(), 1);
        EXPECT_EQ(table->GetCellString(0, 0), u"ab");
        EXPECT_EQ(table->GetModifiedTime(), 0x5F000000);
        EXPECT_EQ(cache.GetHits(), 1);

        cache.Init(false); // a second start-up does nothing
        EXPECT_EQ(cache.GetCount(), 1u);
        cache.DumpCache();
        EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(vault.Sub(u"data\\cache.store"))), trel_BytesToHex(golden));
    }

    // An entry without archive: size 0 and no bytes; read back as a table
    // without rows.
    trelDataCacheManager writer(false, false);
    TablePtr(writer.GetFileData(vault.Sub(u"tvxrc\\missing.trel")));
    writer.DumpCache();
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(writer.GetSnapshotPath())),
              trel_BytesToHex(Le32(build) + Le32(1) + Le32(26) + Utf16("tvxrc\\missing") + Le32(0xFFFFFFFF) + Le32(0)));
}

TEST(trelDataCacheSnapshot, RoundTripAndKeepAlive)
{
    trelTempVault vault;
    trelTempRegistry registry;
    const trelString tree = vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel");
    const trelString groups = vault.Sub(u"tvxrc\\groups.trel");
    ASSERT_TRUE(trel_WriteTestFile(tree, trel_TableFileBytes("#D2\t2\r\n0\tframe\r\n1\tbolt\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(groups, trel_TableFileBytes("#D1\t2\r\ndesign\tDesign\r\n")));
    {
        trelDataCacheManager cache(false, false);
        TablePtr(cache.GetFileData(tree));
        TablePtr(cache.GetFileData(groups));
        TablePtr(cache.GetFileData(vault.Sub(u"tvxrc\\missing.trel")));
        cache.DumpCache();
    }
    ASSERT_TRUE(trel_WriteTestFile(registry.Path(),
                                   "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\"
                                   "Server]\n\"Keep Cache Store alive\"=dword:00000001\n"));
    // A file that went behind the snapshot's back is not served from it; the
    // unchanged ones (and the one that never existed) are.
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(tree)));
    trelDataCacheManager cache(false, false);
    cache.Init(false);
    EXPECT_TRUE(trelFileSystem::Exists(cache.GetSnapshotPath()));
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_EQ(TablePtr(cache.GetFileData(tree))->GetRowCount(), 0);
    EXPECT_EQ(TablePtr(cache.GetFileData(groups))->GetCellString(0, 1), u"Design");
    EXPECT_EQ(TablePtr(cache.GetFileData(vault.Sub(u"tvxrc\\missing.trel")))->GetRowCount(), 0);
    EXPECT_EQ(cache.GetHits(), 2);
    EXPECT_EQ(cache.GetMisses(), 1);

    // A validating start deletes the snapshot unread.
    trelDataCacheManager validating(false, false);
    validating.Init(true);
    EXPECT_EQ(validating.GetCount(), 0u);
    EXPECT_FALSE(trelFileSystem::Exists(cache.GetSnapshotPath()));
}

TEST(trelDataCacheSnapshot, VersionDecidesWhetherItIsLoaded)
{
    trelTempVault vault;
    const uint32_t build = trelVersion().GetBuildCode();
    const int major = trelVersion::GetMajorVersion(build);
    const uint32_t sameMajor = trelVersion::GetMajorVersion(build - 1) == major ? build - 1 : build + 1;
    const struct {
        uint32_t code;
        size_t entries;
    } cases[] = {{build, 1}, {sameMajor, 1}, {build + 10000000u, 0}, {build - 10000000u, 0}, {0, 0}};
    StandInForAb(vault);
    for (const auto& c : cases) {
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"data\\cache.store"), OneEntrySnapshot(c.code, "tvxrc\\ab")));
        trelDataCacheManager cache(false, false);
        cache.Init(false);
        EXPECT_EQ(cache.GetCount(), c.entries) << c.code;
    }
}

TEST(trelDataCacheSnapshot, DamagedSnapshotsAreRefusedWhole)
{
    trelTempVault vault;
    const uint32_t build = trelVersion().GetBuildCode();
    const std::string good = OneEntrySnapshot(build, "tvxrc\\ab");
    const std::string head = Le32(build);
    const std::string twoEntries = head + Le32(2) + good.substr(8) + good.substr(8);
    std::string secondDamaged = twoEntries;
    secondDamaged[secondDamaged.size() - kArchiveAb.size()] = '\x80'; // archive version 0
    const std::string entryKey = Le32(16) + Utf16("tvxrc\\ab") + Le32(0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count of 4 G entries", head + Le32(0xFFFFFFFF) + good.substr(8)},
        {"count beyond the entries", head + Le32(3) + good.substr(8) + good.substr(8)},
        {"key length of 4 GB", head + Le32(1) + Le32(0xFFFFFFFE) + good.substr(12)},
        {"odd key length", head + Le32(1) + Le32(15) + good.substr(12)},
        {"empty key", head + Le32(1) + Le32(0) + Le32(0) + Le32(0) + Le32(0)},
        {"key with a NUL", head + Le32(1) + Le32(4) + Utf16("a") + trel_HexToBytes("00 00") + Le32(0) + Le32(0)},
        {"archive size of 4 GB", head + Le32(1) + entryKey + Le32(0xFFFFFFFF) + kArchiveAb},
        {"archive size beyond its header", head + Le32(1) + entryKey + Le32(15) + kArchiveAb + "x"},
        {"not an archive", head + Le32(1) + entryKey + Le32(14) + std::string(14, '\x83')},
        {"bytes left over", good + "x"},
        // Two cells pointing at one text: a copy of every cell would be
        // larger than the snapshot.
        {"cells sharing one text",
         head + Le32(1) + entryKey + Le32(17) + trel_HexToBytes("83 11 00 00 00 01 20 00 00 04 00 00 04 61 00 62 00")},
        {"second entry damaged", secondDamaged},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& c : cases)
        all.emplace_back(c.name, c.bytes);
    for (size_t cut = 0; cut < twoEntries.size(); ++cut)
        all.emplace_back("cut at " + std::to_string(cut), twoEntries.substr(0, cut));

    trelAllocWatch watch;
    for (const auto& [name, bytes] : all) {
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"data\\cache.store"), bytes));
        trelDataCacheManager cache(false, false);
        watch.Reset();
        cache.Init(false);
        EXPECT_EQ(cache.GetCount(), 0u) << name;
        EXPECT_LT(watch.Largest(), 64u * 1024u) << name;
        EXPECT_FALSE(trelFileSystem::Exists(cache.GetSnapshotPath())) << name;
    }
    // The whole file loads.
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"data\\cache.store"), twoEntries));
    StandInForAb(vault);
    trelDataCacheManager cache(false, false);
    cache.Init(false);
    EXPECT_EQ(cache.GetCount(), 1u); // the same key twice: the later one stands
}

TEST(trelDataCacheSnapshot, UnwritableSnapshotIsReportedAndNothingElseChanges)
{
    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"data"), "a file where the folder belongs"));
    TablePtr(cache.GetFileData(vault.Sub(u"tvxrc\\a.trel")));
    cache.DumpCache();
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(trel_ReadTestFile(vault.Sub(u"data")), "a file where the folder belongs");
}

// ---------------------------------------------------------------- threads

TEST(trelDataCacheManager, ReadersGetWholeCopiesWhileAWriterFlushes)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Plant\\tvxrc\\tree.trel");
    // Version v of the table has v + 1 rows, each holding v.
    auto writeVersion = [&](int v) {
        trelFileData table;
        table.SetFilePath(path);
        for (int r = 0; r <= v; ++r) {
            table.AddRow(1);
            table.SetCellInt(r, 0, v);
        }
        return table.Flush();
    };
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Plant\\tvxrc")));
    ASSERT_TRUE(writeVersion(0));
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);
    {
        // The one miss, before any writer could fill the entry first.
        TablePtr first(cache.GetFileData(path));
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->GetRowCount(), 1);
        ASSERT_EQ(cache.GetMisses(), 1);
    }

    constexpr int kVersions = 60;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            int last = 0;
            while (!done.load()) {
                auto table = std::make_unique<trelFileData>();
                if (!trelDataManager::LoadTable(*table, path)) {
                    ++bad;
                    continue;
                }
                const int v = table->GetCellInt(0, 0);
                bool whole = table->GetRowCount() == v + 1 && v >= last;
                for (int r = 0; whole && r <= v; ++r)
                    whole = table->GetCellInt(r, 0) == v;
                table->SetCellInt(0, 0, -1); // private: no other reader sees this
                if (!whole)
                    ++bad;
                last = v;
                ++reads;
            }
        });
    for (int v = 1; v <= kVersions; ++v)
        EXPECT_TRUE(writeVersion(v)); // never leaves the readers running
    while (reads.load() < 200)
        std::this_thread::yield();
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    TablePtr last(cache.GetFileData(path));
    EXPECT_EQ(last->GetRowCount(), kVersions + 1);
    EXPECT_EQ(last->GetCellInt(kVersions, 0), kVersions);
    EXPECT_EQ(cache.GetMisses(), 1); // every later read came from the cache
}

// Eight threads reading the same few tables at once, each from its own
// place: first project A's tables alone (each loaded once, however many
// threads miss it at once), then all of them while another thread drops
// project B's entries again and again. Every read hands out the file's
// whole rows and is counted once, as a hit or a miss; A is never loaded
// again.
TEST(trelDataCacheManager, ConcurrentReadsAreCountedOnceAndAlwaysWhole)
{
    trelTempVault vault;
    constexpr int kTables = 6;
    constexpr int kThreads = 8;
    constexpr int kReads = 600; // per thread and phase
    std::vector<trelString> paths;
    for (int i = 0; i < kTables; ++i) {
        // Table i: i + 1 rows, each holding i; the odd ones in project B.
        const trelString folder = vault.Sub(i % 2 ? u"projects\\B\\tvxrc\\" : u"projects\\A\\tvxrc\\");
        paths.push_back(folder + trel_Format(u"t%d.trel", i));
        std::string text = "#D" + std::to_string(i + 1) + "\t1\r\n";
        for (int r = 0; r <= i; ++r)
            text += std::to_string(i) + "\r\n";
        ASSERT_TRUE(trel_WriteTestFile(paths.back(), trel_TableFileBytes(text)));
    }
    trelDataCacheManager cache(false, false);
    std::atomic<int> bad{0};
    auto readAll = [&](int step) {
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t)
            readers.emplace_back([&, t] {
                for (int n = 0; n < kReads; ++n) {
                    const int i = (n + t) * step % kTables;
                    TablePtr table(cache.GetFileData(paths[static_cast<size_t>(i)]));
                    bool whole = table && table->GetRowCount() == i + 1;
                    for (int r = 0; whole && r <= i; ++r)
                        whole = table->GetCellInt(r, 0) == i;
                    if (!whole)
                        ++bad;
                }
            });
        for (std::thread& reader : readers)
            reader.join();
    };

    readAll(2); // tables 0, 2, 4
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(cache.GetMisses(), kTables / 2);
    EXPECT_EQ(cache.GetGets(), kThreads * kReads);
    EXPECT_EQ(cache.GetHits(), kThreads * kReads - kTables / 2);

    std::atomic<bool> done{false};
    std::thread dropper([&] {
        while (!done.load())
            cache.RemoveProject(u"B");
    });
    readAll(1);
    done = true;
    dropper.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(cache.GetGets(), 2 * kThreads * kReads);
    EXPECT_EQ(cache.GetHits() + cache.GetMisses(), cache.GetGets());
    EXPECT_GE(cache.GetMisses(), kTables);
    const int32_t misses = cache.GetMisses();
    for (int i = 0; i < kTables; i += 2)
        EXPECT_EQ(TablePtr(cache.GetFileData(paths[static_cast<size_t>(i)]))->GetRowCount(), i + 1);
    EXPECT_EQ(cache.GetMisses(), misses);
}

} // namespace

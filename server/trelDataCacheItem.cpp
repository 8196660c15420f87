/*
 * Builds and holds one cached table: every loader replaces the archive through SetArchive and sets
 * the modification time, and FillFileData later hands the shared archive to tables that read it in
 * place. LoadFromFile turns a missing or empty file into an item without rows and any other
 * failure into a nonzero code; LoadFromBytes and SetFromFileData do the same from bytes just
 * written and from a table in memory. Hits and last access are atomics with relaxed order, so
 * readers under a shared lock may update them.
 */
#include "server/trelDataCacheItem.h"

#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelFileDataArchiveCreator.h"
#include "platform/trelFileSystem.h"

#include <ctime>

namespace {

// Seconds since the epoch, cast to 32 bits, the unit of the last-access time.
int32_t Now()
{
    return static_cast<int32_t>(std::time(nullptr));
}

} // namespace

trelDataCacheItem::trelDataCacheItem() : m_nLastAccess(Now()) {}

trelDataCacheItem::trelDataCacheItem(trelArchiveBuffer archive, int32_t modifiedTime, bool regular)
    : m_nLastAccess(Now()), m_nModifiedTime(modifiedTime)
{
    SetArchive(std::move(archive), regular);
}

void trelDataCacheItem::SetArchive(trelArchiveBuffer archive, bool regular)
{
    // An empty buffer clears both the archive and the regular flag, so m_bRegular is never true
    // without an archive.
    m_bRegular = regular && !archive.empty();
    if (archive.empty())
        m_archive.reset();
    else
        m_archive = std::make_shared<const trelArchiveBuffer>(std::move(archive));
}

trelDataCacheItem::~trelDataCacheItem() = default;

int32_t trelDataCacheItem::LoadFromFile(trelStringView path)
{
    trelFileDataArchiveCreator creator;
    const trelError result = creator.CreateFromFile(path);
    if (result.IsOK()) {
        // The creator made this buffer here, so it is marked regular, and the time is the file's.
        SetArchive(creator.Detach(), true);
        m_nModifiedTime = creator.GetFileTime();
        return 0;
    }
    // Every failure first drops any archive held, so a failed reload leaves no stale rows.
    SetArchive(trelArchiveBuffer(), false);
    if (result.GetCode() == TREL_ERR_TABLE_FILE_EMPTY) {
        m_nModifiedTime = creator.GetFileTime();
        return 0;
    }
    // A missing file keeps the time held before, -1 for a new item, while an empty one takes the
    // file's time above.
    if (result.GetCode() == TREL_ERR_TABLE_FILE_NOT_FOUND)
        return 0;
    // A failure that carries no code still reports TREL_ERR_GENERAL, so 0 always means loaded.
    return result.GetCode() ? result.GetCode() : TREL_ERR_GENERAL;
}

int32_t trelDataCacheItem::LoadFromBytes(std::string_view bytes, int32_t fileTime)
{
    trelFileDataArchiveCreator creator;
    const trelError result = creator.CreateFromBytes(bytes, fileTime);
    // The archive is cleared before the check, so a failed load leaves the item holding nothing.
    SetArchive(trelArchiveBuffer(), false);
    if (!result.IsOK())
        return result.GetCode() ? result.GetCode() : TREL_ERR_GENERAL;
    SetArchive(creator.Detach(), true);
    m_nModifiedTime = fileTime;
    return 0;
}

bool trelDataCacheItem::SetFromFileData(const trelFileData& table)
{
    m_nModifiedTime = table.GetModifiedTime();
    SetArchive(trelArchiveBuffer(), false);
    // No rows: the item keeps the table's time and no archive.
    if (table.GetRowCount() < 1)
        return true;
    if (const trelFileDataArchive* archive = table.GetArchive();
        archive && table.GetStoreType() == trelFileData::kStoreCompact) {
        // Already compact: no second conversion (a block of unknown making).
        SetArchive(archive->GetBufferCopy(), false);
        return true;
    }
    // Otherwise the creator converts the cells; if it fails, the item stays without archive.
    trelFileDataArchiveCreator creator;
    if (!creator.CreateFromFileData(&table).IsOK())
        return false;
    SetArchive(creator.Detach(), true);
    return true;
}

trelFileData* trelDataCacheItem::CreateFileData(trelStringView path) const
{
    auto table = std::make_unique<trelFileData>();
    FillFileData(path, *table);
    return table.release();
}

bool trelDataCacheItem::FillFileData(trelStringView path, trelFileData& table) const
{
    // A used table is emptied and its store cleared before the item's path, time and archive
    // replace them.
    if (table.GetRowCount() != 0 || table.GetColCount() != 0)
        table.RemoveAllRows();
    table.ClearStore();
    table.SetFilePath(path);
    table.SetModifiedTime(m_nModifiedTime);
    if (!HasArchive())
        return true;
    return table.AttachArchiveShared(m_archive, m_bRegular);
}

void trelDataCacheItem::AddHits(int32_t n)
{
    // Atomic arithmetic wraps: a long-lived entry never overflows.
    m_nHits.fetch_add(n, std::memory_order_relaxed);
    m_nLastAccess.store(Now(), std::memory_order_relaxed);
}

uint32_t trelDataCacheItem::GetArchiveSize() const
{
    // GetSize is handed the raw pointer and length, which are null and 0 when the item holds no
    // archive.
    return trelFileDataArchive::GetSize(GetArchiveData(), GetArchiveBytes());
}

#pragma once
// One table file held by the data cache: the table in its compact archive
// form (or nothing, for a file that could not be read), the file's
// modification time, the time of the last access and the number of
// accesses.
#include "foundation/trelFileDataArchiveBuffer.h"
#include "platform/trelString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

class trelFileData;

class trelDataCacheItem {
public:
    trelDataCacheItem();
    // An item holding a checked archive (empty: none) and a modification
    // time; regular when a creator made the archive in this process
    // (trelFileDataArchive::IsRegular), so that the tables filled from it
    // may read it in place once changed.
    trelDataCacheItem(trelArchiveBuffer archive, int32_t modifiedTime, bool regular = false);
    virtual ~trelDataCacheItem();
    trelDataCacheItem(const trelDataCacheItem&) = delete;
    trelDataCacheItem& operator=(const trelDataCacheItem&) = delete;

    // Reads and converts the table file. A file that does not exist, or an
    // empty one, leaves the item without archive (a table without rows).
    // 0 when loaded (a missing or empty file gives an item without rows).
    // 724 when the table cannot be held in compact form (its readers read
    // the file itself); any other code when the file cannot be read: the
    // item then holds nothing and must not stand for the file, or a writer
    // would replace the rows it could not see.
    int32_t LoadFromFile(trelStringView path);
    // The same from the bytes of a table file just written and the file's
    // time; 0 when loaded, anything else when the item must be read from
    // the file instead (it then holds nothing).
    int32_t LoadFromBytes(std::string_view bytes, int32_t fileTime);
    // Takes the table's modification time and, when it has rows, an archive
    // of its cells; false when the conversion fails (no archive is kept).
    bool SetFromFileData(const trelFileData& table);
    // A new table bound to path reading the item's archive (which it keeps
    // alive, and which nobody changes) with the item's modification time; a
    // table without rows when there is no archive.
    trelFileData* CreateFileData(trelStringView path) const;
    // Fills the given table the same way.
    bool FillFileData(trelStringView path, trelFileData& table) const;

    // Safe from readers that share the cache lock.
    void AddHits(int32_t n);
    // The total size the archive states; 0 without archive.
    uint32_t GetArchiveSize() const;
    const uint8_t* GetArchiveData() const { return m_archive ? m_archive->data() : nullptr; }
    size_t GetArchiveBytes() const { return m_archive ? m_archive->size() : 0; }
    bool HasArchive() const { return m_archive && !m_archive->empty(); }

    // What readers that read the entry in place have learnt about its
    // bytes, which never change while the entry lives: bits whose meaning
    // is the reader's own, 0 for a new entry. Safe from readers that share
    // the cache lock.
    std::atomic<uint32_t>& Notes() const { return m_nNotes; }

    int32_t GetModifiedTime() const { return m_nModifiedTime; }
    int32_t GetLastAccess() const { return m_nLastAccess.load(std::memory_order_relaxed); }
    int32_t GetHits() const { return m_nHits.load(std::memory_order_relaxed); }

private:
    // The archive made the item's (none when empty), and whether a creator
    // made it.
    void SetArchive(trelArchiveBuffer archive, bool regular);

    // Never changed once made: the tables filled from the item read it in
    // place, and keep it while they live.
    std::shared_ptr<const trelArchiveBuffer> m_archive;
    bool m_bRegular = false;
    // Counted by readers that share the cache lock.
    std::atomic<int32_t> m_nLastAccess;
    int32_t m_nModifiedTime = -1;
    std::atomic<int32_t> m_nHits{0};
    mutable std::atomic<uint32_t> m_nNotes{0};
};

#pragma once
// The process-wide cache of the vault's table files.
//
// Every table file read through the cache is kept in its compact archive
// form under its key: the full path lower-cased, without the vault root in
// front and the ".trel" at the end (projects\plant\plate_txt\b\properties).
// Each reader receives a new table, which it deletes, over the entry's own
// archive bytes: the tables and the entry share that block (it lives until
// the last of them lets it go) and read it in place, never changing it; a
// table that is changed keeps its changed rows apart. Writers tell the cache after every write (UpdateItem,
// reached through the table files' flush hook while a cache is installed),
// and the document, revision and project operations drop whole groups of
// entries. Nothing is evicted otherwise. Index files (".tvxi") are read
// through the cache but never kept.
//
// Snapshot "data\cache.store" under the vault root, written at shutdown
// (DumpCache) and read back at the next start (Init). Unsigned 32-bit
// little-endian numbers:
//   0  4  build code of the program that wrote it
//   4  4  number of entries N
//   8     N entries: key byte count K (twice the key's length), the key in
//         UTF-16LE without terminator, the modification time, the archive
//         size S (the size its own header states, 0 for none), S bytes.
// A snapshot of another major version is ignored; a damaged one (a count
// or length beyond the bytes, a bad key or archive, bytes left over) is
// refused whole, and the cache starts empty.
//
// One reader/writer lock guards the entries. A hit is served under a read
// hold, so that readers take their tables side by side; a miss, a write and
// every removal hold it alone, and no code that could call back into the
// cache runs under a read hold. The only lock taken inside it is the search
// documents' (the property cache is told after the lock is left). The
// counters are kept per thread stripe and summed when asked for.
#include "foundation/ReadWriteLock.h"
#include "platform/trelString.h"
#include "server/trelDataCacheStamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

class trelDataCacheItem;
struct trelFileInfo;
class trelFileData;
class trelPropertyCache;
class trelSearchDocumentCache;
class trelRegParams;

class trelDataCacheManager {
public:
    static constexpr size_t kBuckets = 20341;

    // Takes the switches "Disable Cache Manager" and "Debug Cache" from the
    // registry switches (read afresh by the default constructor).
    trelDataCacheManager();
    explicit trelDataCacheManager(const trelRegParams& params);
    trelDataCacheManager(bool disabled, bool debugCache);
    virtual ~trelDataCacheManager();
    trelDataCacheManager(const trelDataCacheManager&) = delete;
    trelDataCacheManager& operator=(const trelDataCacheManager&) = delete;

    // Once at start-up: takes the vault root and loads the snapshot, unless
    // skip is set (the vault is being validated) or the cache is disabled,
    // in which case the snapshot is deleted unread. The snapshot is deleted
    // after loading unless "Keep Cache Store alive" is set.
    void Init(bool skip);

    // A new table for the table file at path, which the caller deletes. A
    // file that does not exist gives a table without rows bound to the
    // path; null when the file is there but cannot be read.
    [[nodiscard]] trelFileData* GetFileData(trelStringView path);
    // The same into a table the caller holds; false when the cached archive
    // cannot be taken.
    [[nodiscard]] bool GetFileData(trelStringView path, trelFileData& table);

    // A kept table read where it lies: on a hit, read runs on the entry
    // under the read hold without a copy of its bytes, and its answer is
    // returned; a true answer counts as a get and a hit, as GetFileData
    // does, and a false one counts nothing (the caller then reads the table
    // through GetFileData). False without calling read on a miss, for a path
    // that is never kept, and while the cache is disabled or checks its
    // hits. read must not call into the cache nor flush a table file.
    // stamp, when given, is set to the entry's change stamp
    // (trelDataCacheStamp.h) when read answers true.
    template <typename Read>
    [[nodiscard]] bool ReadInPlace(trelStringView path, Read&& read, trelDataCacheStamp* stamp = nullptr)
    {
        using Target = std::remove_reference_t<Read>;
        return ReadInPlace(
            path, const_cast<void*>(static_cast<const void*>(&read)),
            [](void* target, const trelDataCacheItem& item) -> bool { return (*static_cast<Target*>(target))(item); },
            stamp);
    }
    [[nodiscard]] bool ReadInPlace(trelStringView path, void* context,
                                   bool (*read)(void* context, const trelDataCacheItem& item),
                                   trelDataCacheStamp* stamp = nullptr);

    // After the table file at path was written: 1 done, 0 the file cannot be
    // read (the entry is gone; the next read loads the file again).
    int UpdateItem(trelStringView path);
    // The same after a table file was written whole with the given bytes
    // (the file as ReplaceFileAtomicPieces made it): while the file at path
    // is still that one, the entry is made from the bytes instead of a read
    // of the file, and is what a read would give; otherwise (replaced since,
    // or a table the bytes alone cannot give) the file is read.
    // The table written, when given, makes the entry without a read of the
    // bytes where it can (trelFileData::ArchiveOfText).
    int UpdateItemWritten(trelStringView path, std::string_view bytes, const trelFileInfo& written,
                          const trelFileData* table = nullptr);

    void RemoveDocument(trelStringView document, trelStringView project);
    // The document's project is taken from the document pool; a document the
    // pool does not hold drops the whole cache.
    void RemoveRevision(trelStringView document, trelStringView revision);
    void RemoveProject(trelStringView project);
    void OnRemoved() {}
    void Clear();

    // Writes the snapshot (shutdown).
    void DumpCache();

    // Whether nothing read in place with stamp could read otherwise now.
    // Every change is counted while the changing cache holds its entries
    // alone, so a value read inside ReadInPlace's read is what a read in
    // place would still find for as long as the stamp taken with it is
    // current.
    static bool IsCurrent(const trelDataCacheStamp& stamp);

    int32_t GetGets() const;
    int32_t GetHits() const;
    int32_t GetMisses() const;
    size_t GetCount() const;
    bool IsDisabled() const { return m_bDisabled; }
    // Whether Init has run.
    bool IsInitialised() const;

    // The property cache told when a properties table leaves the cache
    // (the object manager's); none by default.
    void SetPropertyCache(trelPropertyCache* cache);
    // The searches' document parts, told of every change this cache takes
    // (the object manager's); none by default.
    void SetSearchDocumentCache(trelSearchDocumentCache* cache);

    trelString GetSnapshotPath() const;
    void DeleteSnapshot() const;

    // Process-wide registration, made by the owner of the cache. While a
    // cache is installed the table files' flush hook updates it; installing
    // null removes the hook and waits until no call through the
    // registration is running, so that the owner may then destroy the
    // cache.
    static void Install(trelDataCacheManager* cache);
    // Runs f on the installed cache and returns true; false when none is
    // installed. f must not install, and must not flush a table file.
    static bool WithInstalled(const std::function<void(trelDataCacheManager&)>& f);

    // Inner operations, public for the tests.
    // Empty when the path does not lie under the root, does not name a
    // ".trel" file, or is not canonical (a ".", ".." or empty segment, or
    // '/'): such a path is read as it stands and never kept.
    trelString MakeKey(trelStringView path) const;
    trelString MakeFilePath(trelStringView key) const;
    static trelString BuildKeyPrefix(trelStringView project, trelStringView document, trelStringView revision);
    // Document (as a file name) and revision of a properties key.
    static bool ParsePropertiesKey(trelStringView key, trelString& document, trelString& revision);
    // The snapshot's bytes from entries, and entries from a snapshot's
    // bytes; false (nothing kept) for a damaged snapshot. majorMismatch is
    // set when the stored build code is of another major version.
    std::string EncodeSnapshot() const;
    using ItemMap = std::unordered_map<trelString, std::unique_ptr<trelDataCacheItem>>;
    static bool DecodeSnapshot(const std::string& bytes, ItemMap& items, uint32_t& buildCode, bool& majorMismatch);

private:
    // Holds the cache lock for a scope: a read hold, or the lock alone, each
    // kind by its own constructor so that the compile-time lock checks know
    // a shared hold from the lone one. A refused hold holds nothing, which
    // they do not see: code asks Held() before it touches what m_lock
    // guards.
    class TREL_SCOPED_CAPABILITY Guard {
    public:
        struct Share {};
        struct Alone {};
        static constexpr Share kShare{};
        static constexpr Alone kAlone{};
        Guard(ReadWriteLock& lock, Share) TREL_ACQUIRE_SHARED(lock) TREL_NO_THREAD_SAFETY_ANALYSIS : Guard(lock, false)
        {
        }
        Guard(ReadWriteLock& lock, Alone) TREL_ACQUIRE(lock) TREL_NO_THREAD_SAFETY_ANALYSIS : Guard(lock, true) {}
        ~Guard() TREL_RELEASE();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // False when the lock was refused (the guard then holds nothing).
        bool Held() const { return m_bHeld; }

    private:
        Guard(ReadWriteLock& lock, bool alone);

        ReadWriteLock& m_lock;
        int m_nKind;
        bool m_bHeld;
    };
    static constexpr uint32_t kCounterStripes = 16;
    // A thread stripe's counters, on a line of their own.
    struct alignas(64) Counters {
        std::atomic<int32_t> gets{0};
        std::atomic<int32_t> hits{0};
        std::atomic<int32_t> misses{0};
    };
    enum class Count { Get, Hit, Miss };
    void Add(Count which);
    int32_t Sum(Count which) const;

    // Counts a change of every entry (trelDataCacheStamp.h), while the
    // changing cache holds its entries alone.
    static void CountWholeChange();
    void RemoveMatching(trelStringView prefix);
    // UpdateItem, with the bytes written when given.
    int Update(trelStringView path, const std::string_view* bytes, const trelFileInfo* written,
               const trelFileData* table);
    void TakeRoot();

    mutable ReadWriteLock m_lock;
    ItemMap m_items TREL_GUARDED_BY(m_lock);
    const std::unique_ptr<Counters[]> m_counters;
    trelString m_strRoot;
    trelString m_strFoldedRoot; // the root as keys compare it
    bool m_bDisabled = false;
    bool m_bDebugCache = false;
    bool m_bInitialised TREL_GUARDED_BY(m_lock) = false;
    trelPropertyCache* m_pPropertyCache TREL_GUARDED_BY(m_lock) = nullptr;
    trelSearchDocumentCache* m_pSearchDocuments TREL_GUARDED_BY(m_lock) = nullptr;
};

// The debug check of a cache hit: logs at ErrorB when a table is missing or
// the two modification times differ by 3 or more; only while the server
// log takes ErrorB lines.
void trel_dbgCheckDates(trelStringView path, const trelFileData* cached, const trelFileData* stored);

#include "server/trelDataCacheManager.h"

#include "datamgr/trelPropertyCache.h"
#include "datamgr/trelSearchDocumentCache.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "server/trelDataCacheItem.h"
#include "server/trelObjectManager.h"
#include "server/trelRegParams.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr char16_t kExtension[] = u".trel";
constexpr size_t kExtensionLength = 5;

bool ContainsIndexFile(trelStringView lowered)
{
    return lowered.find(u".tvxi") != trelStringView::npos;
}

// The calling thread's counter stripe: threads take them in turn.
std::atomic<uint32_t> g_nextCounterStripe{0};
thread_local uint32_t t_counterStripe = UINT32_MAX;

uint32_t CounterStripe(uint32_t stripes)
{
    if (t_counterStripe == UINT32_MAX)
        t_counterStripe = g_nextCounterStripe.fetch_add(1, std::memory_order_relaxed) % stripes;
    return t_counterStripe;
}

// The change counts of every cache (trelDataCacheStamp.h): the whole count
// starts at 1, so that 0 can stand for no stamp.
constexpr uint32_t kChangeSlots = 4096;
std::atomic<uint64_t> g_wholeChanges{1};
std::atomic<uint64_t> g_slotChanges[kChangeSlots];

uint32_t ChangeSlot(const trelString& key)
{
    return static_cast<uint32_t>(std::hash<trelString>{}(key) % kChangeSlots);
}

// A change of the entry of key, counted while the changing cache holds its
// entries alone.
void CountChange(const trelString& key)
{
    g_slotChanges[ChangeSlot(key)].fetch_add(1, std::memory_order_acq_rel);
}

// The registration of the process-wide cache. Calls through it hold the
// lock for reading (no reader writes a shared line); installing takes it
// alone.
struct Registration {
    ReadWriteLock lock;
    trelDataCacheManager* cache TREL_GUARDED_BY(lock) = nullptr;
};

// Never destroyed: a server uninstalled at exit (after the statics made
// since its start have gone) still finds the registration and its lock whole.
Registration& TheRegistration()
{
    static Registration* const registration = new Registration;
    return *registration;
}

// Null when the file is there but cannot be read.
std::unique_ptr<trelFileData> ReadDirect(trelStringView path)
{
    auto table = std::make_unique<trelFileData>();
    if (!table->Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact))
        return nullptr;
    return table;
}

} // namespace

trelDataCacheManager::trelDataCacheManager() : trelDataCacheManager(trelRegParams()) {}

trelDataCacheManager::trelDataCacheManager(const trelRegParams& params)
    : trelDataCacheManager(params.m_bDisableCacheManager, params.m_bDebugCache)
{
}

trelDataCacheManager::trelDataCacheManager(bool disabled, bool debugCache)
    : m_counters(std::make_unique<Counters[]>(kCounterStripes)), m_bDisabled(disabled), m_bDebugCache(debugCache)
{
    if (!m_bDisabled)
        m_items.reserve(kBuckets);
    // The root is taken again by Init; taking it now lets a cache serve
    // before its start-up.
    TakeRoot();
}

trelDataCacheManager::~trelDataCacheManager()
{
    Clear();
}

void trelDataCacheManager::CountWholeChange()
{
    g_wholeChanges.fetch_add(1, std::memory_order_acq_rel);
}

bool trelDataCacheManager::IsCurrent(const trelDataCacheStamp& stamp)
{
    return stamp.whole != 0 && stamp.slot < kChangeSlots &&
           g_wholeChanges.load(std::memory_order_acquire) == stamp.whole &&
           g_slotChanges[stamp.slot].load(std::memory_order_acquire) == stamp.slotChanges;
}

void trelDataCacheManager::TakeRoot()
{
    m_strRoot = trel_GetVaultRoot();
    m_strFoldedRoot = trel_FoldCase(m_strRoot);
}

trelDataCacheManager::Guard::Guard(ReadWriteLock& lock, bool alone)
    : m_lock(lock), m_nKind(alone ? ReadWriteLock::kWrite : ReadWriteLock::kRead),
      m_bHeld(alone ? lock.AcquireWrite() : lock.AcquireRead())
{
    // Only a thread that holds a read and asks for the lock alone is
    // refused, and no code under a read hold calls back into the cache.
    if (!m_bHeld)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataCacheManager -- The cache lock was refused.");
}

trelDataCacheManager::Guard::~Guard() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (m_bHeld)
        (void)m_lock.Release(m_nKind);
}

void trelDataCacheManager::Add(Count which)
{
    Counters& counters = m_counters[CounterStripe(kCounterStripes)];
    std::atomic<int32_t>& counter = which == Count::Get   ? counters.gets
                                    : which == Count::Hit ? counters.hits
                                                          : counters.misses;
    // Atomic arithmetic wraps: a long-lived server never overflows.
    counter.fetch_add(1, std::memory_order_relaxed);
}

int32_t trelDataCacheManager::Sum(Count which) const
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kCounterStripes; ++i) {
        const Counters& counters = m_counters[i];
        const std::atomic<int32_t>& counter = which == Count::Get   ? counters.gets
                                              : which == Count::Hit ? counters.hits
                                                                    : counters.misses;
        sum += static_cast<uint32_t>(counter.load(std::memory_order_relaxed));
    }
    return static_cast<int32_t>(sum);
}

void trelDataCacheManager::SetPropertyCache(trelPropertyCache* cache)
{
    Guard guard(m_lock, Guard::kAlone);
    if (guard.Held())
        m_pPropertyCache = cache;
}

void trelDataCacheManager::SetSearchDocumentCache(trelSearchDocumentCache* cache)
{
    Guard guard(m_lock, Guard::kAlone);
    if (guard.Held())
        m_pSearchDocuments = cache;
}

// ---------------------------------------------------------------- keys

namespace {

// The key of path into key (its room kept from call to call); false, and
// key unspecified, when the path has none (see MakeKey).
bool KeyInto(trelStringView path, const trelString& root, trelStringView foldedRoot, trelString& key)
{
    if (root.empty() || path.size() <= root.size() + kExtensionLength)
        return false;
    key.assign(path);
    trel_FoldCaseInPlace(key);
    const trelStringView lowered = key;
    if (lowered.substr(0, root.size()) != foldedRoot)
        return false;
    if (lowered.substr(lowered.size() - kExtensionLength) != kExtension && !ContainsIndexFile(lowered))
        return false;
    // Only a canonical path has a key: one file must never stand under two
    // (a "." or ".." segment, an empty one, '/' for '\').
    const trelStringView rest = lowered.substr(root.size());
    if (rest.find(u'/') != trelStringView::npos)
        return false;
    for (size_t start = 0;;) {
        const size_t end = rest.find(u'\\', start);
        const trelStringView segment =
            rest.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start);
        if (segment.empty() || segment == u"." || segment == u"..")
            return false;
        if (end == trelStringView::npos)
            break;
        start = end + 1;
    }
    key.resize(key.size() - kExtensionLength);
    key.erase(0, root.size());
    return true;
}

} // namespace

trelString trelDataCacheManager::MakeKey(trelStringView path) const
{
    trelString key;
    if (!KeyInto(path, m_strRoot, m_strFoldedRoot, key))
        return trelString();
    return key;
}

trelString trelDataCacheManager::MakeFilePath(trelStringView key) const
{
    return m_strRoot + trelString(key) + kExtension;
}

trelString trelDataCacheManager::BuildKeyPrefix(trelStringView project, trelStringView document,
                                                trelStringView revision)
{
    if (project.empty())
        return trelString();
    trelString prefix = u"projects\\" + trelString(project);
    if (!document.empty()) {
        prefix += u'\\';
        prefix += trel_FileNameToFolderName(document);
        if (!revision.empty()) {
            prefix += u'\\';
            prefix += revision;
        }
    }
    return trel_FoldCase(prefix);
}

bool trelDataCacheManager::ParsePropertiesKey(trelStringView key, trelString& document, trelString& revision)
{
    constexpr trelStringView kStart = u"projects\\";
    constexpr trelStringView kEnd = u"\\properties";
    if (key.size() <= kStart.size() + kEnd.size() || key.substr(0, kStart.size()) != kStart ||
        key.substr(key.size() - kEnd.size()) != kEnd)
        return false;
    // projects\<project>\<document folder>\<revision>\properties
    const trelStringView middle = key.substr(kStart.size(), key.size() - kStart.size() - kEnd.size());
    const size_t projectEnd = middle.find(u'\\');
    if (projectEnd == trelStringView::npos || projectEnd == 0)
        return false;
    const size_t folderEnd = middle.find(u'\\', projectEnd + 1);
    if (folderEnd == trelStringView::npos || folderEnd == projectEnd + 1)
        return false;
    const trelStringView rev = middle.substr(folderEnd + 1);
    if (rev.empty() || rev.find(u'\\') != trelStringView::npos)
        return false;
    document = trel_FolderNameToFileName(middle.substr(projectEnd + 1, folderEnd - projectEnd - 1));
    revision.assign(rev);
    return true;
}

// ---------------------------------------------------------------- reads and writes

trelFileData* trelDataCacheManager::GetFileData(trelStringView path)
{
    auto table = std::make_unique<trelFileData>();
    if (!GetFileData(path, *table))
        return nullptr;
    return table.release();
}

bool trelDataCacheManager::GetFileData(trelStringView path, trelFileData& table)
{
    if (m_bDisabled)
        return table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact);

    if (!m_bDebugCache) {
        // A hit under a read hold: other readers take their tables
        // meanwhile, each sharing the entry's block and reading it in
        // place, and the entry stays until the hold is left.
        Guard shared(m_lock, Guard::kShare);
        if (shared.Held()) {
            const trelString key = MakeKey(path);
            if (key.empty())
                // Not a table file of this vault: read as it stands, never
                // kept.
                return table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact);
            auto found = m_items.find(key);
            if (found != m_items.end()) {
                Add(Count::Hit);
                found->second->AddHits(1);
                Add(Count::Get);
                return found->second->FillFileData(path, table);
            }
        }
    }

    // A miss (or the debug check): the lock alone, and the entry looked for
    // again, since another thread may have loaded it meanwhile.
    Guard guard(m_lock, Guard::kAlone);
    const trelString key = guard.Held() ? MakeKey(path) : trelString();
    if (key.empty())
        // Not a table file of this vault (or the lock was refused): read as
        // it stands, never kept.
        return table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact);

    trelDataCacheItem* item = nullptr;
    std::unique_ptr<trelDataCacheItem> transient;
    auto found = m_items.find(key);
    if (found != m_items.end()) {
        item = found->second.get();
        if (m_bDebugCache) {
            std::unique_ptr<trelFileData> stored = ReadDirect(path);
            std::unique_ptr<trelFileData> cached(item->CreateFileData(path));
            if (stored && (stored->GetRowCount() != 0 || cached->GetRowCount() != 0))
                trel_dbgCheckDates(path, cached.get(), stored.get());
        }
        Add(Count::Hit);
    } else {
        auto loaded = std::make_unique<trelDataCacheItem>();
        Add(Count::Miss);
        const int32_t loadCode = loaded->LoadFromFile(path);
        if (loadCode == TREL_ERR_CANNOT_ARCHIVE) {
            // A table the compact form cannot hold: read as it stands, never
            // kept.
            Add(Count::Get);
            return table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact);
        }
        if (loadCode != 0) {
            // The file is there but cannot be read: handing out a table
            // without rows would let its reader write over the rows it could
            // not see. Nothing is cached; the next read tries the file again.
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataCacheManager::GetFileData() -- Unable to read %s", path);
            return false;
        }
        item = loaded.get();
        if (ContainsIndexFile(key))
            transient = std::move(loaded);
        else
            m_items[key] = std::move(loaded);
    }
    item->AddHits(1);
    Add(Count::Get);
    return item->FillFileData(path, table);
}

bool trelDataCacheManager::ReadInPlace(trelStringView path, void* context,
                                       bool (*read)(void* context, const trelDataCacheItem& item),
                                       trelDataCacheStamp* stamp)
{
    if (m_bDisabled || m_bDebugCache)
        return false;
    Guard shared(m_lock, Guard::kShare);
    if (!shared.Held())
        return false;
    // The key in the thread's own buffer: a read in place makes no string.
    thread_local trelString t_key;
    if (!KeyInto(path, m_strRoot, m_strFoldedRoot, t_key))
        return false;
    auto found = m_items.find(t_key);
    if (found == m_items.end() || !read(context, *found->second))
        return false;
    if (stamp) {
        // Under the read hold: no change of the entry comes between the
        // read and its stamp.
        stamp->slot = ChangeSlot(t_key);
        stamp->slotChanges = g_slotChanges[stamp->slot].load(std::memory_order_acquire);
        stamp->whole = g_wholeChanges.load(std::memory_order_acquire);
    }
    Add(Count::Hit);
    found->second->AddHits(1);
    Add(Count::Get);
    return true;
}

int trelDataCacheManager::UpdateItem(trelStringView path)
{
    return Update(path, nullptr, nullptr, nullptr);
}

int trelDataCacheManager::UpdateItemWritten(trelStringView path, std::string_view bytes, const trelFileInfo& written,
                                            const trelFileData* table)
{
    return Update(path, &bytes, &written, table);
}

int trelDataCacheManager::Update(trelStringView path, const std::string_view* bytes, const trelFileInfo* written,
                                 const trelFileData* table)
{
    if (m_bDisabled)
        return 1;
    Guard guard(m_lock, Guard::kAlone);
    if (!guard.Held())
        return 0;
    const trelString key = MakeKey(path);
    if (key.empty() || ContainsIndexFile(key))
        return 1;
    CountChange(key);
    if (m_pSearchDocuments)
        m_pSearchDocuments->Invalidate(key);

    int32_t hits = 0;
    auto found = m_items.find(key);
    if (found != m_items.end()) {
        hits = found->second->GetHits();
        m_items.erase(found);
    }
    if (bytes) {
        // The file is still the one written (under the lock: a later write
        // of it is told after this one): its bytes are the entry.
        trelFileInfo now;
        if (trelFileSystem::GetInfo(path, now) == kWinErrorSuccess && !now.isDirectory &&
            now.fileId == written->fileId && now.modifiedTimeNs == written->modifiedTimeNs &&
            now.size == written->size) {
            const int32_t time = static_cast<int32_t>(std::clamp<int64_t>(written->modifiedTime, INT32_MIN, INT32_MAX));
            // The archive a read of the bytes gives, from the table written
            // where its unchanged rows allow (no pass over the text), else
            // from the bytes.
            trelArchiveBuffer archive;
            std::unique_ptr<trelDataCacheItem> item;
            if (table && table->ArchiveOfText(bytes->size(), archive)) {
                item = std::make_unique<trelDataCacheItem>(std::move(archive), time, true);
            } else {
                item = std::make_unique<trelDataCacheItem>();
                if (item->LoadFromBytes(*bytes, time) != 0)
                    item.reset();
            }
            if (item) {
                item->AddHits(hits);
                m_items[key] = std::move(item);
                return 1;
            }
        }
    }
    trelFileData read;
    if (!read.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact))
        return 0;
    auto item = std::make_unique<trelDataCacheItem>();
    // A table the compact form cannot hold is not kept: its readers read
    // the file.
    if (!item->SetFromFileData(read))
        return 1;
    item->AddHits(hits);
    m_items[key] = std::move(item);
    return 1;
}

// ---------------------------------------------------------------- removals

void trelDataCacheManager::RemoveDocument(trelStringView document, trelStringView project)
{
    RemoveMatching(BuildKeyPrefix(project, document, trelStringView()));
}

void trelDataCacheManager::RemoveRevision(trelStringView document, trelStringView revision)
{
    trelString project;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->dpGetProject(document, project);
    RemoveMatching(BuildKeyPrefix(project, document, revision));
}

void trelDataCacheManager::RemoveProject(trelStringView project)
{
    RemoveMatching(BuildKeyPrefix(project, trelStringView(), trelStringView()));
    OnRemoved();
}

void trelDataCacheManager::RemoveMatching(trelStringView prefix)
{
    // The property cache reads through this cache while it holds its own
    // lock, so it is told only after this cache's lock is left.
    struct Dropped {
        trelString document, revision;
        std::unique_ptr<trelFileData> table;
    };
    std::vector<Dropped> dropped;
    trelPropertyCache* propertyCache = nullptr;
    {
        Guard guard(m_lock, Guard::kAlone);
        if (!guard.Held())
            return;
        propertyCache = m_pPropertyCache;
        if (m_pSearchDocuments)
            m_pSearchDocuments->Invalidate(prefix);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it->first.find(prefix) == trelString::npos) {
                ++it;
                continue;
            }
            Dropped entry;
            if (propertyCache && ParsePropertiesKey(it->first, entry.document, entry.revision)) {
                entry.table.reset(it->second->CreateFileData(MakeFilePath(it->first)));
                dropped.push_back(std::move(entry));
            }
            CountChange(it->first);
            it = m_items.erase(it);
        }
    }
    for (Dropped& entry : dropped)
        propertyCache->Invalidate(entry.document, entry.revision, entry.table.get());
}

void trelDataCacheManager::Clear()
{
    Guard guard(m_lock, Guard::kAlone);
    if (!guard.Held())
        return;
    CountWholeChange();
    if (m_pSearchDocuments)
        m_pSearchDocuments->Clear();
    m_items.clear();
}

// ---------------------------------------------------------------- counters

bool trelDataCacheManager::IsInitialised() const
{
    Guard guard(m_lock, Guard::kShare);
    return guard.Held() && m_bInitialised;
}

int32_t trelDataCacheManager::GetGets() const
{
    return Sum(Count::Get);
}

int32_t trelDataCacheManager::GetHits() const
{
    return Sum(Count::Hit);
}

int32_t trelDataCacheManager::GetMisses() const
{
    return Sum(Count::Miss);
}

size_t trelDataCacheManager::GetCount() const
{
    Guard guard(m_lock, Guard::kShare);
    return guard.Held() ? m_items.size() : 0;
}

// ---------------------------------------------------------------- registration

void trelDataCacheManager::Install(trelDataCacheManager* cache)
{
    Registration& registration = TheRegistration();
    {
        Guard alone(registration.lock, Guard::kAlone);
        // Refused only to a call made from inside WithInstalled, which must
        // not install.
        if (!alone.Held())
            return;
        registration.cache = cache;
        // Tables may be written while no cache is told: nothing read from
        // the cache before holds afterwards.
        CountWholeChange();
    }
    if (cache) {
        trelFileData::SetCacheUpdateHook([](const trelString& path) {
            WithInstalled([&](trelDataCacheManager& installed) { installed.UpdateItem(path); });
        });
        trelFileData::SetCacheWriteHook(
            [](const trelString& path, std::string_view bytes, const trelFileInfo& written, const trelFileData& table) {
                WithInstalled([&](trelDataCacheManager& installed) {
                    installed.UpdateItemWritten(path, bytes, written, &table);
                });
            });
    } else {
        trelFileData::SetCacheUpdateHook(nullptr);
        trelFileData::SetCacheWriteHook(nullptr);
    }
}

bool trelDataCacheManager::WithInstalled(const std::function<void(trelDataCacheManager&)>& f)
{
    Registration& registration = TheRegistration();
    Guard shared(registration.lock, Guard::kShare);
    if (!shared.Held() || !registration.cache)
        return false;
    f(*registration.cache);
    return true;
}

// ---------------------------------------------------------------- debug checks

void trel_dbgCheckDates(trelStringView path, const trelFileData* cached, const trelFileData* stored)
{
    if (!trel_LogIsOn(TREL_LOG_ERRORB))
        return;
    if (!cached) {
        trel_LogMessage(TREL_LOG_ERRORB, u"%s (CACHED) was NULL.", path);
        return;
    }
    if (!stored) {
        trel_LogMessage(TREL_LOG_ERRORB, u"%s (STORED) was NULL.", path);
        return;
    }
    if (std::llabs(static_cast<long long>(cached->GetModifiedTime()) - stored->GetModifiedTime()) >= 3)
        trel_LogMessage(TREL_LOG_ERRORB, u"trel_dbgCheckDates() -- Mod times are different for %s.", path);
}

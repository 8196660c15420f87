// The data cache's snapshot file: written at shutdown, read back at start.
#include "datamgr/trelSearchDocumentCache.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelTimer.h"
#include "foundation/trelVersion.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "server/trelDataCacheItem.h"
#include "server/trelDataCacheManager.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The file of a key is the root, the key and this.
constexpr char16_t kSnapshotExtension[] = u".trel";

// The smallest entry: a key of one character, the time and a size of 0.
constexpr size_t kMinEntrySize = 4 + 2 + 4 + 4;

void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

class SnapshotReader {
public:
    explicit SnapshotReader(const std::string& bytes) : m_bytes(bytes) {}
    size_t Left() const { return m_bytes.size() - m_pos; }
    bool Read32(uint32_t& value)
    {
        if (Left() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(m_bytes[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    const uint8_t* Take(size_t n)
    {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_pos;
        m_pos += n;
        return at;
    }

private:
    const std::string& m_bytes;
    size_t m_pos = 0;
};

bool TimingOn()
{
    return trel_LogIsOn(TREL_LOG_TIMING_START);
}

// The entries' files are read by a few threads at once, each a run of at
// least this many of the sorted names (so that the files of one folder
// mostly stay in one thread).
constexpr size_t kFilesPerThread = 128;
constexpr size_t kMaxCheckThreads = 4;

// GetInfosBelow for the entries' files (paths relative to root, sorted),
// a run of them to each of a few threads for a large snapshot (files is
// then left without its names). One thread alone while faults are armed:
// their hook counts the calls in the order one thread makes them.
void GetEntryInfos(const trelString& root, std::vector<trelString>& files, std::vector<bool>& likelyThere,
                   std::vector<trelFileInfo>& infos, std::vector<trelWinError>& errors)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min({kMaxCheckThreads, cores, files.size() / kFilesPerThread});
    if (threads <= 1 || trel_FaultArmed()) {
        trelFileSystem::GetInfosBelow(root, files, infos, errors, &likelyThere);
        return;
    }
    struct Run {
        std::vector<trelString> files;
        std::vector<bool> likelyThere;
        std::vector<trelFileInfo> infos;
        std::vector<trelWinError> errors;
        std::exception_ptr failure;
    };
    std::vector<Run> runs(threads);
    for (size_t t = 0; t < threads; ++t) {
        const size_t begin = files.size() * t / threads, end = files.size() * (t + 1) / threads;
        runs[t].files.assign(std::make_move_iterator(files.begin() + static_cast<ptrdiff_t>(begin)),
                             std::make_move_iterator(files.begin() + static_cast<ptrdiff_t>(end)));
        runs[t].likelyThere.assign(likelyThere.begin() + static_cast<ptrdiff_t>(begin),
                                   likelyThere.begin() + static_cast<ptrdiff_t>(end));
    }
    auto check = [&root](Run& run) {
        try {
            trelFileSystem::GetInfosBelow(root, run.files, run.infos, run.errors, &run.likelyThere);
        } catch (...) {
            run.failure = std::current_exception();
        }
    };
    // The first run on this thread; one whose thread cannot be made too.
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(check, std::ref(runs[t]));
        } catch (const std::system_error&) {
            check(runs[t]);
        }
    }
    check(runs[0]);
    for (std::thread& worker : workers)
        worker.join();
    infos.clear();
    errors.clear();
    infos.reserve(files.size());
    errors.reserve(files.size());
    for (Run& run : runs) {
        if (run.failure)
            std::rethrow_exception(run.failure);
        std::move(run.infos.begin(), run.infos.end(), std::back_inserter(infos));
        errors.insert(errors.end(), run.errors.begin(), run.errors.end());
    }
}

} // namespace

trelString trelDataCacheManager::GetSnapshotPath() const
{
    return m_strRoot + u"data\\cache.store";
}

void trelDataCacheManager::DeleteSnapshot() const
{
    if (m_strRoot.empty())
        return;
    // A snapshot left behind would be loaded at the next start although the
    // tables change meanwhile: its failed delete is an error worth a line.
    const trelWinError e = trelFileSystem::DeleteFile(GetSnapshotPath());
    if (e && e != kWinErrorFileNotFound && e != kWinErrorPathNotFound)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataCacheManager -- Cannot delete %s: %s (%d)", GetSnapshotPath(),
                        trel_GetErrorText(e), static_cast<int>(e));
}

std::string trelDataCacheManager::EncodeSnapshot() const
{
    Guard guard(m_lock, Guard::kShare);
    if (!guard.Held())
        return std::string();
    std::string out;
    Put32(out, trelVersion().GetBuildCode());
    Put32(out, static_cast<uint32_t>(m_items.size()));
    for (const auto& [key, item] : m_items) {
        Put32(out, static_cast<uint32_t>(key.size() * 2));
        for (char16_t c : key) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        Put32(out, static_cast<uint32_t>(item->GetModifiedTime()));
        const uint32_t size = item->GetArchiveSize();
        Put32(out, size);
        out.append(reinterpret_cast<const char*>(item->GetArchiveData()), size);
    }
    return out;
}

namespace {

// The entries of a snapshot in the order they are stored (a key may come
// twice: the later one counts).
using SnapshotEntries = std::vector<std::pair<trelString, std::unique_ptr<trelDataCacheItem>>>;

bool DecodeEntries(const std::string& bytes, SnapshotEntries& entries, uint32_t& buildCode, bool& majorMismatch)
{
    majorMismatch = false;
    buildCode = 0;
    SnapshotReader reader(bytes);
    uint32_t count = 0;
    if (!reader.Read32(buildCode))
        return false;
    if (trelVersion::GetMajorVersion(buildCode) != trelVersion().GetCurrentMajorVersion()) {
        majorMismatch = true;
        return false;
    }
    if (!reader.Read32(count) || count > reader.Left() / kMinEntrySize)
        return false;

    SnapshotEntries loaded;
    loaded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t keyBytes = 0, modifiedTime = 0, size = 0;
        if (!reader.Read32(keyBytes) || keyBytes == 0 || keyBytes % 2 != 0 || keyBytes > reader.Left())
            return false;
        const uint8_t* keyData = reader.Take(keyBytes);
        trelString key(keyBytes / 2, u'\0');
        for (size_t c = 0; c < key.size(); ++c) {
            key[c] = static_cast<char16_t>(keyData[2 * c] | (keyData[2 * c + 1] << 8));
            if (key[c] == u'\0')
                return false;
        }
        if (!reader.Read32(modifiedTime) || !reader.Read32(size) || size > reader.Left())
            return false;
        trelArchiveBuffer archive;
        if (size != 0) {
            const uint8_t* data = reader.Take(size);
            trelFileDataArchive check;
            if (!check.AttachView(data, size, true) || trelFileDataArchive::GetSize(data, size) != size ||
                !check.TextsAreDisjoint())
                return false; // cells sharing one text could make a reader's copy many times the snapshot
            archive = trelArchiveBuffer(data, data + size);
        }
        loaded.emplace_back(std::move(key), std::make_unique<trelDataCacheItem>(std::move(archive),
                                                                                static_cast<int32_t>(modifiedTime)));
    }
    if (reader.Left() != 0)
        return false;
    entries = std::move(loaded);
    return true;
}

} // namespace

bool trelDataCacheManager::DecodeSnapshot(const std::string& bytes, ItemMap& items, uint32_t& buildCode,
                                          bool& majorMismatch)
{
    SnapshotEntries entries;
    if (!DecodeEntries(bytes, entries, buildCode, majorMismatch))
        return false;
    ItemMap loaded;
    for (auto& [key, item] : entries)
        loaded[key] = std::move(item);
    items = std::move(loaded);
    return true;
}

void trelDataCacheManager::Init(bool skip)
{
    Guard guard(m_lock, Guard::kAlone);
    if (!guard.Held())
        return;
    CountWholeChange();
    TakeRoot();
    // Whatever the searches kept was read before this start's tables.
    if (m_pSearchDocuments)
        m_pSearchDocuments->Clear();
    if (skip || m_bDisabled) {
        // A disabled cache neither loads nor keeps a snapshot: one left from
        // an earlier run could be outdated once the switch is cleared.
        m_bInitialised = true;
        DeleteSnapshot();
        return;
    }
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    if (m_strRoot.empty())
        return;

    trelTimer timer;
    const bool timing = TimingOn();
    if (timing)
        timer.Start();
    const trelString path = GetSnapshotPath();
    std::string bytes;
    const trelWinError opened = trelFileSystem::ReadFile(path, bytes);
    if (opened != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataCacheManager::Init() Could not open: %s. Error: %d", path,
                        static_cast<int>(opened));
        return;
    }

    SnapshotEntries loaded;
    uint32_t buildCode = 0;
    bool majorMismatch = false;
    if (DecodeEntries(bytes, loaded, buildCode, majorMismatch)) {
        const bool detail = trel_LogIsOn(TREL_LOG_DETAIL);
        // The entries' files are checked a folder at a time: the keys
        // sorted, so that the keys of one folder follow one another, and
        // every folder looked up once. Of a key stored twice the later
        // entry counts.
        std::vector<SnapshotEntries::value_type*> sorted;
        sorted.reserve(loaded.size());
        for (auto& entry : loaded)
            sorted.push_back(&entry);
        // Entries of one key keep their stored order: the list is read in
        // that order, so its addresses tell it.
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
            const int order = a->first.compare(b->first);
            return order < 0 || (order == 0 && a < b);
        });
        size_t kept = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first)
                continue;
            sorted[kept++] = sorted[i];
        }
        sorted.resize(kept);
        std::vector<trelString> files;
        // An entry that holds rows was read from a file that was there.
        std::vector<bool> likelyThere;
        files.reserve(sorted.size());
        likelyThere.reserve(sorted.size());
        for (const SnapshotEntries::value_type* entry : sorted) {
            files.push_back(entry->first + kSnapshotExtension);
            likelyThere.push_back(entry->second->GetArchiveSize() != 0);
        }
        std::vector<trelFileInfo> infos;
        std::vector<trelWinError> errors;
        GetEntryInfos(m_strRoot, files, likelyThere, infos, errors);
        m_items.reserve(m_items.size() + sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            trelString& key = sorted[i]->first;
            std::unique_ptr<trelDataCacheItem>& item = sorted[i]->second;
            // An entry whose file changed or went since the snapshot was
            // written is dropped: the table is read from its file instead.
            const bool exists = errors[i] == kWinErrorSuccess;
            if (exists ? static_cast<int32_t>(infos[i].modifiedTime) != item->GetModifiedTime()
                       : item->GetArchiveSize() != 0)
                continue;
            if (detail)
                trel_LogMessage(TREL_LOG_DETAIL, u"Loaded from disk cache: %s [%d]", key,
                                static_cast<int>(item->GetArchiveSize()));
            m_items.insert_or_assign(std::move(key), std::move(item));
        }
        if (timing) {
            timer.GetElapsedTicks();
            trel_LogMessage(TREL_LOG_NORMAL, u"Finished loading cache. Items: %d. Time: %.2f",
                            static_cast<int>(sorted.size()), timer.GetElapsedSeconds());
        } else {
            trel_LogMessage(TREL_LOG_NORMAL, u"Finished loading cache. Items: %d.", static_cast<int>(sorted.size()));
        }
    } else if (majorMismatch) {
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"Incompatible cache.store version: %d. Vault version is: %d. New cache will be generated "
                        u"upon shutdown.",
                        static_cast<int>(buildCode), static_cast<int>(trelVersion().GetBuildCode()));
        return;
    } else {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataCacheManager::Init() -- %s is damaged and was not loaded. New cache will be "
                        u"generated upon shutdown.",
                        path);
    }
    if (trel_GetServerRegDWORD(u"Keep Cache Store alive", 0) == 0)
        DeleteSnapshot();
}

void trelDataCacheManager::DumpCache()
{
    if (m_bDisabled)
        return;
    // Only reads the entries: readers go on meanwhile.
    Guard guard(m_lock, Guard::kShare);
    if (!guard.Held() || m_strRoot.empty())
        return;
    trelTimer timer;
    const bool timing = TimingOn();
    if (timing)
        timer.Start();
    // Usually there already (183); a folder that cannot be made fails the
    // write below, which logs it.
    (void)trelFileSystem::CreateDirectory(m_strRoot + u"data");
    const trelString path = GetSnapshotPath();
    const std::string bytes = EncodeSnapshot();
    // The snapshot holds the text of every cached table, "users.trel"
    // among them: readable by the server's user only.
    const trelWinError written = trelFileSystem::ReplaceFileAtomic(path, bytes, /*makePrivate=*/true);
    if (written != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA, u"Could not DumpCache() to %s Error: %s (%d)", path,
                        trel_GetErrorText(written), static_cast<int>(written));
        return;
    }
    if (timing) {
        timer.GetElapsedTicks();
        trel_LogMessage(TREL_LOG_TIMING, u"DumpCache(): %d items. Time %.2f sec.", static_cast<int>(m_items.size()),
                        timer.GetElapsedSeconds());
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"DumpCache(): %d items.", static_cast<int>(m_items.size()));
    }
}

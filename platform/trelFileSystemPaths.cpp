// Native paths, the Windows errors of failed calls, the check every call
// starts with, and the case-insensitive lookup of a Windows-form path.
#include "platform/trelFileSystemNative.h"

#include "platform/trelFileSystem.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFolderWatches.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trelFsNative {

// ---- native paths -----------------------------------------------------------

std::string Spelled(trelStringView path)
{
    std::string out = trel_Utf16ToUtf8(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string StripSlash(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string ParentOf(const std::string& p)
{
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/')
        --end;
    size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string LastName(const std::string& p)
{
    std::string s = StripSlash(p);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// ---- errors -----------------------------------------------------------------

// The Windows error of a failed call on a native path: a missing name is 2
// when its folder exists and 3 when a folder on the way is missing.
[[nodiscard]] trelWinError ErrorOf(int err, const std::string& native)
{
    if (err == ENOENT) {
        struct stat st;
        std::string parent = ParentOf(StripSlash(native));
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return kWinErrorPathNotFound;
        return kWinErrorFileNotFound;
    }
    if (err == ENOTDIR)
        return kWinErrorPathNotFound;
    return trel_WinErrorFromErrno(err);
}

[[nodiscard]] trelWinError LastErrorOf(const std::string& native)
{
    return ErrorOf(errno, native);
}

// A path holding U+0000 would be cut there by the system: it is refused
// whole, never shortened to another file's name.
bool HoldsNul(trelStringView path)
{
    return path.find(u'\0') != trelStringView::npos;
}

// Every public call starts here: the path check, then the fault hook.
[[nodiscard]] trelWinError Fault(trelFsCall call, trelStringView path, trelStringView other)
{
    if (HoldsNul(path) || HoldsNul(other))
        return kWinErrorInvalidName;
    return trel_FaultCheck(call, path, other);
}

// The fault check for a native path met during a walk.
[[nodiscard]] trelWinError FaultNative(trelFsCall call, const std::string& native)
{
    if (!trel_FaultArmed())
        return kWinErrorSuccess;
    return trel_FaultCheck(call, trelFileSystem::FromNative(native));
}

// ---- the folded-name tables -------------------------------------------------

int64_t Nanos(const struct timespec& ts)
{
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

int64_t NowNanos()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A listing taken too soon after the folder's last change cannot tell a
// later change in the same clock tick of the file system, so a miss in it
// is checked again on disk. A file system that keeps times to the second
// (or coarser) ticks once a second or two; one that keeps nanoseconds
// takes its times from a clock that ticks at least every 10 ms.
constexpr int64_t kRacyNanosCoarse = 2000000000;
constexpr int64_t kRacyNanosFine = 30000000;

int64_t RacyNanosOf(const struct timespec& mtime)
{
    return mtime.tv_nsec != 0 ? kRacyNanosFine : kRacyNanosCoarse;
}

constexpr size_t kMaxCachedFolders = 4096;

// A folder's names by their fold. Valid while the folder (device, inode,
// modification time) is the one listed or last changed by us. A table
// listed while the folder held still is trusted: it answers a miss, since
// any later change of the folder gives it another time. Our own changes
// keep it current; but another process's change made during one of ours
// leaves the folder with the time ours gives it, unseen by the time alone.
// So a table the kernel watches for us (trelFolderWatches, the watch taken
// before the listing) stays trusted: every change the folder sees is queued
// by the kernel, and applied before a miss is answered. One without a watch
// is trusted no more after a change of ours: a name it does not hold is
// looked for on disk (hits still come from it), and the folder is listed
// again once it holds still. A folder changed too lately for a listing to
// tell one change from the next is read through, never tabled.
struct FolderNames {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime = 0;
    bool trusted = false;
    // The kernel's watch on the folder, or -1.
    int watch = -1;
    // Two names of one fold were met: a removal cannot tell which one is
    // left, so the table goes instead.
    bool sharedFolds = false;
    std::unordered_map<trelString, std::string> byFold;

    bool Matches(const struct stat& st) const
    {
        return dev == st.st_dev && ino == st.st_ino && mtime == Nanos(st.st_mtim);
    }
    // Several names of one fold: the ordinal first is the one found.
    void Add(std::string_view name)
    {
        auto [it, added] = byFold.try_emplace(trel_FoldCase(trel_Utf8ToUtf16(name)), name);
        if (!added && it->second != name) {
            sharedFolds = true;
            if (name < it->second)
                it->second.assign(name);
        }
    }
    // False when the table can no longer tell which names are left.
    [[nodiscard]] bool Remove(const std::string& name)
    {
        if (sharedFolds)
            return false;
        auto n = byFold.find(trel_FoldCase(trel_Utf8ToUtf16(name)));
        if (n != byFold.end() && n->second == name)
            byFold.erase(n);
        return true;
    }
    // A change the kernel told of; false when the table must go.
    [[nodiscard]] bool Apply(const trelFolderWatches::Change& change)
    {
        switch (change.kind) {
        case trelFolderWatches::Change::kAdded:
            Add(change.name);
            return true;
        case trelFolderWatches::Change::kRemoved:
            return Remove(change.name);
        default:
            return false;
        }
    }
};

trelPlainMutex g_namesMutex;
std::unordered_map<std::string, FolderNames> g_names TREL_GUARDED_BY(g_namesMutex);
std::atomic<uint64_t> g_folderReads{0};

// The kernel's watches and what uses each: the tables of the folder (one
// folder may be reached by several paths) and the listings of it under
// way, which receive the changes told meanwhile, to apply once they are
// done. The generation moves on when every watch is lost.
struct WatchUse {
    std::vector<std::string> tables;
    int listings = 0;
    std::vector<trelFolderWatches::Change> sinceListing;
};
trelFolderWatches g_watches TREL_GUARDED_BY(g_namesMutex);
std::unordered_map<int, WatchUse> g_watchUses TREL_GUARDED_BY(g_namesMutex);
uint64_t g_watchGeneration TREL_GUARDED_BY(g_namesMutex) = 0;

// The kernel's queue is made as the program starts and kept for its whole
// life: one descriptor, there before any the program counts.
[[maybe_unused]] const bool g_watchesStarted = [] {
    trelPlainLock lock(g_namesMutex);
    return g_watches.Start();
}();

// Ends the watch when nothing uses it any more.
void ReleaseWatch(int watch) TREL_REQUIRES(g_namesMutex)
{
    auto use = g_watchUses.find(watch);
    if (use == g_watchUses.end() || (use->second.tables.empty() && use->second.listings == 0)) {
        if (use != g_watchUses.end())
            g_watchUses.erase(use);
        g_watches.Unwatch(watch);
    }
}

void EraseTable(std::unordered_map<std::string, FolderNames>::iterator it) TREL_REQUIRES(g_namesMutex)
{
    const int watch = it->second.watch;
    const std::string path = it->first;
    g_names.erase(it);
    if (watch < 0)
        return;
    if (auto use = g_watchUses.find(watch); use != g_watchUses.end()) {
        auto& tables = use->second.tables;
        tables.erase(std::remove(tables.begin(), tables.end(), path), tables.end());
    }
    ReleaseWatch(watch);
}

void EraseTable(const std::string& path) TREL_REQUIRES(g_namesMutex)
{
    if (auto it = g_names.find(path); it != g_names.end())
        EraseTable(it);
}

// Every table and watch forgotten: too many folders are tabled (the watches
// are ended), or the kernel lost them all itself.
void ForgetAllTables(bool endWatches) TREL_REQUIRES(g_namesMutex)
{
    if (endWatches)
        for (const auto& [watch, use] : g_watchUses)
            g_watches.Unwatch(watch);
    g_names.clear();
    g_watchUses.clear();
    ++g_watchGeneration;
}

// Applies the changes the kernel queued since the last call to the tables
// of the folders they name, and hands them to the listings under way.
void ApplyFolderChanges() TREL_REQUIRES(g_namesMutex)
{
    std::vector<trelFolderWatches::Change> changes;
    g_watches.Drain(changes);
    for (const trelFolderWatches::Change& change : changes) {
        if (change.kind == trelFolderWatches::Change::kAllLost) {
            ForgetAllTables(false);
            continue;
        }
        auto use = g_watchUses.find(change.id);
        if (use == g_watchUses.end())
            continue;
        if (use->second.listings > 0)
            use->second.sinceListing.push_back(change);
        const std::vector<std::string> tables = use->second.tables;
        for (const std::string& path : tables) {
            auto it = g_names.find(path);
            if (it != g_names.end() && it->second.watch == change.id && !it->second.Apply(change))
                EraseTable(it);
        }
    }
}

// ---- our own changes --------------------------------------------------------

// Our own changes of a folder are made one at a time under its lock; its
// counter is odd while one is under way and moves on with each, so that a
// listing can tell that one came while it read the folder. Folders share a
// fixed set of both by the hash of their native path.
constexpr size_t kChangeSlots = 64;
std::mutex g_changeLocks[kChangeSlots];
std::atomic<uint64_t> g_changeCounts[kChangeSlots];

size_t ChangeSlotOf(const std::string& folder)
{
    return std::hash<std::string>{}(folder) % kChangeSlots;
}

// One of our changes of the entries of one or two folders: the folders'
// locks are held and their counters odd from construction to destruction;
// the folders are stated before the call and after it, and the names noted
// go into their tables then.
class OwnChange {
public:
    explicit OwnChange(const std::string& path, const std::string& other = std::string())
    {
        AddFolder(ParentOf(StripSlash(path)));
        if (!other.empty())
            AddFolder(ParentOf(StripSlash(other)));
        if (m_count == 2 && m_folders[1].slot < m_folders[0].slot)
            std::swap(m_folders[0], m_folders[1]);
        for (size_t i = 0; i < m_count; ++i) {
            if (i == 1 && m_folders[1].slot == m_folders[0].slot)
                continue;
            g_changeLocks[m_folders[i].slot].lock();
            g_changeCounts[m_folders[i].slot].fetch_add(1, std::memory_order_acq_rel);
        }
        for (size_t i = 0; i < m_count; ++i)
            m_folders[i].before = ::stat(m_folders[i].path.c_str(), &m_folders[i].st) == 0;
    }
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;
    ~OwnChange()
    {
        const int saved = errno;
        {
            trelPlainLock lock(g_namesMutex);
            for (size_t i = 0; i < m_count; ++i)
                Update(m_folders[i]);
            for (const std::string& gone : m_goneFolders)
                EraseTable(gone);
        }
        for (size_t i = m_count; i-- > 0;) {
            if (i == 1 && m_folders[1].slot == m_folders[0].slot)
                continue;
            g_changeCounts[m_folders[i].slot].fetch_add(1, std::memory_order_acq_rel);
            g_changeLocks[m_folders[i].slot].unlock();
        }
        errno = saved;
    }

    // What the call did, told only when it succeeded; a call that failed
    // tells nothing, and a folder whose time moved all the same loses its
    // table.
    void Added(const std::string& path) { Note(path, true); }
    void Removed(const std::string& path) { Note(path, false); }
    // A folder removed or moved away: its own table goes.
    void FolderGone(const std::string& path) { m_goneFolders.push_back(StripSlash(path)); }

private:
    struct Folder {
        std::string path;
        size_t slot = 0;
        bool before = false;
        struct stat st {};
        std::vector<std::pair<std::string, bool>> names; // name, added
        bool told = false;
    };

    void AddFolder(std::string folder)
    {
        if (m_count == 1 && m_folders[0].path == folder)
            return;
        Folder& f = m_folders[m_count++];
        f.slot = ChangeSlotOf(folder);
        f.path = std::move(folder);
    }

    void Note(const std::string& path, bool added)
    {
        const std::string folder = ParentOf(StripSlash(path));
        for (size_t i = 0; i < m_count; ++i) {
            if (m_folders[i].path == folder) {
                m_folders[i].names.emplace_back(LastName(path), added);
                m_folders[i].told = true;
            }
        }
    }

    static void Update(Folder& f) TREL_REQUIRES(g_namesMutex)
    {
        auto it = g_names.find(f.path);
        if (it == g_names.end())
            return;
        struct stat after;
        const bool now = ::stat(f.path.c_str(), &after) == 0;
        FolderNames& table = it->second;
        if (!f.told) {
            // Nothing done, as far as we know: a table the folder still
            // matches stays.
            if (!now || !table.Matches(after))
                EraseTable(it);
            return;
        }
        if (!f.before || !now || !table.Matches(f.st)) {
            EraseTable(it);
            return;
        }
        if (table.watch >= 0) {
            // The kernel told of our change, and of any other made before
            // it returned, in the order they were made: applied as told, so
            // that another process's change of the same name is never
            // undone by our own applied after it.
            const int watch = table.watch;
            ApplyFolderChanges();
            it = g_names.find(f.path);
            if (it == g_names.end() || it->second.watch != watch)
                return;
            it->second.dev = after.st_dev;
            it->second.ino = after.st_ino;
            it->second.mtime = Nanos(after.st_mtim);
            return;
        }
        for (const auto& [name, added] : f.names) {
            if (added) {
                table.Add(name);
            } else if (!table.Remove(name)) {
                EraseTable(it);
                return;
            }
        }
        table.dev = after.st_dev;
        table.ino = after.st_ino;
        table.mtime = Nanos(after.st_mtim);
        // The state read after our change may hold another process's change
        // made meanwhile: the table no longer answers a miss.
        table.trusted = false;
    }

    Folder m_folders[2];
    size_t m_count = 0;
    std::vector<std::string> m_goneFolders;
};

} // namespace

int OwnCreate(const std::string& path, int flags, mode_t mode)
{
    OwnChange change(path);
    const int fd = ::open(path.c_str(), flags | O_CREAT, mode);
    if (fd >= 0)
        change.Added(path);
    return fd;
}

int OwnRename(const std::string& src, const std::string& dst)
{
    OwnChange change(src, dst);
    struct stat st;
    const bool folder = ::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int rc = ::rename(src.c_str(), dst.c_str());
    if (rc == 0) {
        change.Removed(src);
        change.Added(dst);
        if (folder)
            change.FolderGone(src);
    }
    return rc;
}

int OwnRenameNoReplace(const std::string& src, const std::string& dst)
{
    OwnChange change(src, dst);
    struct stat st;
    const bool folder = ::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (rc == 0) {
        change.Removed(src);
        change.Added(dst);
        if (folder)
            change.FolderGone(src);
    }
    return rc;
}

int OwnLink(const std::string& src, const std::string& dst)
{
    OwnChange change(dst);
    const int rc = ::link(src.c_str(), dst.c_str());
    if (rc == 0)
        change.Added(dst);
    return rc;
}

int OwnSymlink(const std::string& target, const std::string& path)
{
    OwnChange change(path);
    const int rc = ::symlink(target.c_str(), path.c_str());
    if (rc == 0)
        change.Added(path);
    return rc;
}

int OwnUnlink(const std::string& path)
{
    OwnChange change(path);
    const int rc = ::unlink(path.c_str());
    if (rc == 0)
        change.Removed(path);
    return rc;
}

int OwnMkdir(const std::string& path, mode_t mode)
{
    OwnChange change(path);
    const int rc = ::mkdir(path.c_str(), mode);
    if (rc == 0)
        change.Added(path);
    return rc;
}

int OwnRmdir(const std::string& path)
{
    OwnChange change(path);
    const int rc = ::rmdir(path.c_str());
    if (rc == 0) {
        change.Removed(path);
        change.FolderGone(path);
    }
    return rc;
}

namespace {

// Calls each with the name of every entry of folder but "." and ".."; false
// when the folder cannot be read.
template <typename Each>
bool ForEachName(const std::string& folder, Each&& each)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        each(std::string_view(e->d_name));
    }
    ::closedir(dir);
    return true;
}

} // namespace

bool ListNames(const std::string& folder, std::vector<std::string>& names)
{
    return ForEachName(folder, [&](std::string_view name) { names.emplace_back(name); });
}

namespace {

// Whether name (as on disk) equals the folded key without regard to case. A
// name of ASCII alone is folded unit by unit, without making a string.
bool NameMatchesFold(std::string_view name, const trelString& key)
{
    bool ascii = true;
    for (size_t i = 0; i < name.size() && ascii; ++i)
        ascii = static_cast<unsigned char>(name[i]) < 0x80;
    if (!ascii)
        return trel_FoldCase(trel_Utf8ToUtf16(name)) == key;
    if (name.size() != key.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (trel_FoldChar(static_cast<char16_t>(static_cast<unsigned char>(name[i]))) != key[i])
            return false;
    return true;
}

// The entry of a folder that matches the folded key, read from the folder
// itself without keeping its names: several of one fold give the ordinal
// first, as a kept table does.
bool ScanNoCase(const std::string& folder, const trelString& key, std::string& actual)
{
    bool found = false;
    (void)ForEachName(folder, [&](std::string_view name) {
        if (NameMatchesFold(name, key) && (!found || name < actual)) {
            actual.assign(name);
            found = true;
        }
    });
    return found;
}

// Finds the entry of folder whose name equals comp without regard to case.
bool FindNoCase(const std::string& folder, const std::string& comp, std::string& actual)
{
    // Read before the folder's status: a change of ours that began since
    // keeps a listing made now out of the table.
    const size_t slot = ChangeSlotOf(folder);
    const uint64_t changes = g_changeCounts[slot].load(std::memory_order_acquire);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    trelString key = trel_FoldCase(trel_Utf8ToUtf16(comp));
    auto answer = [&](const FolderNames& table) {
        auto n = table.byFold.find(key);
        if (n == table.byFold.end())
            return false;
        actual = n->second;
        return true;
    };
    int watch = -1;
    uint64_t generation = 0;
    {
        trelPlainLock lock(g_namesMutex);
        auto it = g_names.find(folder);
        if (it != g_names.end() && it->second.Matches(st)) {
            bool held = answer(it->second);
            if (!held && it->second.trusted && it->second.watch >= 0) {
                // What the kernel told of the folder since, then the table
                // again (unless that dropped it).
                const int watch = it->second.watch;
                ApplyFolderChanges();
                it = g_names.find(folder);
                if (it != g_names.end() && it->second.watch == watch) {
                    held = answer(it->second);
                    if (!held)
                        return false;
                }
            } else if (!held && it->second.trusted) {
                return false;
            }
            struct stat est;
            if (held && ::lstat(Join(folder, actual).c_str(), &est) == 0)
                return true;
        }
    }
    g_folderReads.fetch_add(1, std::memory_order_relaxed);
    // A folder changed too lately for a table of its names to answer a miss
    // is read through instead of tabled anew (until it holds still; our own
    // changes keep a table current for hits meanwhile).
    // So is one that a change of ours is changing, or changed since the
    // lookup began: a listing could not be tabled.
    const int64_t listedAt = NowNanos();
    if (listedAt - Nanos(st.st_mtim) < RacyNanosOf(st.st_mtim) || (changes & 1) != 0 ||
        g_changeCounts[slot].load(std::memory_order_acquire) != changes)
        return ScanNoCase(folder, key, actual);
    {
        // A listing is tabled with a watch taken before it, when the kernel
        // gives one: the changes told from then on are applied to it.
        trelPlainLock lock(g_namesMutex);
        ApplyFolderChanges();
        watch = g_watches.Watch(folder);
        generation = g_watchGeneration;
        if (watch >= 0)
            ++g_watchUses[watch].listings;
    }
    // The listing's use of the watch ends however this call ends.
    bool tabled = false;
    struct EndListing {
        int watch;
        uint64_t generation;
        const bool& tabled;
        ~EndListing()
        {
            if (watch < 0)
                return;
            trelPlainLock lock(g_namesMutex);
            // Lost with every other: the id may be another's by now.
            auto use = g_watchUses.find(watch);
            if (generation != g_watchGeneration || use == g_watchUses.end())
                return;
            if (--use->second.listings == 0)
                use->second.sinceListing.clear();
            if (!tabled)
                ReleaseWatch(watch);
        }
    };
    {
        const EndListing end{watch, generation, tabled};
        FolderNames entry;
        entry.dev = st.st_dev;
        entry.ino = st.st_ino;
        entry.mtime = Nanos(st.st_mtim);
        entry.trusted = true;
        entry.watch = watch;
        std::vector<std::string> names;
        if (!ListNames(folder, names))
            return false;
        for (auto& n : names)
            entry.Add(n);
        const bool found = answer(entry);
        // A change of ours under way, or made while the folder was read, may
        // be in the listing or not: the listing answers this lookup only.
        if ((changes & 1) != 0 || g_changeCounts[slot].load(std::memory_order_acquire) != changes)
            return found;
        trelPlainLock lock(g_namesMutex);
        if (watch >= 0) {
            // The changes told since the watch was taken, which the listing
            // may have missed; all of them lost, no table.
            ApplyFolderChanges();
            auto use = g_watchUses.find(watch);
            if (generation != g_watchGeneration || use == g_watchUses.end())
                return found;
            for (const trelFolderWatches::Change& change : use->second.sinceListing)
                if (!entry.Apply(change))
                    return found;
        }
        if (g_names.size() >= kMaxCachedFolders) {
            ForgetAllTables(true);
            // The watch went with the others.
            if (watch >= 0)
                return found;
        }
        EraseTable(folder);
        g_names[folder] = std::move(entry);
        if (watch >= 0)
            g_watchUses[watch].tables.push_back(folder);
        tabled = true;
        return found;
    }
}

// Folders reached under another spelling than on disk: the spelled native
// folder and the folder found for it. A path whose folder is known costs one
// more lstat than one spelled as on disk; an entry whose folder has gone is
// dropped at its next use.
trelPlainMutex g_foldersMutex;
std::unordered_map<std::string, std::string> g_folders TREL_GUARDED_BY(g_foldersMutex);

// Resolves the last name of spelled in the known folder of its parent; false
// when that folder is not known (or no longer there).
bool ResolveInKnownFolder(const std::string& spelled, struct stat* s, bool& exists, std::string& out)
{
    size_t slash = spelled.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == spelled.size())
        return false;
    std::string parent = spelled.substr(0, slash), last = spelled.substr(slash + 1);
    if (last == "." || last == "..")
        return false;
    std::string folder;
    {
        trelPlainLock lock(g_foldersMutex);
        auto it = g_folders.find(parent);
        if (it == g_folders.end())
            return false;
        folder = it->second;
    }
    std::string candidate = Join(folder, last);
    if (::lstat(candidate.c_str(), s) == 0) {
        exists = true;
        out = std::move(candidate);
        return true;
    }
    if (errno == ENOENT) {
        std::string actual;
        if (FindNoCase(folder, last, actual)) {
            candidate = Join(folder, actual);
            exists = ::lstat(candidate.c_str(), s) == 0;
            out = std::move(candidate);
            return true;
        }
        struct stat fst;
        if (::stat(folder.c_str(), &fst) == 0 && S_ISDIR(fst.st_mode)) {
            exists = false;
            out = std::move(candidate);
            return true;
        }
    }
    trelPlainLock lock(g_foldersMutex);
    g_folders.erase(parent);
    return false;
}

void RememberFolder(const std::string& spelledFolder, const std::string& folder)
{
    trelPlainLock lock(g_foldersMutex);
    if (g_folders.size() >= kMaxCachedFolders)
        g_folders.clear();
    g_folders[spelledFolder] = folder;
}

} // namespace

// The native path of a Windows-form path: each name that does not exist as
// spelled is replaced by the entry of its folder that matches it without
// regard to case; from the first name found in neither form the rest stays
// as spelled. When st is given it receives the lstat of the result and
// *exists whether that succeeded.
std::string Resolve(trelStringView path, struct stat* st, bool* exists)
{
    std::string spelled = Spelled(path);
    struct stat local;
    struct stat* s = st ? st : &local;
    if (exists)
        *exists = false;
    if (spelled.empty())
        return spelled;
    if (::lstat(spelled.c_str(), s) == 0) {
        if (exists)
            *exists = true;
        return spelled;
    }
    const int missing = errno;
    {
        std::string known;
        bool found = false;
        if (ResolveInKnownFolder(spelled, s, found, known)) {
            if (exists)
                *exists = found;
            return known;
        }
    }
    // A folder there as spelled leaves only the last name to look for, as
    // the walk below would find it (a new name in a known folder, the most
    // common miss). A path with an empty name is left to the walk, which
    // drops it.
    if (size_t slash = spelled.rfind('/'); slash != std::string::npos && slash > 0 && slash + 1 < spelled.size() &&
                                           spelled.find("//") == std::string::npos) {
        std::string parent = spelled.substr(0, slash), last = spelled.substr(slash + 1);
        struct stat pst;
        if (last != "." && last != ".." && ::lstat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode)) {
            std::string actual;
            if (missing == ENOENT && FindNoCase(parent, last, actual)) {
                std::string found = Join(parent, actual);
                const bool there = ::lstat(found.c_str(), s) == 0;
                if (exists)
                    *exists = there;
                return found;
            }
            return spelled;
        }
    }
    std::string parentOut;
    bool parentFound = false;
    std::string out;
    size_t pos = 0;
    if (spelled[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool resolving = true;
    bool lastExists = false;
    while (pos <= spelled.size()) {
        size_t slash = spelled.find('/', pos);
        size_t end = slash == std::string::npos ? spelled.size() : slash;
        std::string comp = spelled.substr(pos, end - pos);
        if (!comp.empty()) {
            if (end == spelled.size()) {
                parentOut = out;
                parentFound = resolving;
            }
            std::string candidate = Join(out, comp);
            lastExists = false;
            if (resolving) {
                if (::lstat(candidate.c_str(), s) == 0) {
                    lastExists = true;
                } else if (errno == ENOENT && comp != "." && comp != "..") {
                    std::string actual;
                    if (FindNoCase(out.empty() ? "." : out, comp, actual)) {
                        candidate = Join(out, actual);
                        lastExists = ::lstat(candidate.c_str(), s) == 0;
                        resolving = lastExists;
                    } else {
                        resolving = false;
                    }
                } else {
                    resolving = false;
                }
            }
            out = std::move(candidate);
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
        if (pos == spelled.size()) {
            out += '/';
            break;
        }
    }
    if (exists)
        *exists = resolving && lastExists;
    size_t slash = spelled.rfind('/');
    if (parentFound && slash != std::string::npos && slash > 0 && slash + 1 < spelled.size()) {
        std::string spelledParent = spelled.substr(0, slash);
        if (StripSlash(parentOut) != spelledParent)
            RememberFolder(spelledParent, StripSlash(parentOut));
    }
    return out;
}

// As Resolve, without a trailing '/' (so that a link is never followed).
std::string ResolveEntry(trelStringView path, struct stat* st, bool* exists)
{
    trelStringView p = path;
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/'))
        p.remove_suffix(1);
    return StripSlash(Resolve(p, st, exists));
}

// ---- the folders' create locks ----------------------------------------------

namespace {

// Creating a name and looking it up without regard to case happen under the
// lock of the folder that receives it, so that a second creation of the
// same name in another letter case finds the first instead of making a
// second entry. Folders share a fixed set of locks by the hash of their
// native path.
constexpr size_t kCreateLocks = 64;
std::mutex g_createLocks[kCreateLocks];

} // namespace

std::mutex& CreateLockOf(const std::string& nativeFolder)
{
    return g_createLocks[std::hash<std::string>{}(StripSlash(nativeFolder)) % kCreateLocks];
}

// The lock of the folder of a Windows-form path's last name.
std::mutex& CreateLockOfParent(trelStringView path)
{
    trelStringView p = path;
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/'))
        p.remove_suffix(1);
    size_t slash = p.find_last_of(u"\\/");
    if (slash == trelStringView::npos)
        return CreateLockOf(".");
    if (slash == 0)
        return CreateLockOf("/");
    return CreateLockOf(StripSlash(ResolveEntry(p.substr(0, slash))));
}

} // namespace trelFsNative

using namespace trelFsNative;

std::string trelFileSystem::ToNative(trelStringView path)
{
    return Resolve(path);
}

trelString trelFileSystem::FromNative(std::string_view nativePath)
{
    trelString out = trel_Utf8ToUtf16(nativePath);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

uint64_t trelFileSystem::FolderReadsForTest()
{
    return trelFsNative::g_folderReads.load(std::memory_order_relaxed);
}

// Native paths, the Windows errors of failed calls, the check every call
// starts with, and the case-insensitive lookup of a Windows-form path.
#include "platform/trelFileSystemNative.h"

#include "platform/trelFileSystem.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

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

// A folder's names by their fold. Valid while the folder (device, inode,
// modification time) is the one listed. A listing taken less than this long
// after the folder's last change cannot tell a later change in the same
// clock tick, so a miss in it is checked again on disk.
constexpr int64_t kRacyNanos = 2000000000;
constexpr size_t kMaxCachedFolders = 4096;

struct FolderNames {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime = 0;
    int64_t listedAt = 0;
    std::unordered_map<trelString, std::string> byFold;

    bool Matches(const struct stat& st) const
    {
        return dev == st.st_dev && ino == st.st_ino && mtime == Nanos(st.st_mtim);
    }
    bool Racy() const { return listedAt - mtime < kRacyNanos; }
};

std::mutex g_namesMutex;
std::unordered_map<std::string, FolderNames> g_names;

} // namespace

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
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    trelString key = trel_FoldCase(trel_Utf8ToUtf16(comp));
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        auto it = g_names.find(folder);
        if (it != g_names.end() && it->second.Matches(st)) {
            auto n = it->second.byFold.find(key);
            if (n != it->second.byFold.end()) {
                actual = n->second;
                struct stat est;
                if (::lstat(Join(folder, actual).c_str(), &est) == 0)
                    return true;
            } else if (!it->second.Racy()) {
                return false;
            }
        }
    }
    // A folder changed too lately for a table of its names to answer a miss
    // (one that changes all the time, as a project's folder while documents
    // are added) is read through each time instead of tabled anew.
    if (NowNanos() - Nanos(st.st_mtim) < kRacyNanos)
        return ScanNoCase(folder, key, actual);
    FolderNames entry;
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    entry.mtime = Nanos(st.st_mtim);
    entry.listedAt = NowNanos();
    std::vector<std::string> names;
    if (!ListNames(folder, names))
        return false;
    // Several names of one fold: the ordinal first wins, the same every time.
    std::sort(names.begin(), names.end());
    for (auto& n : names)
        entry.byFold.emplace(trel_FoldCase(trel_Utf8ToUtf16(n)), n);
    bool found = false;
    auto n = entry.byFold.find(key);
    if (n != entry.byFold.end()) {
        actual = n->second;
        found = true;
    }
    std::lock_guard<std::mutex> lock(g_namesMutex);
    if (g_names.size() >= kMaxCachedFolders)
        g_names.clear();
    g_names[folder] = std::move(entry);
    return found;
}

// Folders reached under another spelling than on disk: the spelled native
// folder and the folder found for it. A path whose folder is known costs one
// more lstat than one spelled as on disk; an entry whose folder has gone is
// dropped at its next use.
std::mutex g_foldersMutex;
std::unordered_map<std::string, std::string> g_folders;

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
        std::lock_guard<std::mutex> lock(g_foldersMutex);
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
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_folders.erase(parent);
    return false;
}

void RememberFolder(const std::string& spelledFolder, const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_foldersMutex);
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

#include "platform/trelFileSystem.h"

#include "platform/trelHugePages.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr char kCreatedAttribute[] = "user.trel.created";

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
[[nodiscard]] trelWinError Fault(trelFsCall call, trelStringView path, trelStringView other = {})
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

int64_t NowNanos()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t Nanos(const struct timespec& ts)
{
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

bool ListNames(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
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

// The native path of a Windows-form path: each name that does not exist as
// spelled is replaced by the entry of its folder that matches it without
// regard to case; from the first name found in neither form the rest stays
// as spelled. When st is given it receives the lstat of the result and
// *exists whether that succeeded.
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

std::string Resolve(trelStringView path, struct stat* st = nullptr, bool* exists = nullptr)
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
    {
        std::string known;
        bool found = false;
        if (ResolveInKnownFolder(spelled, s, found, known)) {
            if (exists)
                *exists = found;
            return known;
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
std::string ResolveEntry(trelStringView path, struct stat* st = nullptr, bool* exists = nullptr)
{
    trelStringView p = path;
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/'))
        p.remove_suffix(1);
    return StripSlash(Resolve(p, st, exists));
}

// ---- native helpers shared by copy, move and delete -------------------------

std::atomic<unsigned> g_tempCounter{0};

// Creating a name and looking it up without regard to case happen under the
// lock of the folder that receives it, so that a second creation of the
// same name in another letter case finds the first instead of making a
// second entry. Folders share a fixed set of locks by the hash of their
// native path.
constexpr size_t kCreateLocks = 64;
std::mutex g_createLocks[kCreateLocks];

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

std::string TempBeside(const std::string& target)
{
    std::string folder = ParentOf(StripSlash(target));
    return Join(folder, ".trel~" + std::to_string(::getpid()) + "_" + std::to_string(g_tempCounter++) + ".tmp");
}

[[nodiscard]] trelWinError WriteAll(int fd, const char* p, size_t left, const std::string& native)
{
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrorOf(native);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return kWinErrorSuccess;
}

// The folder-sync scope of this thread (trelFolderSyncScope): when active,
// folder syncs are owed to g_owed, or left out when it is null.
thread_local bool g_deferActive = false;
thread_local trelOwedFolderSyncs* g_owed = nullptr;

// Makes a folder's entries durable now. The fault hook sees the folder's
// Windows-form path, kind Sync.
[[nodiscard]] trelWinError SyncFolderNow(const std::string& folder)
{
    if (trelWinError f = FaultNative(trelFsCall::Sync, folder))
        return f;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastErrorOf(folder);
    trelWinError e = kWinErrorSuccess;
    if (::fsync(fd) != 0)
        e = LastErrorOf(folder);
    ::close(fd);
    return e;
}

// Makes a folder's entries durable (after a create, rename or delete in
// it), or owes that to the thread's scope.
[[nodiscard]] trelWinError SyncFolder(const std::string& folder)
{
    if (!g_deferActive)
        return SyncFolderNow(folder);
    if (g_owed)
        g_owed->Owe(folder);
    return kWinErrorSuccess;
}

// Before a folder is moved or removed: the folder syncs owed so far are
// made, since a folder owed may be that one or below it, and syncing it
// under its old name is no longer possible.
[[nodiscard]] trelWinError SyncOwedBeforeFolderChange()
{
    if (!g_deferActive || !g_owed || g_owed->IsEmpty())
        return kWinErrorSuccess;
    return g_owed->Flush();
}

// After a rename: the folders of both names.
[[nodiscard]] trelWinError SyncMoved(const std::string& src, const std::string& dst)
{
    const std::string from = ParentOf(StripSlash(src)), to = ParentOf(StripSlash(dst));
    trelWinError e = SyncFolder(to);
    if (from != to) {
        trelWinError f = SyncFolder(from);
        if (!e)
            e = f;
    }
    return e;
}

// rename with no-replace; falls back to link + unlink (files) or a checked
// rename (folders) where the file system does not know the flag.
int RenameNoReplace(const std::string& src, const std::string& dst)
{
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(src.c_str(), dst.c_str()) != 0)
            return -1;
        ::unlink(src.c_str());
        return 0;
    }
    if (::lstat(dst.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(src.c_str(), dst.c_str());
}

// Copies one file (never a folder) to dst through a temporary file beside
// it, keeping the modification time and permission bits, so that the target
// is either the old file or the whole copy. A link as source is copied as
// the file it names.
// Copies the extended attributes of the "user." namespace (the created time
// among them) from one open file to another.
void CopyUserAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::string names(static_cast<size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size <= 0)
        return;
    names.resize(static_cast<size_t>(size));
    for (size_t pos = 0; pos < names.size();) {
        std::string name = names.c_str() + pos;
        pos += name.size() + 1;
        if (name.compare(0, 5, "user.") != 0)
            continue;
        ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (n < 0)
            continue;
        std::string value(static_cast<size_t>(n), '\0');
        n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (n >= 0)
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(n), 0);
    }
}

// keepAttributes: a move, which takes the file with its attributes along.
[[nodiscard]] trelWinError CopyNative(const std::string& src, const std::string& dst, bool failIfExists,
                                      bool keepAttributes = false)
{
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return LastErrorOf(src);
    struct stat sst;
    if (::fstat(in, &sst) != 0) {
        trelWinError e = LastErrorOf(src);
        ::close(in);
        return e;
    }
    if (S_ISDIR(sst.st_mode)) {
        ::close(in);
        return kWinErrorAccessDenied;
    }
    struct stat dst_st;
    if (::lstat(dst.c_str(), &dst_st) == 0) {
        trelWinError e = kWinErrorSuccess;
        if (failIfExists)
            e = kWinErrorFileExists;
        else if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
            e = kWinErrorSharingViolation;
        else if (S_ISDIR(dst_st.st_mode))
            e = kWinErrorAccessDenied;
        if (e) {
            ::close(in);
            return e;
        }
    }
    std::string temp = TempBeside(dst);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        trelWinError e = LastErrorOf(dst);
        ::close(in);
        return e;
    }
    trelWinError e = kWinErrorSuccess;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            e = LastErrorOf(src);
            break;
        }
        if (n == 0)
            break;
        if ((e = WriteAll(out, buffer.data(), static_cast<size_t>(n), dst)))
            break;
    }
    if (!e) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = sst.st_mtim;
        if (keepAttributes)
            CopyUserAttributes(in, out);
        if (::fchmod(out, sst.st_mode & 07777) != 0 || ::futimens(out, times) != 0)
            e = LastErrorOf(dst);
    }
    // The copy is on the disk before its name is.
    if (!e)
        e = FaultNative(trelFsCall::Sync, dst);
    if (!e && ::fsync(out) != 0)
        e = LastErrorOf(dst);
    ::close(in);
    if (::close(out) != 0 && !e)
        e = LastErrorOf(dst);
    if (!e) {
        int rc = failIfExists ? RenameNoReplace(temp, dst) : ::rename(temp.c_str(), dst.c_str());
        if (rc != 0) {
            e = errno == EEXIST ? kWinErrorFileExists : LastErrorOf(dst);
        } else {
            e = SyncFolder(ParentOf(dst));
            // A new file whose name could not be made durable goes again.
            if (e && failIfExists)
                ::unlink(dst.c_str());
            return e;
        }
    }
    if (e)
        ::unlink(temp.c_str());
    return e;
}

// Deletes a file, link or folder tree; links are removed, never followed.
// Goes on after a failure and returns the first error.
[[nodiscard]] trelWinError DeleteTreeNative(const std::string& native)
{
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0)
        return LastErrorOf(native);
    if (!S_ISDIR(st.st_mode)) {
        if (trelWinError f = FaultNative(trelFsCall::DeleteFile, native))
            return f;
        if (::unlink(native.c_str()) != 0)
            return LastErrorOf(native);
        return kWinErrorSuccess;
    }
    if (trelWinError f = FaultNative(trelFsCall::List, native))
        return f;
    std::vector<std::string> names;
    if (!ListNames(native, names))
        return LastErrorOf(native);
    trelWinError first = kWinErrorSuccess;
    for (const auto& n : names) {
        trelWinError e = DeleteTreeNative(Join(native, n));
        if (e && !first)
            first = e;
    }
    if (first)
        return first;
    if (trelWinError f = FaultNative(trelFsCall::RemoveDirectory, native))
        return f;
    if (::rmdir(native.c_str()) != 0)
        return LastErrorOf(native);
    return kWinErrorSuccess;
}

// Copies a folder tree to a new folder dst for a move across devices:
// files keep their times, links are copied as links, never followed.
[[nodiscard]] trelWinError CopyTreeNative(const std::string& src, const std::string& dst)
{
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0)
        return LastErrorOf(src);
    if (::mkdir(dst.c_str(), st.st_mode & 07777) != 0)
        return errno == EEXIST ? kWinErrorAlreadyExists : LastErrorOf(dst);
    std::vector<std::string> names;
    if (!ListNames(src, names))
        return LastErrorOf(src);
    for (const auto& n : names) {
        std::string from = Join(src, n), to = Join(dst, n);
        struct stat est;
        if (::lstat(from.c_str(), &est) != 0)
            return LastErrorOf(from);
        trelWinError e = kWinErrorSuccess;
        if (S_ISDIR(est.st_mode)) {
            e = CopyTreeNative(from, to);
        } else if (S_ISLNK(est.st_mode)) {
            std::string target(4096, '\0');
            ssize_t len = ::readlink(from.c_str(), target.data(), target.size());
            if (len < 0)
                return LastErrorOf(from);
            target.resize(static_cast<size_t>(len));
            if (::symlink(target.c_str(), to.c_str()) != 0)
                e = LastErrorOf(to);
        } else {
            if (!(e = FaultNative(trelFsCall::Copy, from)))
                e = CopyNative(from, to, true, true);
        }
        if (e)
            return e;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = st.st_mtim;
    ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return kWinErrorSuccess;
}

// After a move across devices copied a tree whole but could not delete all
// of its source: copies back into the source every entry that the delete
// removed, from the complete copy, and gives each folder of the source its
// modification time again, so that the source is what it was. Nothing that
// is still in the source is touched. Returns the first error.
[[nodiscard]] trelWinError RestoreTreeNative(const std::string& into, const std::string& from)
{
    struct stat fst;
    if (::lstat(from.c_str(), &fst) != 0)
        return LastErrorOf(from);
    struct stat ist;
    if (::lstat(into.c_str(), &ist) != 0) {
        if (errno != ENOENT)
            return LastErrorOf(into);
        if (S_ISDIR(fst.st_mode))
            return CopyTreeNative(from, into);
        if (S_ISLNK(fst.st_mode)) {
            std::string target(4096, '\0');
            ssize_t len = ::readlink(from.c_str(), target.data(), target.size());
            if (len < 0)
                return LastErrorOf(from);
            target.resize(static_cast<size_t>(len));
            return ::symlink(target.c_str(), into.c_str()) == 0 ? kWinErrorSuccess : LastErrorOf(into);
        }
        if (trelWinError f = FaultNative(trelFsCall::Copy, from))
            return f;
        return CopyNative(from, into, true, true);
    }
    if (!S_ISDIR(fst.st_mode) || !S_ISDIR(ist.st_mode))
        return kWinErrorSuccess; // never deleted
    std::vector<std::string> names;
    if (!ListNames(from, names))
        return LastErrorOf(from);
    for (const auto& n : names) {
        if (trelWinError e = RestoreTreeNative(Join(into, n), Join(from, n)))
            return e;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = fst.st_mtim;
    ::utimensat(AT_FDCWD, into.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return kWinErrorSuccess;
}

void FillInfo(const struct stat& st, trelFileInfo& info)
{
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isSymlink = S_ISLNK(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.modifiedTime = st.st_mtim.tv_sec;
    info.accessTime = st.st_atim.tv_sec;
    info.changeTime = st.st_ctim.tv_sec;
    info.birthTime = -1;
    info.readOnly = (st.st_mode & 0222) == 0;
    info.modifiedTimeNs = Nanos(st.st_mtim);
    info.changeTimeNs = Nanos(st.st_ctim);
    info.fileId = static_cast<uint64_t>(st.st_ino);
}

} // namespace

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

// ---- trelFile -------------------------------------------------------------

trelFile::~trelFile()
{
    Close();
}

trelFile::trelFile(trelFile&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_nativePath(std::move(other.m_nativePath))
{
    other.m_fd = -1;
}

trelFile& trelFile::operator=(trelFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_nativePath = std::move(other.m_nativePath);
        other.m_fd = -1;
    }
    return *this;
}

trelWinError trelFile::Open(trelStringView path, uint32_t mode)
{
    Close();
    if (trelWinError f = Fault(trelFsCall::Open, path))
        return f;
    int flags = O_CLOEXEC;
    if ((mode & ModeRead) && (mode & (ModeWrite | ModeAppend)))
        flags |= O_RDWR;
    else if (mode & (ModeWrite | ModeAppend))
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (mode & ModeCreate)
        flags |= O_CREAT;
    if (mode & ModeTruncate)
        flags |= O_TRUNC;
    if (mode & ModeAppend)
        flags |= O_APPEND;
    if (mode & ModeExclusive)
        flags |= O_CREAT | O_EXCL;
    std::string native = Resolve(path);
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return kWinErrorFileExists;
        return LastErrorOf(native);
    }
    // A folder cannot be opened as a file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kWinErrorAccessDenied;
    }
    m_fd = fd;
    m_path = trelString(path);
    m_nativePath = native;
    return kWinErrorSuccess;
}

void trelFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

trelWinError trelFile::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    if (trelWinError f = Fault(trelFsCall::Write, m_path))
        return f;
    return WriteAll(m_fd, static_cast<const char*>(data), size, m_nativePath);
}

trelWinError trelFile::Read(void* data, size_t size, size_t* got)
{
    *got = 0;
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    if (trelWinError f = Fault(trelFsCall::Read, m_path))
        return f;
    for (;;) {
        ssize_t n = ::read(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrorOf(m_nativePath);
        }
        *got = static_cast<size_t>(n);
        return kWinErrorSuccess;
    }
}

trelWinError trelFile::SendToSocket(int socket, uint64_t count, uint64_t* sent)
{
    *sent = 0;
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    if (trelWinError f = Fault(trelFsCall::Read, m_path))
        return f;
    while (*sent < count) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(count - *sent, 0x40000000));
        ssize_t n = ::sendfile(socket, m_fd, nullptr, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return trel_WinErrorFromErrno(errno);
        }
        if (n == 0)
            return kWinErrorHandleEof; // the file is shorter than asked
        *sent += static_cast<uint64_t>(n);
    }
    return kWinErrorSuccess;
}

trelWinError trelFile::Seek(int64_t offset, int whence, int64_t* newPos)
{
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    off_t r = ::lseek(m_fd, offset, whence);
    if (r < 0)
        return trel_WinErrorFromErrno(errno);
    if (newPos)
        *newPos = r;
    return kWinErrorSuccess;
}

trelWinError trelFile::GetSize(uint64_t* size) const
{
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return trel_WinErrorFromErrno(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return kWinErrorSuccess;
}

trelWinError trelFile::SetSize(uint64_t size)
{
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    if (trelWinError f = Fault(trelFsCall::Write, m_path))
        return f;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return trel_WinErrorFromErrno(errno);
    return kWinErrorSuccess;
}

trelWinError trelFile::Sync()
{
    if (m_fd < 0)
        return kWinErrorInvalidHandle;
    if (trelWinError f = Fault(trelFsCall::Sync, m_path))
        return f;
    if (::fsync(m_fd) != 0)
        return trel_WinErrorFromErrno(errno);
    return kWinErrorSuccess;
}

// ---- trelMappedFile -------------------------------------------------------

trelMappedFile::~trelMappedFile()
{
    Close();
}

void trelMappedFile::Close()
{
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

trelWinError trelMappedFile::Open(trelStringView path)
{
    Close();
    if (trelWinError f = Fault(trelFsCall::Open, path))
        return f;
    std::string native = Resolve(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LastErrorOf(native);
    struct stat st;
    trelWinError e = kWinErrorSuccess;
    if (::fstat(fd, &st) != 0)
        e = trel_WinErrorFromErrno(errno);
    else if (S_ISDIR(st.st_mode))
        e = kWinErrorAccessDenied;
    else if (st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            e = trel_WinErrorFromErrno(errno);
        else {
            m_data = p;
            m_size = static_cast<size_t>(st.st_size);
        }
    }
    ::close(fd);
    return e;
}

// ---- whole files ----------------------------------------------------------

trelWinError trelFileSystem::ReadFile(trelStringView path, std::string& bytes)
{
    bytes.clear();
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeRead))
        return e;
    uint64_t size = 0;
    if (trelWinError e = f.GetSize(&size))
        return e;
    // One byte more than the file's size: a read that fills it tells that the
    // file grew, without a second allocation for the common case. A large
    // file's memory asks for huge pages before it is touched.
    bytes.reserve(size + 1);
    trel_AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(size + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + std::max<size_t>(4096, bytes.size() / 2));
        size_t got = 0;
        if (trelWinError e = f.Read(bytes.data() + done, bytes.size() - done, &got)) {
            bytes.clear();
            return e;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::WriteFile(trelStringView path, std::string_view bytes)
{
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate))
        return e;
    return f.Write(bytes);
}

trelWinError trelFileSystem::AppendFile(trelStringView path, std::string_view bytes)
{
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeAppend))
        return e;
    return f.Write(bytes);
}

trelWinError trelFileSystem::ReplaceFileAtomic(trelStringView path, std::string_view bytes, bool makePrivate)
{
    bool given = false;
    return ReplaceFileAtomicPieces(
        path,
        [&](std::string_view& piece) {
            if (given)
                return false;
            piece = bytes;
            given = true;
            return true;
        },
        makePrivate);
}

trelWinError trelFileSystem::ReplaceFileAtomicPieces(trelStringView path, const PieceSource& next, bool makePrivate)
{
    if (trelWinError f = Fault(trelFsCall::Replace, path))
        return f;
    struct stat st;
    bool exists = false;
    std::string target = ResolveEntry(path, &st, &exists);
    if (exists && S_ISDIR(st.st_mode))
        return kWinErrorAccessDenied;
    std::string temp = TempBeside(target);
    // A private file, and a file taking the mode of the one it replaces, is
    // created readable by its owner only, before a byte is in it; the mode it
    // ends with is set before the rename. A new shared file takes the
    // process's default mode.
    const bool keepMode = exists && S_ISREG(st.st_mode);
    mode_t finalMode = 0;
    if (keepMode)
        finalMode = st.st_mode & 07777;
    if (makePrivate)
        finalMode = keepMode ? (finalMode & ~static_cast<mode_t>(077)) : 0600;
    const bool setMode = keepMode || makePrivate;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, setMode ? 0600 : 0666);
    if (fd < 0)
        return LastErrorOf(target);
    trelWinError e = kWinErrorSuccess;
    try {
        // The disk is set to work on each piece as soon as it is written
        // (advice only: the fsync below is what makes the file durable and
        // reports a failure), so that writing it out overlaps making the
        // next piece instead of all waiting for the fsync.
        std::string_view piece;
        off_t written = 0;
        while (!e && next(piece)) {
            e = WriteAll(fd, piece.data(), piece.size(), target);
            if (!e && piece.size() > 0) {
                (void)::sync_file_range(fd, written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
                written += static_cast<off_t>(piece.size());
            }
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (!e && setMode && ::fchmod(fd, finalMode) != 0)
        e = LastErrorOf(target);
    if (!e)
        e = Fault(trelFsCall::Sync, path);
    if (!e && ::fsync(fd) != 0)
        e = LastErrorOf(target);
    if (::close(fd) != 0 && !e)
        e = LastErrorOf(target);
    if (!e) {
        // The name is looked up again and taken under the folder's lock.
        std::lock_guard<std::mutex> lock(CreateLockOf(ParentOf(target)));
        std::string now = ResolveEntry(path);
        if (ParentOf(now) == ParentOf(target))
            target = now;
        if (::rename(temp.c_str(), target.c_str()) != 0)
            e = LastErrorOf(target);
    }
    if (e) {
        ::unlink(temp.c_str());
        return e;
    }
    return SyncFolder(ParentOf(target));
}

// ---- deferred folder syncs ----------------------------------------------------

void trelOwedFolderSyncs::Owe(const std::string& nativeFolder)
{
    if (std::find(m_folders.begin(), m_folders.end(), nativeFolder) == m_folders.end())
        m_folders.push_back(nativeFolder);
}

trelWinError trelOwedFolderSyncs::Flush()
{
    trelWinError first = kWinErrorSuccess;
    std::vector<std::string> failed;
    for (const std::string& folder : m_folders) {
        if (trelWinError e = SyncFolderNow(folder)) {
            if (!first)
                first = e;
            failed.push_back(folder);
        }
    }
    m_folders = std::move(failed);
    return first;
}

trelWinError trelOwedFolderSyncs::FlushFolderOf(trelStringView path)
{
    if (m_folders.empty())
        return kWinErrorSuccess;
    const std::string folder = ParentOf(StripSlash(ResolveEntry(path)));
    auto at = std::find(m_folders.begin(), m_folders.end(), folder);
    if (at == m_folders.end())
        return kWinErrorSuccess;
    if (trelWinError e = SyncFolderNow(folder))
        return e;
    m_folders.erase(at);
    return kWinErrorSuccess;
}

trelFolderSyncScope::trelFolderSyncScope(trelOwedFolderSyncs* owed) : m_bPrevActive(g_deferActive), m_pPrev(g_owed)
{
    g_deferActive = true;
    g_owed = owed;
}

trelWinError trelFolderSyncScope::SyncNowIfOwed(trelStringView path)
{
    if (!g_deferActive || !g_owed)
        return kWinErrorSuccess;
    return g_owed->FlushFolderOf(path);
}

trelFolderSyncScope::~trelFolderSyncScope()
{
    g_deferActive = m_bPrevActive;
    g_owed = m_pPrev;
}

// ---- status ---------------------------------------------------------------

trelWinError trelFileSystem::GetInfo(trelStringView path, trelFileInfo& info)
{
    if (trelWinError f = Fault(trelFsCall::Stat, path))
        return f;
    bool exists = false;
    std::string native = ResolveEntry(path, nullptr, &exists);
    struct statx sx;
    if (::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return LastErrorOf(native);
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    st.st_atim.tv_sec = sx.stx_atime.tv_sec;
    st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    st.st_ino = static_cast<ino_t>(sx.stx_ino);
    FillInfo(st, info);
    if (sx.stx_mask & STATX_BTIME)
        info.birthTime = sx.stx_btime.tv_sec;
    info.name = trel_Utf8ToUtf16(LastName(native));
    return kWinErrorSuccess;
}

bool trelFileSystem::Exists(trelStringView path)
{
    if (Fault(trelFsCall::Stat, path))
        return false;
    bool exists = false;
    ResolveEntry(path, nullptr, &exists);
    return exists;
}

trelWinError trelFileSystem::Exists(trelStringView path, bool& exists)
{
    exists = false;
    if (trelWinError f = Fault(trelFsCall::Stat, path)) {
        if (f == kWinErrorFileNotFound || f == kWinErrorPathNotFound)
            return kWinErrorSuccess;
        return f;
    }
    std::string native = ResolveEntry(path, nullptr, &exists);
    if (exists)
        return kWinErrorSuccess;
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0) {
        exists = true;
        return kWinErrorSuccess;
    }
    trelWinError e = LastErrorOf(native);
    if (e == kWinErrorFileNotFound || e == kWinErrorPathNotFound)
        return kWinErrorSuccess;
    return e;
}

bool trelFileSystem::IsDirectory(trelStringView path)
{
    if (Fault(trelFsCall::Stat, path))
        return false;
    struct stat st;
    bool exists = false;
    ResolveEntry(path, &st, &exists);
    return exists && S_ISDIR(st.st_mode);
}

bool trelFileSystem::IsFile(trelStringView path)
{
    if (Fault(trelFsCall::Stat, path))
        return false;
    struct stat st;
    bool exists = false;
    ResolveEntry(path, &st, &exists);
    return exists && S_ISREG(st.st_mode);
}

// ---- folders --------------------------------------------------------------

trelWinError trelFileSystem::CreateDirectory(trelStringView path)
{
    if (trelWinError f = Fault(trelFsCall::CreateDirectory, path))
        return f;
    std::lock_guard<std::mutex> lock(CreateLockOfParent(path));
    std::string native = ResolveEntry(path);
    if (::mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return kWinErrorAlreadyExists;
        if (errno == ENOENT)
            return kWinErrorPathNotFound;
        return LastErrorOf(native);
    }
    trelWinError e = SyncFolder(ParentOf(native));
    if (e)
        ::rmdir(native.c_str()); // a failed create leaves nothing
    return e;
}

trelWinError trelFileSystem::CreateDirectories(trelStringView path)
{
    if (trelWinError f = Fault(trelFsCall::CreateDirectory, path))
        return f;
    trelStringView full = path;
    while (full.size() > 1 && (full.back() == u'\\' || full.back() == u'/'))
        full.remove_suffix(1);
    // Each folder of the path in turn, looked up and made under its
    // parent's lock.
    for (size_t pos = 1; pos <= full.size(); ++pos) {
        if (pos < full.size() && full[pos] != u'\\' && full[pos] != u'/')
            continue;
        if (full[pos - 1] == u'\\' || full[pos - 1] == u'/')
            continue; // a doubled separator
        trelStringView prefix = full.substr(0, pos);
        std::lock_guard<std::mutex> lock(CreateLockOfParent(prefix));
        struct stat st;
        bool exists = false;
        std::string part = ResolveEntry(prefix, &st, &exists);
        if (exists)
            continue;
        if (::mkdir(part.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return LastErrorOf(part);
        }
        if (trelWinError e = SyncFolder(ParentOf(part)))
            return e;
    }
    std::string native = ResolveEntry(full);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return LastErrorOf(native);
    return S_ISDIR(st.st_mode) ? kWinErrorSuccess : kWinErrorAlreadyExists;
}

trelWinError trelFileSystem::DeleteFile(trelStringView path)
{
    if (trelWinError f = Fault(trelFsCall::DeleteFile, path))
        return f;
    struct stat st;
    bool exists = false;
    std::string native = ResolveEntry(path, &st, &exists);
    if (exists && S_ISDIR(st.st_mode))
        return kWinErrorAccessDenied;
    if (::unlink(native.c_str()) != 0)
        return LastErrorOf(native);
    return SyncFolder(ParentOf(native));
}

trelWinError trelFileSystem::RemoveDirectory(trelStringView path)
{
    if (trelWinError f = Fault(trelFsCall::RemoveDirectory, path))
        return f;
    if (trelWinError e = SyncOwedBeforeFolderChange())
        return e;
    std::string native = ResolveEntry(path);
    if (::rmdir(native.c_str()) != 0) {
        if (errno == ENOTDIR) {
            struct stat st;
            if (::lstat(native.c_str(), &st) == 0)
                return kWinErrorDirectory;
        }
        return LastErrorOf(native);
    }
    return SyncFolder(ParentOf(native));
}

trelWinError trelFileSystem::DeleteTree(trelStringView path)
{
    if (HoldsNul(path))
        return kWinErrorInvalidName;
    if (trelWinError e = SyncOwedBeforeFolderChange())
        return e;
    std::string native = ResolveEntry(path);
    trelWinError e = DeleteTreeNative(native);
    trelWinError synced = SyncFolder(ParentOf(native));
    return e ? e : synced;
}

trelWinError trelFileSystem::Move(trelStringView from, trelStringView to, bool overwrite)
{
    trelWinError fault = Fault(trelFsCall::Move, from, to);
    if (fault && fault != kWinErrorNotSameDevice)
        return fault;
    struct stat sst;
    bool srcExists = false;
    std::string src = ResolveEntry(from, &sst, &srcExists);
    if (!srcExists)
        return ErrorOf(ENOENT, src);
    if (S_ISDIR(sst.st_mode))
        if (trelWinError e = SyncOwedBeforeFolderChange())
            return e;
    std::string dst = ResolveEntry(to);
    if (dst == src) {
        // The target names the source itself: a change of letter case only.
        trelStringView t = to;
        while (t.size() > 1 && (t.back() == u'\\' || t.back() == u'/'))
            t.remove_suffix(1);
        std::string spelledName = LastName(Spelled(t));
        dst = Join(ParentOf(src), spelledName);
        if (dst == src)
            return kWinErrorSuccess;
    }
    int err = 0;
    struct stat dstSt;
    if (overwrite && !S_ISDIR(sst.st_mode) && ::lstat(dst.c_str(), &dstSt) == 0 && dstSt.st_dev == sst.st_dev &&
        dstSt.st_ino == sst.st_ino) {
        // Two names of one file (a linked backup put back over a file never
        // replaced): rename would keep both; the move takes the source name
        // away, as it would for any other target.
        if (::unlink(src.c_str()) != 0)
            return LastErrorOf(src);
        return SyncFolder(ParentOf(src));
    }
    if (fault == kWinErrorNotSameDevice) {
        err = EXDEV;
    } else {
        int rc = overwrite ? ::rename(src.c_str(), dst.c_str()) : RenameNoReplace(src, dst);
        if (rc == 0) {
            trelWinError e = SyncMoved(src, dst);
            // A move that fails changes nothing: without overwrite the entry
            // goes back where it was.
            if (e && !overwrite)
                ::rename(dst.c_str(), src.c_str());
            return e;
        }
        err = errno;
    }
    if (err == EEXIST) {
        struct stat st;
        return (::lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kWinErrorAlreadyExists : kWinErrorFileExists;
    }
    if (err == EISDIR || err == ENOTEMPTY)
        return kWinErrorAccessDenied;
    if (err != EXDEV)
        return ErrorOf(err, ENOENT == err ? dst : src);

    // Across devices: copy, then delete the source, only once the copy is whole.
    // A move that fails changes nothing: when the source cannot be deleted
    // after the copy, the copy goes again (a file) or the source is first made
    // whole again from it (a folder, whose delete may have removed a part).
    if (!S_ISDIR(sst.st_mode)) {
        if (trelWinError e = CopyNative(src, dst, !overwrite, true))
            return e;
        trelWinError e = FaultNative(trelFsCall::DeleteFile, src);
        if (!e && ::unlink(src.c_str()) != 0)
            e = LastErrorOf(src);
        // With overwrite the old target is gone already; the copy stays.
        if (e && !overwrite)
            ::unlink(dst.c_str());
        if (!e)
            e = SyncFolder(ParentOf(src));
        return e;
    }
    struct stat dst_st;
    if (::lstat(dst.c_str(), &dst_st) == 0)
        return overwrite ? kWinErrorAccessDenied : kWinErrorAlreadyExists;
    if (trelWinError e = CopyTreeNative(src, dst)) {
        // The partial copy goes; the copy's own error is the one reported.
        if (e != kWinErrorAlreadyExists)
            (void)DeleteTreeNative(dst);
        return e;
    }
    trelWinError e = DeleteTreeNative(src);
    // When the source cannot be made whole again, both sides stay: the copy
    // is complete, and nothing of the entry is lost.
    // (A copy that cannot be deleted then stays too; the move has failed.)
    if (e && RestoreTreeNative(src, dst) == kWinErrorSuccess)
        (void)DeleteTreeNative(dst);
    if (!e)
        e = SyncMoved(src, dst);
    return e;
}

trelWinError trelFileSystem::CopyFile(trelStringView from, trelStringView to, bool failIfExists)
{
    if (trelWinError f = Fault(trelFsCall::Copy, from, to))
        return f;
    return CopyNative(ResolveEntry(from), ResolveEntry(to), failIfExists);
}

trelWinError trelFileSystem::CreateHardLink(trelStringView existing, trelStringView link)
{
    if (trelWinError f = Fault(trelFsCall::Copy, existing, link))
        return f;
    std::string src = ResolveEntry(existing);
    std::string dst = ResolveEntry(link);
    if (::link(src.c_str(), dst.c_str()) != 0)
        return LastErrorOf(errno == ENOENT ? src : dst);
    // A link the folder may not keep after a crash is taken back.
    if (trelWinError e = SyncFolder(ParentOf(dst))) {
        ::unlink(dst.c_str());
        return e;
    }
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::ListDirectory(trelStringView folder, std::vector<trelFileInfo>& entries)
{
    entries.clear();
    if (trelWinError f = Fault(trelFsCall::List, folder))
        return f;
    std::string native = ResolveEntry(folder);
    DIR* dir = ::opendir(native.c_str());
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return kWinErrorPathNotFound;
        return LastErrorOf(native);
    }
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        trelFileInfo info;
        FillInfo(st, info);
        info.name = trel_Utf8ToUtf16(n);
        entries.push_back(std::move(info));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const trelFileInfo& a, const trelFileInfo& b) {
        int c = trel_CompareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::SetModifiedTime(trelStringView path, int64_t seconds)
{
    if (trelWinError f = Fault(trelFsCall::SetTime, path))
        return f;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    std::string native = ResolveEntry(path);
    if (::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastErrorOf(native);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::SetCreatedTime(trelStringView path, int64_t seconds)
{
    if (trelWinError f = Fault(trelFsCall::SetTime, path))
        return f;
    std::string native = ResolveEntry(path);
    std::string value = std::to_string(seconds);
    if (::lsetxattr(native.c_str(), kCreatedAttribute, value.data(), value.size(), 0) != 0)
        return LastErrorOf(native);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::GetCreatedTime(trelStringView path, int64_t& seconds)
{
    if (trelWinError f = Fault(trelFsCall::Stat, path))
        return f;
    std::string native = ResolveEntry(path);
    char buf[32];
    ssize_t n = ::lgetxattr(native.c_str(), kCreatedAttribute, buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(buf, &end, 10);
        if (errno == 0 && end == buf + n) {
            seconds = v;
            return kWinErrorSuccess;
        }
    }
    struct statx sx;
    if (::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &sx) != 0)
        return LastErrorOf(native);
    seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::GetProgramPath(trelString& path)
{
    path.clear();
    std::string target(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    if (n < 0)
        return trel_WinErrorFromErrno(errno);
    target.resize(static_cast<size_t>(n));
    path = FromNative(target);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::SetAttribute(trelStringView path, const std::string& name, std::string_view value)
{
    if (trelWinError f = Fault(trelFsCall::Attribute, path))
        return f;
    std::string full = "user." + name;
    std::string native = ResolveEntry(path);
    if (::lsetxattr(native.c_str(), full.c_str(), value.data(), value.size(), 0) != 0)
        return LastErrorOf(native);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::GetAttribute(trelStringView path, const std::string& name, std::string& value)
{
    value.clear();
    if (trelWinError f = Fault(trelFsCall::Attribute, path))
        return f;
    std::string full = "user." + name;
    std::string native = ResolveEntry(path);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::lgetxattr(native.c_str(), full.c_str(), nullptr, 0);
        if (size < 0)
            break;
        value.resize(static_cast<size_t>(size));
        ssize_t n = ::lgetxattr(native.c_str(), full.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return kWinErrorSuccess;
        }
        if (errno != ERANGE)
            break;
    }
    value.clear();
    if (errno == ENODATA)
        return kWinErrorFileNotFound; // no such attribute
    return LastErrorOf(native);
}

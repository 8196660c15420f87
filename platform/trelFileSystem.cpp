// Status, listings, times, the program's path and extended attributes.
#include "platform/trelFileSystem.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFileSystemNative.h"
#include "platform/trelFileVersion.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace trelFsNative;

namespace {

constexpr char kCreatedAttribute[] = "user.trel.created";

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

// The statx of the call into the stat form FillInfo takes, and the birth
// time.
void trelFsNative::FillInfoX(const struct statx& sx, trelFileInfo& info)
{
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
}

namespace {

// The created time the attribute holds; false when there is none or it is
// not a decimal number.
bool ReadCreatedAttribute(const std::string& native, int64_t& seconds)
{
    char buf[32];
    const ssize_t n = ::lgetxattr(native.c_str(), kCreatedAttribute, buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(buf, &end, 10);
    if (errno != 0 || end != buf + n)
        return false;
    seconds = v;
    return true;
}

} // namespace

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
    FillInfoX(sx, info);
    info.name = trel_Utf8ToUtf16(LastName(native));
    return kWinErrorSuccess;
}

namespace {

// The folders on the way to the files GetInfosBelow reads: each open
// (O_PATH) with its native path, the name the caller gave it, and whether
// the files below are to be read GetInfo's own way (a folder that could
// not be opened as simply as that).
class FolderChain {
public:
    ~FolderChain() { Truncate(0); }

    struct Level {
        std::string name; // as given (UTF-8)
        std::string native;
        int fd = -1;
        // The folder's names, read when a name below it is first missed.
        bool listed = false;
        bool unreadable = false;
        std::vector<std::string> names;
        std::vector<trelString> folds;
    };

    // The root's level; false when it is not an open folder.
    bool OpenRoot(trelStringView folder)
    {
        bool exists = false;
        struct stat st;
        Level root;
        root.native = ResolveEntry(folder, &st, &exists);
        if (exists)
            root.fd = ::open(root.native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_levels.push_back(std::move(root));
        return m_levels.back().fd >= 0;
    }

    // The open folder of names[0 .. count) below the root, or null when one
    // on the way is not a folder as plainly opened (the caller then asks
    // GetInfo).
    Level* Reach(const std::vector<std::string>& names, size_t count)
    {
        size_t depth = 1;
        while (depth < m_levels.size() && depth - 1 < count && m_levels[depth].name == names[depth - 1])
            ++depth;
        Truncate(depth);
        while (m_levels.size() - 1 < count) {
            Level& parent = m_levels.back();
            if (parent.fd < 0)
                return nullptr;
            Level level;
            level.name = names[m_levels.size() - 1];
            level.fd = Open(parent, level.name, level.native);
            m_levels.push_back(std::move(level));
        }
        return m_levels.back().fd >= 0 ? &m_levels.back() : nullptr;
    }

    // The spelling of name in upper case when it is ASCII alone and holds a
    // small letter: of all the names that match it without regard to case,
    // that one comes ordinally first (a capital sorts before its small
    // letter, and before every byte of a name that is not ASCII), so that
    // where it is there it is the entry a lookup without regard to case
    // chooses, found without reading the folder.
    static bool UpperSpelling(const std::string& name, std::string& upper)
    {
        bool differs = false;
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
            differs = differs || (c >= 'a' && c <= 'z');
        }
        if (!differs)
            return false;
        upper = name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return true;
    }

    // Whether the chain ends at the folder of names[0 .. count).
    bool Holds(const std::vector<std::string>& names, size_t count) const
    {
        if (m_levels.size() != count + 1)
            return false;
        for (size_t depth = 1; depth <= count; ++depth)
            if (m_levels[depth].name != names[depth - 1])
                return false;
        return true;
    }

    // The file named file in the folder named folder of parent, read without
    // opening that folder, where that settles what the chain would find:
    // the folder as spelled (or, when it is not there so, in capitals) holds
    // the file as spelled. False otherwise: the chain's way then decides.
    static bool StatThrough(const Level& parent, const std::string& folder, const std::string& file, struct statx& sx)
    {
        std::string upper;
        if (!UpperSpelling(folder, upper)) {
            // Through the folder as spelled, the only spelling tried before
            // its names are read.
            const std::string path = folder + '/' + file;
            return ::statx(parent.fd, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
        }
        struct statx fsx;
        std::string path;
        if (::statx(parent.fd, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &fsx) == 0) {
            if (!S_ISDIR(fsx.stx_mode))
                return false; // a link, or no folder: as the chain opens it
            path = folder + '/' + file;
        } else if (errno == ENOENT) {
            path = upper + '/' + file;
        } else {
            return false;
        }
        return ::statx(parent.fd, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
    }

    // The entry of parent that matches name without regard to case, from
    // the folder's names (read once per folder, while the chain holds it):
    // the ordinal first of several, as a lookup chooses; false when none
    // does, or when name itself is there (what did not open as a folder as
    // spelled is GetInfo's to answer: *spelled is then set).
    static bool FindInListing(Level& parent, const std::string& name, std::string& actual, bool* spelled = nullptr)
    {
        if (!parent.listed) {
            parent.listed = true;
            const int dirFd = ::openat(parent.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
            if (!dir) {
                if (dirFd >= 0)
                    ::close(dirFd);
                parent.unreadable = true;
            }
            while (dir) {
                dirent* e = ::readdir(dir);
                if (!e)
                    break;
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                parent.names.emplace_back(e->d_name);
                parent.folds.push_back(trel_FoldCase(trel_Utf8ToUtf16(e->d_name)));
            }
            if (dir)
                ::closedir(dir);
        }
        if (parent.unreadable) {
            if (spelled)
                *spelled = true; // unread: GetInfo answers
            return false;
        }
        const trelString fold = trel_FoldCase(trel_Utf8ToUtf16(name));
        bool found = false;
        for (size_t i = 0; i < parent.names.size(); ++i) {
            if (parent.names[i] == name) {
                if (spelled)
                    *spelled = true;
                return false;
            }
            if (parent.folds[i] == fold && (!found || parent.names[i] < actual)) {
                actual = parent.names[i];
                found = true;
            }
        }
        return found;
    }

private:
    void Truncate(size_t depth)
    {
        while (m_levels.size() > depth) {
            if (m_levels.back().fd >= 0)
                ::close(m_levels.back().fd);
            m_levels.pop_back();
        }
    }

    // The folder name in parent: as spelled when there, else the entry that
    // matches it without regard to case; -1 when neither opens as a folder,
    // or when the name as spelled is there but does not open (a link that
    // leads nowhere): GetInfo then decides.
    static int Open(Level& parent, const std::string& name, std::string& native)
    {
        int fd = ::openat(parent.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            native = Join(parent.native, name);
            return fd;
        }
        if (errno != ENOENT)
            return -1;
        std::string actual;
        if (UpperSpelling(name, actual)) {
            fd = ::openat(parent.fd, actual.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                native = Join(parent.native, actual);
                return fd;
            }
        }
        if (!FindInListing(parent, name, actual))
            return -1;
        fd = ::openat(parent.fd, actual.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            native = Join(parent.native, actual);
        return fd;
    }

    std::vector<Level> m_levels;
};

// Whether b lies in the folder of a, as spelled (both relative paths).
bool SameFolder(trelStringView a, trelStringView b)
{
    const size_t cut = a.find_last_of(u"\\/");
    return cut != trelStringView::npos && b.size() > cut && b.substr(0, cut + 1) == a.substr(0, cut + 1);
}

// The names of a relative path ('\\' or '/' between them); false when one
// is empty, "." or "..", or the path holds U+0000.
bool SplitPlain(trelStringView path, std::vector<std::string>& names)
{
    names.clear();
    if (HoldsNul(path))
        return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find_first_of(u"\\/", start);
        const trelStringView name =
            path.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start);
        if (name.empty() || name == u"." || name == u"..")
            return false;
        names.push_back(trel_Utf16ToUtf8(name));
        if (end == trelStringView::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

void trelFileSystem::GetInfosBelow(trelStringView folder, const std::vector<trelString>& paths,
                                   std::vector<trelFileInfo>& infos, std::vector<trelWinError>& errors,
                                   const std::vector<bool>* likelyThere)
{
    infos.assign(paths.size(), trelFileInfo());
    errors.assign(paths.size(), kWinErrorSuccess);
    const trelString prefix(folder);
    auto alone = [&](size_t i) { errors[i] = GetInfo(prefix + paths[i], infos[i]); };
    // With faults armed every path takes GetInfo's way, past the hook.
    FolderChain chain;
    const bool plain = !trel_FaultArmed() && !prefix.empty() && (prefix.back() == u'\\' || prefix.back() == u'/') &&
                       !HoldsNul(prefix) && chain.OpenRoot(prefix);
    std::vector<std::string> names;
    for (size_t i = 0; i < paths.size(); ++i) {
        FolderChain::Level* level = nullptr;
        struct statx sx;
        if (plain && SplitPlain(paths[i], names)) {
            const size_t folders = names.size() - 1;
            // A file expected there, alone in its folder among the paths
            // asked for: read through its folder, which is not opened.
            if (likelyThere && i < likelyThere->size() && (*likelyThere)[i] && folders > 0 &&
                !chain.Holds(names, folders) && !SameFolder(paths[i], i + 1 < paths.size() ? paths[i + 1] : u"")) {
                FolderChain::Level* parent = chain.Reach(names, folders - 1);
                if (parent && FolderChain::StatThrough(*parent, names[folders - 1], names.back(), sx)) {
                    FillInfoX(sx, infos[i]);
                    infos[i].name = trel_Utf8ToUtf16(names.back());
                    continue;
                }
            }
            level = chain.Reach(names, folders);
        }
        if (!level) {
            alone(i);
            continue;
        }
        std::string name = names.back();
        int rc = ::statx(level->fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
        std::string actual;
        if (rc != 0 && errno == ENOENT && FolderChain::UpperSpelling(name, actual) &&
            ::statx(level->fd, actual.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            name = std::move(actual);
            rc = 0;
        }
        if (rc != 0 && errno == ENOENT) {
            // Not there as spelled: the entry of the folder that matches it
            // without regard to case, or none ("not found": the folder is
            // there).
            bool spelled = false;
            if (!FolderChain::FindInListing(*level, name, actual, &spelled)) {
                if (spelled)
                    alone(i); // there after all, or the folder unread: GetInfo words it
                else
                    errors[i] = kWinErrorFileNotFound;
                continue;
            }
            name = std::move(actual);
            rc = ::statx(level->fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
        }
        if (rc != 0) {
            alone(i); // an error GetInfo words itself
            continue;
        }
        FillInfoX(sx, infos[i]);
        infos[i].name = trel_Utf8ToUtf16(name);
    }
}

trelWinError trel_GetFileVersion(trelStringView path, trelFileVersion& version)
{
    if (trelWinError f = Fault(trelFsCall::Stat, path))
        return f;
    std::string native = ResolveEntry(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return LastErrorOf(native);
    version.deviceId = static_cast<uint64_t>(st.st_dev);
    version.fileId = static_cast<uint64_t>(st.st_ino);
    version.size = static_cast<uint64_t>(st.st_size);
    version.modifiedTimeNs = Nanos(st.st_mtim);
    version.changeTimeNs = Nanos(st.st_ctim);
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

trelWinError trelFileSystem::IsSameFile(trelStringView first, trelStringView second, bool& same)
{
    same = false;
    auto look = [](trelStringView path, struct stat& st) -> trelWinError {
        if (trelWinError f = Fault(trelFsCall::Stat, path))
            return f;
        bool exists = false;
        const std::string native = ResolveEntry(path, &st, &exists);
        if (!exists && ::lstat(native.c_str(), &st) != 0)
            return LastErrorOf(native);
        return kWinErrorSuccess;
    };
    struct stat a, b;
    if (trelWinError e = look(first, a))
        return e;
    if (trelWinError e = look(second, b))
        return e;
    same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return kWinErrorSuccess;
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

// ---- listings ---------------------------------------------------------------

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

trelWinError trelFileSystem::ListFoldersAsSpelled(trelStringView folder, std::vector<trelString>& names)
{
    names.clear();
    if (trelWinError f = Fault(trelFsCall::List, folder))
        return f;
    const std::string native = StripSlash(Spelled(folder));
    DIR* dir = native.empty() ? nullptr : ::opendir(native.c_str());
    if (!dir) {
        if (native.empty() || errno == ENOENT || errno == ENOTDIR)
            return kWinErrorPathNotFound;
        return LastErrorOf(native);
    }
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        bool folderEntry = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            folderEntry = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folderEntry)
            continue;
        // A name that does not come back to the same bytes names another
        // path once converted: it is left out.
        trelString name = trel_Utf8ToUtf16(e->d_name);
        if (trel_Utf16ToUtf8(name) == e->d_name)
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return kWinErrorSuccess;
}

// ---- times, program path and attributes -------------------------------------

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
    if (ReadCreatedAttribute(native, seconds))
        return kWinErrorSuccess;
    struct statx sx;
    if (::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &sx) != 0)
        return LastErrorOf(native);
    seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return kWinErrorSuccess;
}

void trelFileSystem::GetInfoAndCreatedTime(trelStringView path, trelFileInfo& info, trelWinError& infoError,
                                           int64_t& seconds, trelWinError& createdError)
{
    // The path as spelled, when it names an entry that is there; anything
    // else (faults armed, a name to look up without regard to case, an
    // error to word) is left to the two calls themselves.
    if (!trel_FaultArmed() && !path.empty() && path.back() != u'\\' && path.back() != u'/' && !HoldsNul(path)) {
        const std::string spelled = Spelled(path);
        struct statx sx;
        if (::statx(AT_FDCWD, spelled.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            FillInfoX(sx, info);
            info.name = trel_Utf8ToUtf16(LastName(spelled));
            infoError = kWinErrorSuccess;
            if (!ReadCreatedAttribute(spelled, seconds))
                seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
            createdError = kWinErrorSuccess;
            return;
        }
    }
    infoError = GetInfo(path, info);
    createdError = GetCreatedTime(path, seconds);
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

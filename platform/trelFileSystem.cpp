#include "platform/trelFileSystem.h"

#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

trelWinError LastError() { return trel_WinErrorFromErrno(errno); }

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
}

std::string ParentOf(const std::string& p)
{
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/') --end;
    size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string StripSlash(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

} // namespace

std::string trelFileSystem::ToNative(trelStringView path)
{
    std::string out = trel_Utf16ToUtf8(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

trelString trelFileSystem::FromNative(std::string_view nativePath)
{
    trelString out = trel_Utf8ToUtf16(nativePath);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

// ---- trelFile -------------------------------------------------------------

trelFile::~trelFile() { Close(); }

trelFile::trelFile(trelFile&& other) noexcept : m_fd(other.m_fd), m_nativePath(std::move(other.m_nativePath))
{
    other.m_fd = -1;
}

trelFile& trelFile::operator=(trelFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_nativePath = std::move(other.m_nativePath);
        other.m_fd = -1;
    }
    return *this;
}

trelWinError trelFile::Open(trelStringView path, uint32_t mode)
{
    Close();
    int flags = O_CLOEXEC;
    if ((mode & ModeRead) && (mode & (ModeWrite | ModeAppend))) flags |= O_RDWR;
    else if (mode & (ModeWrite | ModeAppend)) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (mode & ModeCreate) flags |= O_CREAT;
    if (mode & ModeTruncate) flags |= O_TRUNC;
    if (mode & ModeAppend) flags |= O_APPEND;
    if (mode & ModeExclusive) flags |= O_CREAT | O_EXCL;
    std::string native = trelFileSystem::ToNative(path);
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == ENOENT && ::access(ParentOf(StripSlash(native)).c_str(), F_OK) != 0)
            return kWinErrorPathNotFound;
        return LastError();
    }
    m_fd = fd;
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
    if (m_fd < 0) return kWinErrorInvalidHandle;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return kWinErrorSuccess;
}

trelWinError trelFile::Read(void* data, size_t size, size_t* got)
{
    *got = 0;
    if (m_fd < 0) return kWinErrorInvalidHandle;
    for (;;) {
        ssize_t n = ::read(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        *got = static_cast<size_t>(n);
        return kWinErrorSuccess;
    }
}

trelWinError trelFile::Seek(int64_t offset, int whence, int64_t* newPos)
{
    if (m_fd < 0) return kWinErrorInvalidHandle;
    off_t r = ::lseek(m_fd, offset, whence);
    if (r < 0) return LastError();
    if (newPos) *newPos = r;
    return kWinErrorSuccess;
}

trelWinError trelFile::GetSize(uint64_t* size) const
{
    if (m_fd < 0) return kWinErrorInvalidHandle;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return kWinErrorSuccess;
}

trelWinError trelFile::SetSize(uint64_t size)
{
    if (m_fd < 0) return kWinErrorInvalidHandle;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return LastError();
    return kWinErrorSuccess;
}

trelWinError trelFile::Sync()
{
    if (m_fd < 0) return kWinErrorInvalidHandle;
    if (::fsync(m_fd) != 0) return LastError();
    return kWinErrorSuccess;
}

// ---- whole files ----------------------------------------------------------

trelWinError trelFileSystem::ReadFile(trelStringView path, std::string& bytes)
{
    bytes.clear();
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeRead)) return e;
    uint64_t size = 0;
    if (trelWinError e = f.GetSize(&size)) return e;
    bytes.resize(size);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t got = 0;
        if (trelWinError e = f.Read(bytes.data() + done, bytes.size() - done, &got)) return e;
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::WriteFile(trelStringView path, std::string_view bytes)
{
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate)) return e;
    return f.Write(bytes);
}

trelWinError trelFileSystem::AppendFile(trelStringView path, std::string_view bytes)
{
    trelFile f;
    if (trelWinError e = f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeAppend)) return e;
    return f.Write(bytes);
}

trelWinError trelFileSystem::ReplaceFileAtomic(trelStringView path, std::string_view bytes)
{
    static std::atomic<unsigned> counter{0};
    std::string target = ToNative(path);
    std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            trelWinError e = LastError();
            ::close(fd);
            ::unlink(temp.c_str());
            return e;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        trelWinError e = LastError();
        ::unlink(temp.c_str());
        return e;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        trelWinError e = LastError();
        ::unlink(temp.c_str());
        return e;
    }
    return kWinErrorSuccess;
}

// ---- status ---------------------------------------------------------------

trelWinError trelFileSystem::GetInfo(trelStringView path, trelFileInfo& info)
{
    std::string native = StripSlash(ToNative(path));
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return LastError();
    FillInfo(st, info);
    size_t slash = native.rfind('/');
    info.name = trel_Utf8ToUtf16(slash == std::string::npos ? native : native.substr(slash + 1));
    return kWinErrorSuccess;
}

bool trelFileSystem::Exists(trelStringView path)
{
    struct stat st;
    return ::lstat(StripSlash(ToNative(path)).c_str(), &st) == 0;
}

bool trelFileSystem::IsDirectory(trelStringView path)
{
    struct stat st;
    return ::lstat(StripSlash(ToNative(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool trelFileSystem::IsFile(trelStringView path)
{
    struct stat st;
    return ::lstat(StripSlash(ToNative(path)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- folders --------------------------------------------------------------

trelWinError trelFileSystem::CreateDirectory(trelStringView path)
{
    std::string native = StripSlash(ToNative(path));
    if (::mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST) return kWinErrorAlreadyExists;
        if (errno == ENOENT) return kWinErrorPathNotFound;
        return LastError();
    }
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::CreateDirectories(trelStringView path)
{
    std::string native = StripSlash(ToNative(path));
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') {
            std::string part = native.substr(0, pos);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return LastError();
        }
    }
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return LastError();
    return S_ISDIR(st.st_mode) ? kWinErrorSuccess : kWinErrorAlreadyExists;
}

trelWinError trelFileSystem::DeleteFile(trelStringView path)
{
    std::string native = StripSlash(ToNative(path));
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kWinErrorAccessDenied;
    if (::unlink(native.c_str()) != 0) return LastError();
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::RemoveDirectory(trelStringView path)
{
    if (::rmdir(StripSlash(ToNative(path)).c_str()) != 0) return LastError();
    return kWinErrorSuccess;
}

namespace {
trelWinError DeleteTreeNative(const std::string& native)
{
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return LastError();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.c_str()) != 0) return LastError();
        return kWinErrorSuccess;
    }
    DIR* dir = ::opendir(native.c_str());
    if (!dir) return LastError();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
    trelWinError first = kWinErrorSuccess;
    for (const auto& n : names) {
        trelWinError e = DeleteTreeNative(native + "/" + n);
        if (e && !first) first = e;
    }
    if (first) return first;
    if (::rmdir(native.c_str()) != 0) return LastError();
    return kWinErrorSuccess;
}
}

trelWinError trelFileSystem::DeleteTree(trelStringView path)
{
    return DeleteTreeNative(StripSlash(ToNative(path)));
}

trelWinError trelFileSystem::Move(trelStringView from, trelStringView to, bool overwrite)
{
    std::string src = StripSlash(ToNative(from));
    std::string dst = StripSlash(ToNative(to));
    unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), flags) != 0) {
        if (errno == EEXIST) {
            struct stat st;
            return (::lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kWinErrorAlreadyExists
                                                                           : kWinErrorFileExists;
        }
        return LastError();
    }
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::CopyFile(trelStringView from, trelStringView to, bool failIfExists)
{
    std::string bytes;
    if (trelWinError e = ReadFile(from, bytes)) return e;
    trelFileInfo info;
    if (trelWinError e = GetInfo(from, info)) return e;
    trelFile f;
    uint32_t mode = trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate;
    if (failIfExists) mode |= trelFile::ModeExclusive;
    if (trelWinError e = f.Open(to, mode)) return e;
    if (trelWinError e = f.Write(bytes)) return e;
    f.Close();
    return SetModifiedTime(to, info.modifiedTime);
}

trelWinError trelFileSystem::ListDirectory(trelStringView folder, std::vector<trelFileInfo>& entries)
{
    entries.clear();
    std::string native = StripSlash(ToNative(folder));
    DIR* dir = ::opendir(native.c_str());
    if (!dir) {
        if (errno == ENOENT) return kWinErrorPathNotFound;
        return LastError();
    }
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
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
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, StripSlash(ToNative(path)).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::SetAttribute(trelStringView path, const std::string& name, std::string_view value)
{
    std::string full = "user." + name;
    if (::lsetxattr(StripSlash(ToNative(path)).c_str(), full.c_str(), value.data(), value.size(), 0) != 0)
        return LastError();
    return kWinErrorSuccess;
}

trelWinError trelFileSystem::GetAttribute(trelStringView path, const std::string& name, std::string& value)
{
    std::string full = "user." + name;
    std::string native = StripSlash(ToNative(path));
    char buf[256];
    ssize_t n = ::lgetxattr(native.c_str(), full.c_str(), buf, sizeof buf);
    if (n < 0) return LastError();
    value.assign(buf, static_cast<size_t>(n));
    return kWinErrorSuccess;
}

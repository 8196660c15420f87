// Open files (trelFile, trelMappedFile) and whole files: read, write,
// append, and the atomic replace through a temporary file beside the target.
#include "platform/trelFileSystem.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystemNative.h"
#include "platform/trelHugePages.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelFsNative {

namespace {

std::atomic<unsigned> g_tempCounter{0};

} // namespace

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

} // namespace trelFsNative

using namespace trelFsNative;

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
    int fd = (flags & O_CREAT) ? OwnCreate(native, flags, 0666) : ::open(native.c_str(), flags, 0666);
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

bool trelFile::OpenPlainFileForRead(trelStringView path, trelFileInfo& info)
{
    Close();
    if (trel_FaultArmed() || path.empty() || path.back() == u'\\' || path.back() == u'/' || HoldsNul(path))
        return false;
    std::string spelled = Spelled(path);
    const int fd = ::open(spelled.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || !S_ISREG(sx.stx_mode)) {
        ::close(fd);
        return false;
    }
    FillInfoX(sx, info);
    info.name = trel_Utf8ToUtf16(LastName(spelled));
    m_fd = fd;
    m_path = trelString(path);
    m_nativePath = std::move(spelled);
    return true;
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

trelWinError trelFileSystem::ReplaceFileAtomicPieces(trelStringView path, const PieceSource& next, bool makePrivate,
                                                     trelFileInfo* written)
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
    int fd = OwnCreate(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, setMode ? 0600 : 0666);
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
        OwnUnlink(temp);
        throw;
    }
    // A file of another account stays that account's (a root process that
    // writes a service account's table or registry file must not take it
    // away); where this process may not give it away, it becomes its own,
    // as it did before.
    if (!e && keepMode && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        e = LastErrorOf(target);
    if (!e && setMode && ::fchmod(fd, finalMode) != 0)
        e = LastErrorOf(target);
    // Inside a journaled change the data may be left to the change's
    // barrier: a crash before it finds the journal pending, which puts the
    // old file back whatever this one holds.
    if (!e && DataSyncDeferred(fd)) {
        e = Fault(trelFsCall::Write, path); // the bytes are written, not yet renamed
    } else if (!e) {
        e = Fault(trelFsCall::Sync, path);
        if (!e && ::fsync(fd) != 0)
            e = LastErrorOf(target);
    }
    struct stat made;
    if (!e && written && ::fstat(fd, &made) != 0)
        e = LastErrorOf(target);
    if (::close(fd) != 0 && !e)
        e = LastErrorOf(target);
    if (!e) {
        // The name is looked up again and taken under the folder's lock.
        std::lock_guard<std::mutex> lock(CreateLockOf(ParentOf(target)));
        std::string now = ResolveEntry(path);
        if (ParentOf(now) == ParentOf(target))
            target = now;
        if (OwnRename(temp, target) != 0)
            e = LastErrorOf(target);
    }
    if (e) {
        OwnUnlink(temp);
        return e;
    }
    if (trelWinError synced = SyncFolder(ParentOf(target)))
        return synced;
    if (written) {
        *written = trelFileInfo();
        written->size = static_cast<uint64_t>(made.st_size);
        written->modifiedTime = made.st_mtim.tv_sec;
        written->modifiedTimeNs = Nanos(made.st_mtim);
        written->changeTime = made.st_ctim.tv_sec;
        written->changeTimeNs = Nanos(made.st_ctim);
        written->fileId = static_cast<uint64_t>(made.st_ino);
    }
    return kWinErrorSuccess;
}

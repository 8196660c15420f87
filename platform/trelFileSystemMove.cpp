// Creating and deleting folders and files, moves, copies and hard links,
// and the tree walks of a delete and of a move across devices.
#include "platform/trelFileSystem.h"

#include "platform/trelFileSystemNative.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace trelFsNative;

namespace {

// ---- native renames, copies, deletes and tree walks -------------------------

// rename with no-replace; falls back to link + unlink (files) or a checked
// rename (folders) where the file system does not know the flag.
int RenameNoReplace(const std::string& src, const std::string& dst)
{
    if (OwnRenameNoReplace(src, dst) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (OwnLink(src, dst) != 0)
            return -1;
        OwnUnlink(src);
        return 0;
    }
    if (::lstat(dst.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return OwnRename(src, dst);
}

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

// Errors of the kernel's copy that mean only "not here": the file system,
// the pair of files or the kernel does not do it.
bool CopyNotOffered(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == EBADF || error == EPERM || error == ETXTBSY || error == EFBIG;
}

// Copies the rest of in to out from both files' positions. A regular file
// is shared with the copy where the file system can (a reflink), else copied
// inside the kernel (copy_file_range, which may also share or copy on the
// server); where neither is offered, or with plain, through a buffer by read
// and write.
[[nodiscard]] trelWinError CopyBytes(int in, int out, const std::string& src, const std::string& dst, bool plain)
{
    if (!plain && ::ioctl(out, FICLONE, in) == 0)
        return kWinErrorSuccess;
    while (!plain) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return kWinErrorSuccess;
        if (errno == EINTR)
            continue;
        if (!CopyNotOffered(errno))
            return LastErrorOf(errno == EIO ? src : dst);
        // What was copied has moved both positions on: the rest follows.
        plain = true;
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrorOf(src);
        }
        if (n == 0)
            return kWinErrorSuccess;
        if (trelWinError e = WriteAll(out, buffer.data(), static_cast<size_t>(n), dst))
            return e;
    }
}

// Copies one file (never a folder) to dst through a temporary file beside
// it, keeping the modification time and permission bits, so that the target
// is either the old file or the whole copy. A link as source is copied as
// the file it names.
// keepAttributes: a move, which takes the file with its attributes along.
// plainCopy: the bytes go through this process's memory (CopyBytes).
[[nodiscard]] trelWinError CopyNative(const std::string& src, const std::string& dst, bool failIfExists,
                                      bool keepAttributes = false, bool plainCopy = false)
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
    int out = OwnCreate(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        trelWinError e = LastErrorOf(dst);
        ::close(in);
        return e;
    }
    trelWinError e = CopyBytes(in, out, src, dst, plainCopy || !S_ISREG(sst.st_mode));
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
        int rc = failIfExists ? RenameNoReplace(temp, dst) : OwnRename(temp, dst);
        if (rc != 0) {
            e = errno == EEXIST ? kWinErrorFileExists : LastErrorOf(dst);
        } else {
            e = SyncFolder(ParentOf(dst));
            // A new file whose name could not be made durable goes again.
            if (e && failIfExists)
                OwnUnlink(dst);
            return e;
        }
    }
    if (e)
        OwnUnlink(temp);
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
        if (OwnUnlink(native) != 0)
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
    if (OwnRmdir(native) != 0)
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
    if (OwnMkdir(dst, st.st_mode & 07777) != 0)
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
            if (OwnSymlink(target, to) != 0)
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
            return OwnSymlink(target, into) == 0 ? kWinErrorSuccess : LastErrorOf(into);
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

} // namespace

// ---- folders --------------------------------------------------------------

trelWinError trelFileSystem::CreateDirectory(trelStringView path)
{
    if (trelWinError f = Fault(trelFsCall::CreateDirectory, path))
        return f;
    std::lock_guard<std::mutex> lock(CreateLockOfParent(path));
    std::string native = ResolveEntry(path);
    if (OwnMkdir(native, 0777) != 0) {
        if (errno == EEXIST)
            return kWinErrorAlreadyExists;
        if (errno == ENOENT)
            return kWinErrorPathNotFound;
        return LastErrorOf(native);
    }
    trelWinError e = SyncFolder(ParentOf(native));
    if (e)
        OwnRmdir(native); // a failed create leaves nothing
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
        if (OwnMkdir(part, 0777) != 0) {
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
    if (OwnUnlink(native) != 0)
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
    if (OwnRmdir(native) != 0) {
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
        if (OwnUnlink(src) != 0)
            return LastErrorOf(src);
        return SyncFolder(ParentOf(src));
    }
    if (fault == kWinErrorNotSameDevice) {
        err = EXDEV;
    } else {
        int rc = overwrite ? OwnRename(src, dst) : RenameNoReplace(src, dst);
        if (rc == 0) {
            trelWinError e = SyncMoved(src, dst);
            // A move that fails changes nothing: without overwrite the entry
            // goes back where it was.
            if (e && !overwrite)
                OwnRename(dst, src);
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
        if (!e && OwnUnlink(src) != 0)
            e = LastErrorOf(src);
        // With overwrite the old target is gone already; the copy stays.
        if (e && !overwrite)
            OwnUnlink(dst);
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
    // A rule's error 17 stands for a file system without the kernel's copy:
    // the copy goes through read and write.
    const trelWinError fault = Fault(trelFsCall::Copy, from, to);
    if (fault && fault != kWinErrorNotSameDevice)
        return fault;
    return CopyNative(ResolveEntry(from), ResolveEntry(to), failIfExists, false, fault == kWinErrorNotSameDevice);
}

trelWinError trelFileSystem::CreateHardLink(trelStringView existing, trelStringView link)
{
    if (trelWinError f = Fault(trelFsCall::Copy, existing, link))
        return f;
    std::string src = ResolveEntry(existing);
    std::string dst = ResolveEntry(link);
    if (OwnLink(src, dst) != 0)
        return LastErrorOf(errno == ENOENT ? src : dst);
    // A link the folder may not keep after a crash is taken back.
    if (trelWinError e = SyncFolder(ParentOf(dst))) {
        OwnUnlink(dst);
        return e;
    }
    return kWinErrorSuccess;
}

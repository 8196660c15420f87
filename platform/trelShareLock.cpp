/*
 * Takes a whole-file, never-waiting lock on a named file and keeps the locked descriptor in m_fd
 * until Unlock or destruction. Lock opens, locks, then checks that the path still names the locked
 * file by device and inode. It retries up to eight times while a new file keeps taking the path.
 */
#include "platform/trelShareLock.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

trelWinError trelShareLock::Lock(trelStringView path, bool exclusive)
{
    // Drops any earlier hold first, so relocking never leaves a second descriptor open.
    Unlock();
    if (trelWinError f = trel_FaultCheck(trelFsCall::Open, path))
        return f;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string native = trelFileSystem::ToNative(path);
        int fd = ::open(native.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return trel_WinErrorFromErrno(errno);
        struct flock fl {};
        fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            int err = errno;
            ::close(fd);
            // EAGAIN and EACCES both report a conflicting lock held elsewhere.
            return err == EAGAIN || err == EACCES ? kWinErrorSharingViolation : trel_WinErrorFromErrno(err);
        }
        struct stat locked {
        }, named{};
        if (::fstat(fd, &locked) == 0 && ::stat(native.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            m_fd = fd;
            return kWinErrorSuccess;
        }
        ::close(fd); // replaced meanwhile: lock the file that is there now
    }
    return kWinErrorSharingViolation;
}

void trelShareLock::Unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

#include "platform/trelFileLock.h"

#include "platform/trelFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

trelWinError trelFileLock::Lock(trelStringView path, bool wait)
{
    Unlock();
    std::string native = trelFileSystem::ToNative(path);
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file that this user may read but not write (another account
    // made it) locks as well: the lock is on the open file, never on its
    // bytes.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int refused = errno;
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            errno = refused; // it could not be made: why is the first answer
    }
    if (fd < 0)
        return trel_WinErrorFromErrno(errno);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kWinErrorLockViolation : trel_WinErrorFromErrno(err);
    }
    m_fd = fd;
    return kWinErrorSuccess;
}

void trelFileLock::Unlock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

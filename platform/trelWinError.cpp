/*
 * Translates an errno value into the Windows error number for the same failure, so that callers
 * can report errors in Windows terms.
 */
#include "platform/trelWinError.h"

#include <cerrno>

[[nodiscard]] trelWinError trel_WinErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return kWinErrorSuccess;
    case ENOENT:
        return kWinErrorFileNotFound;
    case ENOTDIR:
        return kWinErrorPathNotFound;
    // Several errno values share one Windows code; for example, a read-only file system (EROFS)
    // and "is a directory" (EISDIR) both report access denied (5).
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return kWinErrorAccessDenied;
    case EMFILE:
    case ENFILE:
        return kWinErrorTooManyOpenFiles;
    case EBADF:
        return kWinErrorInvalidHandle;
    case ENOMEM:
        return kWinErrorNotEnoughMemory;
    case EXDEV:
        return kWinErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY:
        return kWinErrorSharingViolation;
    case EEXIST:
        return kWinErrorFileExists;
    case EINVAL:
        return kWinErrorInvalidParameter;
    case EPIPE:
        return kWinErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT:
        return kWinErrorDiskFull;
    case ENAMETOOLONG:
        return kWinErrorFilenameExcedRange;
    case ENOTEMPTY:
        return kWinErrorDirNotEmpty;
    case ELOOP:
        return kWinErrorCantResolveFilename;
    case ENOTSUP:
        return kWinErrorNotSupported;
    case EIO:
        return kWinErrorIoDevice;
    // Any errno value not listed above becomes general failure (31).
    default:
        return kWinErrorGenFailure;
    }
}

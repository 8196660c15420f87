#pragma once
// Windows error numbers, as the stored formats, logs and clients know them,
// and their mapping from errno.
#include <cstdint>

#include "platform/trelString.h"

using trelWinError = uint32_t;

inline constexpr trelWinError kWinErrorSuccess = 0;
inline constexpr trelWinError kWinErrorInvalidFunction = 1;
inline constexpr trelWinError kWinErrorFileNotFound = 2;
inline constexpr trelWinError kWinErrorPathNotFound = 3;
inline constexpr trelWinError kWinErrorTooManyOpenFiles = 4;
inline constexpr trelWinError kWinErrorAccessDenied = 5;
inline constexpr trelWinError kWinErrorInvalidHandle = 6;
inline constexpr trelWinError kWinErrorNotEnoughMemory = 8;
inline constexpr trelWinError kWinErrorInvalidData = 13;
inline constexpr trelWinError kWinErrorNotSameDevice = 17;
inline constexpr trelWinError kWinErrorNoMoreFiles = 18;
inline constexpr trelWinError kWinErrorWriteFault = 29;
inline constexpr trelWinError kWinErrorReadFault = 30;
inline constexpr trelWinError kWinErrorGenFailure = 31;
inline constexpr trelWinError kWinErrorSharingViolation = 32;
inline constexpr trelWinError kWinErrorLockViolation = 33;
inline constexpr trelWinError kWinErrorHandleEof = 38;
inline constexpr trelWinError kWinErrorNotSupported = 50;
inline constexpr trelWinError kWinErrorFileExists = 80;
inline constexpr trelWinError kWinErrorInvalidParameter = 87;
inline constexpr trelWinError kWinErrorBrokenPipe = 109;
inline constexpr trelWinError kWinErrorOpenFailed = 110;
inline constexpr trelWinError kWinErrorDiskFull = 112;
inline constexpr trelWinError kWinErrorInvalidName = 123;
inline constexpr trelWinError kWinErrorDirNotEmpty = 145;
inline constexpr trelWinError kWinErrorBusy = 170;
inline constexpr trelWinError kWinErrorAlreadyExists = 183;
inline constexpr trelWinError kWinErrorFilenameExcedRange = 206;
inline constexpr trelWinError kWinErrorDirectory = 267;
inline constexpr trelWinError kWinErrorIoDevice = 1117;
inline constexpr trelWinError kWinErrorCantResolveFilename = 1921;

// Whether the error says that the entry, or a folder of its path, is not
// there (2 or 3).
inline constexpr bool trel_IsNotFound(trelWinError e)
{
    return e == kWinErrorFileNotFound || e == kWinErrorPathNotFound;
}

// Maps an errno value to the Windows error number of the same failure.
[[nodiscard]] trelWinError trel_WinErrorFromErrno(int err);

#pragma once
// The version of a file as its status tells it: the device and inode that
// hold it, its size, and its modification and change times to the
// nanosecond. Two reads of a file with equal versions read the same bytes,
// except for changes made within one step of the file system's clock (see
// the times themselves for how coarse that step is).
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstdint>

struct trelFileVersion {
    uint64_t deviceId = 0;
    uint64_t fileId = 0;
    uint64_t size = 0;
    int64_t modifiedTimeNs = 0;
    int64_t changeTimeNs = 0;
    bool operator==(const trelFileVersion&) const = default;
};

// The version of the file at path (through the file-system module: the
// case-insensitive lookup and the fault hook's Stat calls). A link is
// followed.
[[nodiscard]] trelWinError trel_GetFileVersion(trelStringView path, trelFileVersion& version);

#pragma once
// Free space of the volume that holds a path, as offered to this process
// (statvfs: blocks available to unprivileged users times the fragment size).
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstdint>
#include <functional>

// 0 and the bytes, or the error (the bytes left 0).
[[nodiscard]] trelWinError trel_GetFreeDiskSpace(trelStringView path, uint64_t& bytes);

// Tests: a hook that answers in place of the volume (nullptr: the volume).
using trelFreeDiskSpaceHook = std::function<uint64_t(trelStringView path)>;
void trel_SetFreeDiskSpaceHookForTest(trelFreeDiskSpaceHook hook);

/*
 * Reports the free bytes of a path's volume, from a test hook when one is set and otherwise from
 * statvfs.
 */
#include "platform/trelDiskSpace.h"

#include "platform/trelFileSystem.h"
#include "platform/trelPlainMutex.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace {

trelPlainMutex g_hookLock;
trelFreeDiskSpaceHook g_hook TREL_GUARDED_BY(g_hookLock);

} // namespace

void trel_SetFreeDiskSpaceHookForTest(trelFreeDiskSpaceHook hook)
{
    trelPlainLock guard(g_hookLock);
    g_hook = std::move(hook);
}

[[nodiscard]] trelWinError trel_GetFreeDiskSpace(trelStringView path, uint64_t& bytes)
{
    bytes = 0;
    trelFreeDiskSpaceHook hook;
    {
        trelPlainLock guard(g_hookLock);
        // The hook is copied under the lock and called after it is released, so the lock is not
        // held while the hook runs.
        hook = g_hook;
    }
    if (hook) {
        bytes = hook(path);
        return kWinErrorSuccess;
    }
    struct statvfs info {};
    if (::statvfs(trelFileSystem::ToNative(path).c_str(), &info) != 0)
        return trel_WinErrorFromErrno(errno);
    // Both factors are widened before multiplying: 1,000,000 blocks of 4096 bytes give
    // 4,096,000,000.
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return kWinErrorSuccess;
}

#include "platform/trelDiskSpace.h"

#include "platform/trelFileSystem.h"

#include <cerrno>
#include <mutex>
#include <sys/statvfs.h>

namespace {

std::mutex g_hookLock;
trelFreeDiskSpaceHook g_hook; // guarded by g_hookLock

} // namespace

void trel_SetFreeDiskSpaceHookForTest(trelFreeDiskSpaceHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook = std::move(hook);
}

[[nodiscard]] trelWinError trel_GetFreeDiskSpace(trelStringView path, uint64_t& bytes)
{
    bytes = 0;
    trelFreeDiskSpaceHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook;
    }
    if (hook) {
        bytes = hook(path);
        return kWinErrorSuccess;
    }
    struct statvfs info {};
    if (::statvfs(trelFileSystem::ToNative(path).c_str(), &info) != 0)
        return trel_WinErrorFromErrno(errno);
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return kWinErrorSuccess;
}

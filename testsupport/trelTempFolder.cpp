#include "testsupport/trelTempFolder.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

trelTempFolder::trelTempFolder()
{
    static std::atomic<unsigned> counter{0};
    m_native = trel_TestRoot() + "/tmp" + std::to_string(counter++);
    m_path = trelFileSystem::FromNative(m_native) + u"\\";
    // A folder left by an earlier run goes (usually there is none: 2).
    const trelWinError stale = trelFileSystem::DeleteTree(m_path);
    EXPECT_TRUE(stale == kWinErrorSuccess || stale == kWinErrorFileNotFound) << stale;
    EXPECT_EQ(0u, trelFileSystem::CreateDirectories(m_path));
}

trelTempFolder::~trelTempFolder()
{
    // A test may have removed or faulted it; the test root goes at the end.
    (void)trelFileSystem::DeleteTree(m_path);
}

std::string trelTempFolder::OtherFileSystem() const
{
    struct stat here;
    if (::stat(m_native.c_str(), &here) != 0)
        return {};
    char cwd[4096];
    const std::string working = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    for (const std::string& candidate : {std::string("/dev/shm"), std::string("/tmp"), working}) {
        struct stat there;
        if (!candidate.empty() && ::stat(candidate.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
            there.st_dev != here.st_dev)
            return candidate;
    }
    return {};
}

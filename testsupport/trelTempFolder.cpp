#include "testsupport/trelTempFolder.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"

#include <atomic>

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

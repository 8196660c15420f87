#include "testsupport/trelTempFolder.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"

#include <atomic>

trelTempFolder::trelTempFolder()
{
    static std::atomic<unsigned> counter{0};
    m_native = trel_TestRoot() + "/tmp" + std::to_string(counter++);
    m_path = trelFileSystem::FromNative(m_native) + u"\\";
    trelFileSystem::DeleteTree(m_path);
    trelFileSystem::CreateDirectories(m_path);
}

trelTempFolder::~trelTempFolder()
{
    trelFileSystem::DeleteTree(m_path);
}

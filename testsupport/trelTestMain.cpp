// The main of every test program.
#include "ifilter/trelIndexService.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

struct Snapshot {
    bool exists = false;
    struct timespec mtime {};
};

Snapshot Take(const std::string& path)
{
    Snapshot s;
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.mtime = st.st_mtim;
    }
    return s;
}

bool Same(const Snapshot& a, const Snapshot& b)
{
    return a.exists == b.exists && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Fails the run when a test wrote to /etc, /etc/trelwise or the home folder
// the tests run with. That home is a private folder of the run, so only the
// tests can have written there: the user's own home is left out, since a
// shell, an editor or another build writes there at any time.
class GuardEnvironment : public ::testing::Environment {
public:
    explicit GuardEnvironment(std::string home) : m_home(std::move(home)) {}
    void SetUp() override
    {
        m_etc = Take("/etc");
        m_etcTrel = Take("/etc/trelwise");
        m_homeSnap = Take(m_home);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Same(m_etc, Take("/etc"))) << "a test changed /etc";
        EXPECT_TRUE(Same(m_etcTrel, Take("/etc/trelwise"))) << "a test touched /etc/trelwise";
        EXPECT_TRUE(Same(m_homeSnap, Take(m_home))) << "a test changed the home folder " << m_home;
    }

private:
    std::string m_home;
    Snapshot m_etc, m_etcTrel, m_homeSnap;
};

} // namespace

const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    // A program started by a test (a death test's child runs this main again)
    // makes its root inside its parent's, which the parent deletes at its end:
    // a child that dies leaves nothing behind in /tmp.
    const char* parent = std::getenv("TREL_TEST_PARENT_ROOT");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = parent && *parent ? std::string(parent) + "/child_XXXXXX"
                                            : std::string(tmp && *tmp ? tmp : "/tmp") + "/trel_test_XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    g_root = pattern;
    ::setenv("TREL_TEST_PARENT_ROOT", g_root.c_str(), 1);
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    ::setenv("HOME", (g_root + "/home").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    for (const char* folder : {"/run", "/home"})
        if (trelFileSystem::CreateDirectories(trelFileSystem::FromNative(g_root + folder)) != 0) {
            std::fprintf(stderr, "cannot make %s%s\n", g_root.c_str(), folder);
            return 1;
        }

    // The indexing service's background worker runs only in tests that ask.
    trelIndexService::SetWorkerEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GuardEnvironment(g_root + "/home"));
    int rc = RUN_ALL_TESTS();
    if (trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)) != 0)
        std::fprintf(stderr, "cannot delete the test root %s\n", g_root.c_str());
    return rc;
}

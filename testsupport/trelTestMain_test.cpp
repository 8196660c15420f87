// The test main's guard judges what the tests of its program did: another
// program that writes to the home folder of the user who runs the tests
// does not fail them; a test that writes to the home folder the program
// runs with does.
#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kWriteInto[] = "TREL_TEST_MAIN_WRITE_INTO";

// The exit status of this program run with the one test below, with the
// home folder given and the folder that test writes into ("home": the
// home folder the program gives its tests).
int RunWriter(const std::string& home, const std::string& into)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv(kWriteInto, into.c_str(), 1);
        ::execl("/proc/self/exe", "writer", "--gtest_filter=trelTestMainWriter.DISABLED_WritesAFile",
                "--gtest_also_run_disabled_tests", "--gtest_brief=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Run only by RunWriter, in a program of its own.
TEST(trelTestMainWriter, DISABLED_WritesAFile)
{
    const char* into = std::getenv(kWriteInto);
    ASSERT_NE(into, nullptr);
    std::string folder = into;
    if (folder == "home")
        folder = std::getenv("HOME");
    EXPECT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(folder + "/written"), "x"), 0u);
}

TEST(trelTestMain, TheGuardWatchesTheHomeFolderOfTheRunNotTheUsersOwn)
{
    const std::string userHome = trel_TestRoot() + "/user_home";
    ASSERT_EQ(trelFileSystem::CreateDirectories(trelFileSystem::FromNative(userHome)), 0u);
    // Another program writes to the user's home while the tests run.
    EXPECT_EQ(RunWriter(userHome, userHome), 0);
    // A test writes to the home folder it was given.
    EXPECT_EQ(RunWriter(userHome, "home"), 1);
}

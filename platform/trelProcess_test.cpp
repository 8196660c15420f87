#include "platform/trelProcess.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The hexadecimal mask of a "SigXxx:" line of /proc/<pid>/status as the
// child wrote it.
uint64_t MaskOf(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":");
    if (at == std::string::npos)
        return ~0ull;
    return std::strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

TEST(trelStartProcess, TheChildGetsOnlyItsStandardDescriptorsAndNoBlockedOrIgnoredSignal)
{
    trelTempFolder folder;
    const std::string out = folder.NativePath() + "/child.txt";
    // What the server holds when it starts a program: an inheritable
    // descriptor, a blocked signal and an ignored one.
    const int inherited = ::dup(STDERR_FILENO);
    ASSERT_GE(inherited, 3);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    const auto ignoredBefore = ::signal(SIGUSR2, SIG_IGN);

    // The shell reads its own signal lines with builtins, before it starts
    // any program: while it waits for one, it blocks every signal itself.
    const long pid = trel_StartProcess(
        {"/bin/sh", "-c",
         "exec > '" + out +
             "'; sig=; while IFS= read -r l; do case \"$l\" in Sig*) sig=\"$sig$l\n\";; esac; done < /proc/$$/status; "
             "ls /proc/$$/fd; printf \"$sig\""});
    ::close(inherited);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::signal(SIGUSR2, ignoredBefore);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(trel_WaitProcess(pid), 0);

    std::string text;
    ASSERT_EQ(trelFileSystem::ReadFile(trelFileSystem::FromNative(out), text), 0u);
    EXPECT_EQ(text.rfind("0\n1\n2\nSig", 0), 0u) << text;
    EXPECT_EQ(MaskOf(text, "SigBlk"), 0u) << text;
    EXPECT_EQ(MaskOf(text, "SigIgn") & (1ull << (SIGUSR2 - 1)), 0u) << text;
}

TEST(trelStartProcess, AProgramThatIsMissingOrNotExecutableIsNotStarted)
{
    trelTempFolder folder;
    const std::string plain = folder.NativePath() + "/plain.exe";
    ASSERT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(plain), "#!/bin/sh\nexit 0\n"), 0u);
    for (const std::string& path : {folder.NativePath() + "/missing.exe", plain}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(trel_StartProcess({path}), -1);
    }
}

} // namespace

/*
 * Checks absolute and relative inputs against expected results. Relative cases are built from the
 * real working folder, and a working folder of "/" adds nothing in front of the slash, so the
 * expectation does not start with "//".
 */
#include "platform/trelAbsolutePath.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(AbsolutePath, RelativePathsAreTakenFromTheWorkingFolderAndTidiedByTheirText)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    struct Case {
        const char* given;
        std::string absolute;
    } cases[] = {
        {"/etc/trelwise/registry.reg", "/etc/trelwise/registry.reg"},
        {"/srv//vault/./x/../registry.reg", "/srv/vault/registry.reg"},
        {"/srv/vault/", "/srv/vault"},
        {"/..", "/"},
        {"/", "/"},
        {"vault.registry.reg", (here == "/" ? "" : here) + "/vault.registry.reg"},
        {"./a/../b", (here == "/" ? "" : here) + "/b"},
    };
    // The given text goes to the failure message to name the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(trel_AbsoluteNativePath(c.given), c.absolute) << c.given;
}

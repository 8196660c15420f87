// What the owner, group and mode bits let an account do, over real files
// that this process (root) gives to made-up ids.
#include "platform/trelAccount.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelOtherAccount.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kUser = 4101, kGroup = 4102, kOtherGroup = 4103, kStranger = 4199;

class AccountTest : public ::testing::Test {
protected:
    // A file or folder below the temporary folder with that owner and mode.
    std::string Make(const std::string& name, uint32_t uid, uint32_t gid, mode_t mode, bool folder = false)
    {
        const std::string path = m_tmp.NativePath() + "/" + name;
        if (folder)
            EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        else
            EXPECT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(path), "x"), 0u) << path;
        EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    trelTempFolder m_tmp;
    trelAccount m_user{kUser, kGroup, {kGroup, kOtherGroup}};
};

TEST_F(AccountTest, OwnerGroupAndOthersAreJudgedByTheirOwnBitsAlone)
{
    const int rw = trelAccount::kRead | trelAccount::kWrite;
    struct Case {
        const char* name;
        uint32_t uid, gid;
        mode_t mode;
        bool may;
    } cases[] = {
        {"own rw", kUser, kStranger, 0600, true},
        {"own read only", kUser, kStranger, 0400, false},
        // The owner bits decide for the owner, whatever the others allow.
        {"own, owner bits closed", kUser, kGroup, 0066, false},
        {"primary group", kStranger, kGroup, 0060, true},
        {"further group", kStranger, kOtherGroup, 0060, true},
        {"group bits read only", kStranger, kGroup, 0646, false},
        {"others", kStranger, kStranger, 0606, true},
        {"another's private file", kStranger, kStranger, 0660, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(std::string("f-") + std::to_string(&c - cases), c.uid, c.gid, c.mode);
        EXPECT_EQ(m_user.May(path, rw), c.may);
        EXPECT_EQ(m_user.Owns(path), c.uid == kUser);
    }
    // Root may read and write anything; a missing entry nobody may use.
    const std::string closed = Make("closed", kStranger, kStranger, 0000);
    EXPECT_TRUE(trelAccount(0, 0).May(closed, rw));
    EXPECT_FALSE(trelAccount(0, 0).May(closed + "-missing", trelAccount::kRead));
}

TEST_F(AccountTest, TheWalkFindsTheFirstEntryTheAccountCannotUseAndTheFolderItCannotPass)
{
    const std::string vault = Make("vault", kUser, kGroup, 0700, true);
    Make("vault/a", kUser, kGroup, 0700, true);
    Make("vault/a/ok.trel", kUser, kGroup, 0600);
    Make("vault/b", kUser, kGroup, 0700, true);
    Make("vault/b/users.trel", 0, 0, 0600);
    Make("vault/c.trel", 0, 0, 0600);
    // A link is neither followed nor judged.
    ASSERT_EQ(::symlink("/root", (vault + "/0link").c_str()), 0);
    EXPECT_EQ(m_user.FirstDeniedBelow(vault), vault + "/b/users.trel") << "depth first, in name order";
    ASSERT_EQ(::chown((vault + "/b/users.trel").c_str(), kUser, kGroup), 0);
    EXPECT_EQ(m_user.FirstDeniedBelow(vault), vault + "/c.trel");
    ASSERT_EQ(::chown((vault + "/c.trel").c_str(), kUser, kGroup), 0);
    EXPECT_EQ(m_user.FirstDeniedBelow(vault), "");
    // A folder it cannot enter is denied itself.
    ASSERT_EQ(::chmod((vault + "/a").c_str(), 0600), 0);
    EXPECT_EQ(m_user.FirstDeniedBelow(vault), vault + "/a");

    // The way to a path: the first folder it may not pass.
    trel_OpenTestRootToAll();
    ASSERT_EQ(::chmod(m_tmp.NativePath().c_str(), 0711), 0);
    Make("way", kStranger, kStranger, 0700, true);
    Make("way/in", kUser, kGroup, 0700, true);
    EXPECT_EQ(m_user.FirstClosedFolder(m_tmp.NativePath() + "/way/in/file"), m_tmp.NativePath() + "/way");
    ASSERT_EQ(::chmod((m_tmp.NativePath() + "/way").c_str(), 0711), 0);
    EXPECT_EQ(m_user.FirstClosedFolder(m_tmp.NativePath() + "/way/in/file"), "");
    EXPECT_EQ(m_user.FirstClosedFolder(m_tmp.NativePath() + "/way/missing/deeper/file"), "");
    EXPECT_EQ(trelAccount::NearestExistingFolder(m_tmp.NativePath() + "/way/missing/deeper"),
              m_tmp.NativePath() + "/way");
    EXPECT_EQ(trelAccount::NearestExistingFolder(m_tmp.NativePath()), m_tmp.NativePath());
}

TEST(Account, FoundByNameWithItsIdsOrNotAtAll)
{
    trelAccount root;
    ASSERT_TRUE(root.Find("root"));
    EXPECT_EQ(root.Uid(), 0u);
    EXPECT_EQ(root.Name(), "root");
    trelAccount none;
    EXPECT_FALSE(none.Find("no-such-account-4711"));
    EXPECT_FALSE(none.Find(""));
    EXPECT_EQ(trelAccount::Current().Uid(), ::geteuid());
}

} // namespace

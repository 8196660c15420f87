#include "platform/trelFolderWatches.h"

#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Change = trelFolderWatches::Change;

void Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// The changes as "+name", "-name", "gone" and "lost", with the watch they
// came for checked.
std::vector<std::string> Told(trelFolderWatches& watches, int watch)
{
    std::vector<Change> changes;
    watches.Drain(changes);
    std::vector<std::string> told;
    for (const Change& c : changes) {
        if (c.kind == Change::kAllLost) {
            told.push_back("lost");
            continue;
        }
        EXPECT_EQ(c.id, watch);
        told.push_back(c.kind == Change::kAdded ? "+" + c.name : c.kind == Change::kRemoved ? "-" + c.name : "gone");
    }
    return told;
}

} // namespace

// Every change of a watched folder's names, by whatever call, is told once
// in the order made; names of folders below it too, but not changes inside
// them; the folder moved away ends its watch.
TEST(trelFolderWatches, TellsEachChangeOfAFoldersNamesInOrder)
{
    trelTempFolder tmp;
    const std::string box = tmp.NativePath() + "/Box";
    ASSERT_EQ(::mkdir(box.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp.NativePath() + "/Out").c_str(), 0755), 0);
    trelFolderWatches watches;
    const int watch = watches.Watch(box);
    ASSERT_GE(watch, 0);
    EXPECT_EQ(watches.Watch(box + "/"), watch) << "one folder, one watch";
    EXPECT_TRUE(Told(watches, watch).empty());

    Touch(box + "/A.txt");
    ASSERT_EQ(::rename((box + "/A.txt").c_str(), (box + "/b.TXT").c_str()), 0);
    ASSERT_EQ(::link((box + "/b.TXT").c_str(), (box + "/Link").c_str()), 0);
    ASSERT_EQ(::mkdir((box + "/Sub").c_str(), 0755), 0);
    Touch(box + "/Sub/inside");
    ASSERT_EQ(::rename((box + "/Link").c_str(), (tmp.NativePath() + "/Out/Link").c_str()), 0);
    Touch(tmp.NativePath() + "/Out/In");
    ASSERT_EQ(::rename((tmp.NativePath() + "/Out/In").c_str(), (box + "/In").c_str()), 0);
    ASSERT_EQ(::unlink((box + "/b.TXT").c_str()), 0);
    EXPECT_EQ(Told(watches, watch),
              (std::vector<std::string>{"+A.txt", "-A.txt", "+b.TXT", "+Link", "+Sub", "-Link", "+In", "-b.TXT"}));
    EXPECT_TRUE(Told(watches, watch).empty()) << "told once";

    ASSERT_EQ(::rename(box.c_str(), (tmp.NativePath() + "/Moved").c_str()), 0);
    const std::vector<std::string> moved = Told(watches, watch);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), "gone");
    watches.Unwatch(watch);
    watches.Unwatch(watch); // twice: no fault
}

// A child process after fork shares the parent's kernel queue: it never
// reads it (which would take the parent's changes away), and is told that
// every watch it had is lost; the parent is told of the change the child
// made, and the child can watch folders of its own.
TEST(trelFolderWatches, AChildAfterForkLosesItsWatchesAndLeavesTheParentsQueue)
{
    trelTempFolder tmp;
    const std::string box = tmp.NativePath() + "/Box";
    ASSERT_EQ(::mkdir(box.c_str(), 0755), 0);
    trelFolderWatches watches;
    const int watch = watches.Watch(box);
    ASSERT_GE(watch, 0);
    Touch(box + "/before");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each check its own exit status.
        std::vector<Change> changes;
        watches.Drain(changes);
        if (changes.size() != 1 || changes[0].kind != Change::kAllLost)
            ::_exit(10);
        Touch(box + "/by child");
        changes.clear();
        watches.Drain(changes);
        if (!changes.empty())
            ::_exit(11);
        const int own = watches.Watch(box);
        if (own < 0)
            ::_exit(12);
        Touch(box + "/after");
        watches.Drain(changes);
        if (changes.size() != 1 || changes[0].kind != Change::kAdded || changes[0].name != "after")
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Told(watches, watch), (std::vector<std::string>{"+before", "+by child", "+after"}));
}

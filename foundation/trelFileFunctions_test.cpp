/*
 * Tests the file helpers against real temporary folders: existence checks, listing, temporary
 * names, deleting, copying, moving, searching and file times. Errors are forced where needed by a
 * scope object whose registered rules make chosen file-system calls on matching paths return a
 * given code, and trel_FaultClearAll drops those rules partway through a test. The expected
 * results also rely on name lookups ignoring case and on listings coming back sorted. Symbolic
 * links are made with the POSIX call, to show that the walks leave a link's target alone.
 */
#include "foundation/trelFileFunctions.h"

#include "foundation/trelFileStatus.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
using FS = trelFileSystem;
// Converts to UTF-8 so that paths can appear in failure messages.
std::string U8(trelStringView s)
{
    return trel_Utf16ToUtf8(s);
}

// Any value whose low 32 bits are all ones would give the same stem.
int64_t FixedCounter()
{
    return 0x1FFFFFFFFLL;
} // low 32 bits: -1

// ASSERT_EQ inside a void helper ends only this helper, not the calling test.
void Touch(const trelString& path, std::string_view bytes = "")
{
    ASSERT_EQ(FS::WriteFile(path, bytes), kWinErrorSuccess) << U8(path);
}

// The count is ignored; a folder that cannot be listed gives an empty array.
trelStringArray List(trelStringView folder)
{
    trelStringArray names;
    trel_ListFolder(folder, names);
    return names;
}
} // namespace

TEST(trelFileFunctions, ExistenceTests)
{
    trelTempFolder tmp;
    Touch(tmp.Sub(u"f.txt"));
    // Created as "Dir" but looked up as "dir" below, so these rows also need lookups that ignore
    // case.
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"Dir")), kWinErrorSuccess);
    struct Case {
        trelString path;
        bool fileExists, isDirectory, directoryExists, pathExists;
    } cases[] = {
        {tmp.Sub(u"f.txt"), true, false, false, true},
        {tmp.Sub(u"dir"), true, true, true, true},
        {tmp.Sub(u"dir\\"), true, true, true, true},
        {tmp.Sub(u"missing"), false, false, false, false},
        // Not on the disk at all:
        {u"C:", false, false, true, false},
        {u"c:\\", false, false, true, false},
        {u"HTTP://server/x", false, false, true, true},
        {u"", false, false, false, false},
    };
    // Every row runs all four functions, so each one's answer can be compared on the same path.
    for (const auto& c : cases) {
        EXPECT_EQ(trel_FileExists(c.path), c.fileExists) << U8(c.path);
        EXPECT_EQ(trel_IsDirectory(c.path), c.isDirectory) << U8(c.path);
        EXPECT_EQ(trel_DirectoryExists(c.path), c.directoryExists) << U8(c.path);
        EXPECT_EQ(trel_PathExists(c.path), c.pathExists) << U8(c.path);
    }

    struct SlashCase {
        const char16_t* in;
        const char16_t* out;
    } slashes[] = {{u"a\\", u"a"}, {u"a/", u"a"}, {u"a\\\\", u"a\\"}, {u"\\", u"\\"}, {u"", u""}, {u"a", u"a"}};
    for (const auto& c : slashes)
        EXPECT_EQ(trel_RemoveTrailingSlash(c.in), c.out) << U8(c.in);

    // The stale entry shows that a failed listing leaves the array untouched.
    trelStringArray names{u"stale"};
    EXPECT_EQ(trel_ListFolder(tmp.Sub(u"missing"), names), 0);
    EXPECT_EQ(names, trelStringArray{u"stale"});
    EXPECT_EQ(trel_ListFolder(tmp.Path(), names), 2);
    // The sort puts "Dir" before "f.txt" regardless of case.
    EXPECT_EQ(names, (trelStringArray{u"Dir", u"f.txt"}));
}

TEST(trelFileFunctions, TempPathTakesTheFirstFreeNumber)
{
    trelTempFolder tmp;
    // A fixed counter makes the stem predictable: 0x1FFFFFFFF gives "_-1_".
    trel_SetTempPathCounter(&FixedCounter);
    trelString folder = trel_RemoveTrailingSlash(tmp.Path());
    EXPECT_EQ(trel_GetTempPath(folder, u"trelTransact", 6), folder + u"\\trelTransact_-1_000000");
    Touch(folder + u"\\trelTransact_-1_000000");
    // An upper-case folder still occupies number 1, so the check ignores case and counts folders
    // too.
    ASSERT_EQ(FS::CreateDirectory(folder + u"\\TRELTRANSACT_-1_000001"), kWinErrorSuccess);
    EXPECT_EQ(trel_GetTempPath(folder, u"trelTransact", 6), folder + u"\\trelTransact_-1_000002");
    // All of 10 names taken: none left.
    for (int i = 0; i < 10; ++i)
        Touch(folder + u"\\t_-1_" + trel_FromAscii(std::to_string(i)));
    // With one digit there are only 10 candidates, t_-1_0 to t_-1_9, and all of them exist.
    EXPECT_EQ(trel_GetTempPath(folder, u"t", 1), u"");
    trel_SetTempPathCounter(nullptr);
    // With the clock the number is unknown, so only the stem's start is checked.
    EXPECT_EQ(trel_GetTempPath(folder, u"t", 2).substr(0, folder.size() + 3), folder + u"\\t_");
}

TEST(trelFileFunctions, DeleteDirectoryGoesOnPastALockedFile)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"t\\a\\deep")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"t\\b")), kWinErrorSuccess);
    Touch(tmp.Sub(u"t\\top.txt"));
    Touch(tmp.Sub(u"t\\a\\locked.txt"));
    Touch(tmp.Sub(u"t\\a\\deep\\x.txt"));
    Touch(tmp.Sub(u"t\\b\\y.txt"));
    // Every delete of a path ending in locked.txt now returns a sharing violation.
    faults.FailAlways(trelFsCall::DeleteFile, kWinErrorSharingViolation, u"*\\locked.txt");

    uint32_t error = 0;
    EXPECT_FALSE(trel_DeleteDirectory(tmp.Sub(u"t"), error));
    // The later failures to remove a and t do not replace the violation's code.
    EXPECT_EQ(error, kWinErrorSharingViolation);
    // Everything but the locked file's chain is gone: b, deep and top.txt were removed despite the
    // failure.
    EXPECT_EQ(List(tmp.Sub(u"t")), trelStringArray{u"a"});
    EXPECT_EQ(List(tmp.Sub(u"t\\a")), trelStringArray{u"locked.txt"});

    trel_FaultClearAll();
    // Upper case and a trailing backslash still reach the same folder.
    EXPECT_TRUE(trel_DeleteDirectory(tmp.Sub(u"T\\"), error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"t")));

    // A file is deleted as a file; nothing there is its error.
    Touch(tmp.Sub(u"single.txt"));
    EXPECT_TRUE(trel_DeleteDirectory(tmp.Sub(u"single.txt"), error));
    EXPECT_FALSE(trel_DeleteDirectory(tmp.Sub(u"single.txt"), error));
    // The second call fails at the info lookup, which supplies the code.
    EXPECT_EQ(error, kWinErrorFileNotFound);
    EXPECT_FALSE(trel_DeleteDirectory(u"", error));
}

TEST(trelFileFunctions, DeleteDirectoryNeverFollowsALink)
{
    trelTempFolder vault, outside;
    Touch(outside.Sub(u"keep.txt"), "k");
    ASSERT_EQ(FS::CreateDirectories(vault.Sub(u"proj\\doc")), kWinErrorSuccess);
    // The link sits two levels down, so the walk meets it only while iterating.
    ASSERT_EQ(::symlink(outside.NativePath().c_str(), (vault.NativePath() + "/proj/doc/link").c_str()), 0);
    uint32_t error = 0;
    EXPECT_TRUE(trel_DeleteDirectory(vault.Sub(u"proj"), error));
    EXPECT_FALSE(FS::Exists(vault.Sub(u"proj")));
    EXPECT_TRUE(FS::IsFile(outside.Sub(u"keep.txt")));
}

TEST(trelFileFunctions, CopyDirectoryReportsAnIncompleteCopy)
{
    trelTempFolder tmp, outside;
    trelFaultScope faults;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"src\\a")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"src\\b")), kWinErrorSuccess);
    Touch(tmp.Sub(u"src\\top.txt"), "t");
    Touch(tmp.Sub(u"src\\a\\bad.txt"));
    Touch(tmp.Sub(u"src\\b\\good.txt"), "g");
    // An unusual time shows whether the copy keeps the modification time.
    ASSERT_EQ(FS::SetModifiedTime(tmp.Sub(u"src\\b\\good.txt"), 1111111111), kWinErrorSuccess);
    ASSERT_EQ(::symlink(outside.NativePath().c_str(), (tmp.NativePath() + "/src/link").c_str()), 0);

    // Every copy of a path ending in bad.txt fails as if the disk were full.
    faults.FailAlways(trelFsCall::Copy, kWinErrorDiskFull, u"*\\bad.txt");
    EXPECT_FALSE(trel_CopyDirectory(tmp.Sub(u"src"), tmp.Sub(u"dst")));
    // The other sub-folder is copied all the same; the link is not.
    EXPECT_EQ(List(tmp.Sub(u"dst")), (trelStringArray{u"a", u"b", u"top.txt"}));
    EXPECT_EQ(List(tmp.Sub(u"dst\\b")), trelStringArray{u"good.txt"});
    trelFileInfo info;
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"dst\\b\\good.txt"), info), kWinErrorSuccess);
    EXPECT_EQ(info.modifiedTime, 1111111111);

    trel_FaultClearAll();
    // The target folder already exists, so creating it fails first.
    EXPECT_FALSE(trel_CopyDirectory(tmp.Sub(u"src"), tmp.Sub(u"dst"))); // the target exists
    EXPECT_TRUE(trel_CopyDirectory(tmp.Sub(u"src"), tmp.Sub(u"dst2")));
    EXPECT_TRUE(trel_CopyDirectory(tmp.Sub(u"src\\top.txt"), tmp.Sub(u"dst3"))); // not a folder: nothing to do
    EXPECT_TRUE(trel_CopyDirectory(u"", tmp.Sub(u"dst3")));
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"dst3")));
}

TEST(trelFileFunctions, MoveFileThrowsItsFailures)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    Touch(tmp.Sub(u"a.txt"), "a");
    Touch(tmp.Sub(u"b.txt"), "b");
    // Refusals come back positive and system errors negative, so one number tells both the kind
    // and the code.
    auto code = [](auto&& f) -> int64_t {
        try {
            f();
        } catch (const trelMoveFileError& e) {
            return e.refused ? static_cast<int64_t>(e.code) : -static_cast<int64_t>(e.code);
        }
        return 0;
    };
    EXPECT_EQ(code([&] { trel_MoveFile(tmp.Sub(u"missing"), tmp.Sub(u"c.txt")); }), 3);
    // Refused because b.txt already exists under a different case.
    EXPECT_EQ(code([&] { trel_MoveFile(tmp.Sub(u"a.txt"), tmp.Sub(u"B.TXT")); }), 3);
    // Fail affects one call only, as the next move succeeding shows.
    faults.Fail(trelFsCall::Move, kWinErrorAccessDenied);
    EXPECT_EQ(code([&] { trel_MoveFile(tmp.Sub(u"a.txt"), tmp.Sub(u"c.txt")); }), -5);
    EXPECT_TRUE(trel_MoveFile(tmp.Sub(u"a.txt"), tmp.Sub(u"c.txt")));
    EXPECT_EQ(List(tmp.Path()), (trelStringArray{u"b.txt", u"c.txt"}));
}

TEST(trelFileFunctions, FindFileInTreeAndTheStandardPartsFolder)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"lib\\bearings\\roller")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"lib\\screws")), kWinErrorSuccess);
    Touch(tmp.Sub(u"lib\\bearings\\roller\\Thrust Roller Bearing_AI.mbfprt"));
    Touch(tmp.Sub(u"lib\\screws\\socket countersunk head screw_din.mbfprt"));
    trelString lib = tmp.Sub(u"lib");
    trelString found;
    // The search name differs in case from the stored file and still matches.
    ASSERT_TRUE(trel_FindFileInTree(lib, u"thrust roller bearing_ai.MBFPRT", found));
    EXPECT_EQ(found, tmp.Sub(u"lib\\bearings\\roller"));
    EXPECT_FALSE(trel_FindFileInTree(lib, u"nothing", found));
    // Only two of the three sample parts exist yet.
    EXPECT_FALSE(trel_IsGearcrateFolder(lib));
    Touch(tmp.Sub(u"lib\\hex bolt_am.mbfprt"));
    EXPECT_TRUE(trel_IsGearcrateFolder(lib));
    EXPECT_TRUE(trel_IsGearcrateFolder(lib + u"\\"));
}

TEST(trelFileFunctions, FileTimesAndStatus)
{
    trelTempFolder tmp;
    Touch(tmp.Sub(u"f.txt"), "12345");
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"d")), kWinErrorSuccess);
    EXPECT_TRUE(trel_SetFileModifiedTime(tmp.Sub(u"F.TXT"), 1500000000));
    EXPECT_TRUE(trel_SetFileCreatedTime(tmp.Sub(u"f.txt"), 1400000000));
    EXPECT_FALSE(trel_SetFileModifiedTime(tmp.Sub(u"f.txt"), -1));
    EXPECT_FALSE(trel_SetFileCreatedTime(u"", 1));
    // A folder cannot be opened for reading and writing, so its time is not set.
    EXPECT_FALSE(trel_SetFileCreatedTime(tmp.Sub(u"d"), 1));
    EXPECT_FALSE(trel_SetFileModifiedTime(tmp.Sub(u"missing"), 1));

    trelFileStatus status = trelFileStatus::GetStatus(tmp.Sub(u"f.txt"));
    EXPECT_TRUE(status.IsRead());
    EXPECT_TRUE(status.Exists());
    EXPECT_EQ(status.GetModifiedTime(), 1500000000);
    EXPECT_EQ(status.GetCreatedTime(), 1400000000);
    // Five bytes were written, "12345".
    EXPECT_EQ(status.GetSize(), 5u);

    // Without a stored created time: the birth or modification time.
    Touch(tmp.Sub(u"g.txt"));
    status = trelFileStatus::GetStatus(tmp.Sub(u"g.txt"));
    // Written now, well after the time set on f.txt.
    EXPECT_GT(status.GetCreatedTime(), 1500000000);

    status = trelFileStatus::GetStatus(tmp.Sub(u"missing"));
    // Reading succeeds even though the file is missing; only Exists is false.
    EXPECT_TRUE(status.IsRead());
    EXPECT_FALSE(status.Exists());
    EXPECT_EQ(status.GetModifiedTime(), -1);
    EXPECT_EQ(status.GetCreatedTime(), -1);
    EXPECT_TRUE(trelFileStatus::FileExists(tmp.Sub(u"d")));
    EXPECT_FALSE(trelFileStatus::ReadStatus(tmp.Sub(u"missing"), nullptr));

    trelString module;
    // No override is set, so this is the running program's own path.
    ASSERT_TRUE(trel_GetClientModulePath(module));
    EXPECT_TRUE(trel_FileExists(module));
}

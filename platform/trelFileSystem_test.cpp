#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FS = trelFileSystem;

std::string Read(trelStringView path)
{
    std::string bytes;
    EXPECT_EQ(FS::ReadFile(path, bytes), kWinErrorSuccess) << trel_Utf16ToUtf8(path);
    return bytes;
}

std::vector<trelString> Names(trelStringView folder)
{
    std::vector<trelFileInfo> entries;
    EXPECT_EQ(FS::ListDirectory(folder, entries), kWinErrorSuccess);
    std::vector<trelString> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

} // namespace

TEST(trelFileSystem, NamesNotOnDiskAsSpelledAreFoundWithoutRegardToCase)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"Projects\\Bracket_Project\\TvxRC")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Projects\\Bracket_Project\\TvxRC\\Docs.trel"), "v1"), kWinErrorSuccess);

    // Lower-cased names, as the server builds them from project names.
    EXPECT_EQ(Read(tmp.Sub(u"projects\\bracket_project\\tvxrc\\docs.trel")), "v1");
    EXPECT_TRUE(FS::IsFile(tmp.Sub(u"PROJECTS\\BRACKET_PROJECT\\TVXRC\\DOCS.TREL")));
    EXPECT_TRUE(FS::IsDirectory(tmp.Sub(u"projects\\bracket_project\\")));
    trelFileInfo info;
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"projects\\bracket_project\\tvxrc\\docs.trel"), info), kWinErrorSuccess);
    EXPECT_EQ(info.name, u"Docs.trel");

    // A new file in a folder named in another case goes into that folder, and
    // writing "DOCS.TREL" reaches the existing file instead of a second one.
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"projects\\bracket_project\\tvxrc\\new.trel"), "n"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"projects\\bracket_project\\tvxrc\\DOCS.TREL"), "v2"), kWinErrorSuccess);
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"projects\\bracket_project\\tvxrc\\docs.TREL"), "v3"), kWinErrorSuccess);
    EXPECT_EQ(Names(tmp.Sub(u"Projects\\Bracket_Project\\TvxRC")),
              (std::vector<trelString>{u"Docs.trel", u"new.trel"}));
    EXPECT_EQ(Read(tmp.Sub(u"Projects\\Bracket_Project\\TvxRC\\Docs.trel")), "v3");
    EXPECT_EQ(FS::CreateDirectory(tmp.Sub(u"PROJECTS")), kWinErrorAlreadyExists);

    // The folded names of a folder follow its changes at once.
    ASSERT_EQ(FS::Move(tmp.Sub(u"projects\\bracket_project\\tvxrc\\docs.trel"),
                       tmp.Sub(u"projects\\bracket_project\\tvxrc\\Other.trel")),
              kWinErrorSuccess);
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"projects\\bracket_project\\tvxrc\\docs.trel")));
    EXPECT_EQ(Read(tmp.Sub(u"projects\\bracket_project\\tvxrc\\OTHER.TREL")), "v3");
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Projects\\Bracket_Project\\TvxRC\\Late.trel"), "l"), kWinErrorSuccess);
    EXPECT_EQ(Read(tmp.Sub(u"projects\\bracket_project\\tvxrc\\late.trel")), "l");
}

TEST(trelFileSystem, ExactSpellingWinsOverOtherCase)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Name.txt"), "upper"), kWinErrorSuccess);
    // Created as spelled, bypassing the lookup: two names of one fold.
    int fd = ::open((tmp.NativePath() + "/name.txt").c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "lower", 5), 5);
    ::close(fd);
    EXPECT_EQ(Read(tmp.Sub(u"Name.txt")), "upper");
    EXPECT_EQ(Read(tmp.Sub(u"name.txt")), "lower");
    EXPECT_EQ(Read(tmp.Sub(u"NAME.TXT")), "upper"); // the ordinal first of the fold
}

// A name looked up in another case is found the same way in a folder that
// changed just now (read through) and in one unchanged for a while (its
// names kept in a table): the ordinal first of several names of one fold,
// names beyond ASCII folded too, and a miss stays a miss.
TEST(trelFileSystem, OtherCaseLookupsAgreeInFoldersChangedJustNowAndLongAgo)
{
    for (const bool changedLongAgo : {false, true}) {
        SCOPED_TRACE(changedLongAgo ? "changed long ago" : "changed just now");
        trelTempFolder tmp;
        ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"Box")), kWinErrorSuccess);
        // Created as spelled, bypassing the lookup.
        for (const char* name : {"Name.txt", "NAME.TXT", "name.Txt",
                                 "Gr\xc3\xb6\xc3\x9f"
                                 "e.txt"}) {
            int fd = ::open((tmp.NativePath() + "/Box/" + name).c_str(), O_CREAT | O_WRONLY, 0666);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
            ::close(fd);
        }
        if (changedLongAgo) {
            const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (tmp.NativePath() + "/Box").c_str(), times, 0), 0);
        }
        for (int pass = 0; pass < 2; ++pass) {                      // the second from the table, where one is kept
            EXPECT_EQ(Read(tmp.Sub(u"box\\name.TXT")), "NAME.TXT"); // 'A' before 'a'
            EXPECT_EQ(Read(tmp.Sub(u"BOX\\GR\u00d6\u00dfE.TXT")), "Gr\xc3\xb6\xc3\x9f"
                                                                  "e.txt");
            EXPECT_EQ(Read(tmp.Sub(u"Box\\nAME.txt")), "NAME.TXT"); // the folder as on disk
            EXPECT_FALSE(FS::Exists(tmp.Sub(u"box\\names.txt")));
            EXPECT_FALSE(FS::Exists(tmp.Sub(u"Box\\names.txt")));
            EXPECT_FALSE(FS::Exists(tmp.Sub(u"box\\Gr\u00f6sse.txt"))); // the fold keeps the length
        }
    }
}

TEST(trelFileSystem, WindowsErrorNumbers)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"dir")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"dir\\f.txt"), "x"), kWinErrorSuccess);
    std::string bytes;
    trelFileInfo info;
    EXPECT_EQ(FS::ReadFile(tmp.Sub(u"missing.txt"), bytes), kWinErrorFileNotFound);
    EXPECT_EQ(FS::ReadFile(tmp.Sub(u"nodir\\missing.txt"), bytes), kWinErrorPathNotFound);
    EXPECT_EQ(FS::ReadFile(tmp.Sub(u"dir"), bytes), kWinErrorAccessDenied);
    EXPECT_EQ(FS::GetInfo(tmp.Sub(u"missing.txt"), info), kWinErrorFileNotFound);
    EXPECT_EQ(FS::GetInfo(tmp.Sub(u"nodir\\x"), info), kWinErrorPathNotFound);
    EXPECT_EQ(FS::WriteFile(tmp.Sub(u"nodir\\new.txt"), "x"), kWinErrorPathNotFound);
    EXPECT_EQ(FS::CreateDirectory(tmp.Sub(u"dir")), kWinErrorAlreadyExists);
    EXPECT_EQ(FS::CreateDirectory(tmp.Sub(u"nodir\\sub")), kWinErrorPathNotFound);
    EXPECT_EQ(FS::RemoveDirectory(tmp.Sub(u"dir")), kWinErrorDirNotEmpty);
    EXPECT_EQ(FS::RemoveDirectory(tmp.Sub(u"dir\\f.txt")), kWinErrorDirectory);
    EXPECT_EQ(FS::DeleteFile(tmp.Sub(u"dir")), kWinErrorAccessDenied);
    EXPECT_EQ(FS::DeleteFile(tmp.Sub(u"missing.txt")), kWinErrorFileNotFound);
    EXPECT_EQ(FS::CreateDirectories(tmp.Sub(u"dir\\f.txt")), kWinErrorAlreadyExists);
    std::vector<trelFileInfo> entries;
    EXPECT_EQ(FS::ListDirectory(tmp.Sub(u"nodir"), entries), kWinErrorPathNotFound);
    trelFile f;
    EXPECT_EQ(f.Open(tmp.Sub(u"dir\\F.TXT"), trelFile::ModeExclusive | trelFile::ModeWrite), kWinErrorFileExists);
}

TEST(trelFileSystem, ListingIsSortedOverTheFold)
{
    trelTempFolder tmp;
    for (const char16_t* n : {u"b", u"A", u"_x", u"a1", u"C.txt"})
        ASSERT_EQ(FS::WriteFile(tmp.Sub(n), ""), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"B2")), kWinErrorSuccess);
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(FS::ListDirectory(tmp.Path(), entries), kWinErrorSuccess);
    std::vector<trelString> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<trelString>{u"_x", u"A", u"a1", u"b", u"B2", u"C.txt"}));
    EXPECT_TRUE(entries[4].isDirectory);
}

TEST(trelFileSystem, MoveNeverOverwritesUnlessAsked)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"a.txt"), "a"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"b.txt"), "b"), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"d")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"e")), kWinErrorSuccess);

    EXPECT_EQ(FS::Move(tmp.Sub(u"a.txt"), tmp.Sub(u"B.TXT")), kWinErrorFileExists);
    EXPECT_EQ(FS::Move(tmp.Sub(u"d"), tmp.Sub(u"E")), kWinErrorAlreadyExists);
    EXPECT_EQ(FS::Move(tmp.Sub(u"missing"), tmp.Sub(u"x")), kWinErrorFileNotFound);
    EXPECT_EQ(FS::Move(tmp.Sub(u"a.txt"), tmp.Sub(u"nodir\\a.txt")), kWinErrorPathNotFound);
    EXPECT_EQ(Read(tmp.Sub(u"b.txt")), "b");

    EXPECT_EQ(FS::Move(tmp.Sub(u"a.txt"), tmp.Sub(u"B.TXT"), true), kWinErrorSuccess);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"b.txt", u"d", u"e"}));
    EXPECT_EQ(Read(tmp.Sub(u"b.txt")), "a");

    // A change of letter case only is a move to the new spelling.
    EXPECT_EQ(FS::Move(tmp.Sub(u"b.txt"), tmp.Sub(u"B.txt")), kWinErrorSuccess);
    EXPECT_EQ(FS::Move(tmp.Sub(u"d"), tmp.Sub(u"D")), kWinErrorSuccess);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"B.txt", u"D", u"e"}));
}

TEST(trelFileSystem, MoveAcrossDevicesCopiesThenDeletes)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"src\\sub")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"src\\one.txt"), "1"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"src\\sub\\two.txt"), "22"), kWinErrorSuccess);
    ASSERT_EQ(FS::SetModifiedTime(tmp.Sub(u"src\\sub\\two.txt"), 1000000000), kWinErrorSuccess);
    ASSERT_EQ(::symlink("/nonexistent/target", (tmp.NativePath() + "/src/link").c_str()), 0);

    // A copy that fails half-way leaves the source whole and no target.
    faults.Fail(trelFsCall::Move, kWinErrorNotSameDevice);
    faults.Fail(trelFsCall::Copy, kWinErrorDiskFull, u"*\\two.txt");
    EXPECT_EQ(FS::Move(tmp.Sub(u"src"), tmp.Sub(u"dst")), kWinErrorDiskFull);
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"dst")));
    EXPECT_EQ(Read(tmp.Sub(u"src\\sub\\two.txt")), "22");
    trel_FaultClearAll();

    ASSERT_EQ(FS::SetCreatedTime(tmp.Sub(u"src\\one.txt"), 900000000), kWinErrorSuccess);
    faults.Fail(trelFsCall::Move, kWinErrorNotSameDevice);
    ASSERT_EQ(FS::Move(tmp.Sub(u"src"), tmp.Sub(u"dst")), kWinErrorSuccess);
    int64_t created = 0;
    ASSERT_EQ(FS::GetCreatedTime(tmp.Sub(u"dst\\one.txt"), created), kWinErrorSuccess);
    EXPECT_EQ(created, 900000000); // a move keeps the stored created time
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"src")));
    EXPECT_EQ(Read(tmp.Sub(u"dst\\one.txt")), "1");
    EXPECT_EQ(Read(tmp.Sub(u"dst\\sub\\two.txt")), "22");
    trelFileInfo info;
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"dst\\sub\\two.txt"), info), kWinErrorSuccess);
    EXPECT_EQ(info.modifiedTime, 1000000000);
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"dst\\link"), info), kWinErrorSuccess);
    EXPECT_TRUE(info.isSymlink);

    // A file across devices, without and with overwrite.
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"f.txt"), "f"), kWinErrorSuccess);
    faults.Fail(trelFsCall::Move, kWinErrorNotSameDevice, {}, 1, 0);
    EXPECT_EQ(FS::Move(tmp.Sub(u"f.txt"), tmp.Sub(u"dst\\one.txt")), kWinErrorFileExists);
    EXPECT_EQ(FS::Move(tmp.Sub(u"f.txt"), tmp.Sub(u"dst\\one.txt"), true), kWinErrorSuccess);
    EXPECT_EQ(Read(tmp.Sub(u"dst\\one.txt")), "f");
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"f.txt")));
}

// Across devices the source is deleted after the copy. When that delete
// fails, the move changes nothing: a folder's source gets back what the
// delete removed (from the complete copy, with its times), and the copy goes.
TEST(trelFileSystem, MoveAcrossDevicesThatCannotDeleteItsSourceChangesNothing)
{
    struct Case {
        const char16_t* name;    // what is moved
        trelFsCall call;         // the delete that fails
        const char16_t* failing; // on this path
    } cases[] = {
        {u"src", trelFsCall::DeleteFile, u"*\\src\\sub\\two.txt"}, // after one.txt went
        {u"src", trelFsCall::DeleteFile, u"*\\src\\one.txt"},
        {u"src", trelFsCall::RemoveDirectory, u"*\\src"}, // the source folder itself, once empty
        {u"f.txt", trelFsCall::DeleteFile, u"*\\f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.failing));
        trelTempFolder tmp;
        trel_MakeTree(
            tmp.Path(),
            {{u"src\\one.txt", "1"}, {u"src\\sub\\two.txt", "22"}, {u"src\\sub\\empty\\", ""}, {u"f.txt", "f"}});
        const trelFolderSnapshot before = trelFolderSnapshot::Take(tmp.Path());
        trelFaultScope faults;
        faults.Fail(trelFsCall::Move, kWinErrorNotSameDevice);
        faults.Fail(c.call, kWinErrorSharingViolation, c.failing);
        EXPECT_EQ(FS::Move(tmp.Sub(c.name), tmp.Sub(u"dst")), kWinErrorSharingViolation);
        trel_FaultClearAll();
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(tmp.Path())));
    }
}

TEST(trelFileSystem, CopyKeepsTheModificationTimeAndNeverTruncatesItsSource)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"a.txt"), "content"), kWinErrorSuccess);
    ASSERT_EQ(FS::SetModifiedTime(tmp.Sub(u"a.txt"), 1234567890), kWinErrorSuccess);
    ASSERT_EQ(FS::CopyFile(tmp.Sub(u"A.TXT"), tmp.Sub(u"b.txt")), kWinErrorSuccess);
    trelFileInfo info;
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"b.txt"), info), kWinErrorSuccess);
    EXPECT_EQ(info.modifiedTime, 1234567890);
    EXPECT_EQ(Read(tmp.Sub(u"b.txt")), "content");

    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"c.txt"), "old"), kWinErrorSuccess);
    EXPECT_EQ(FS::CopyFile(tmp.Sub(u"a.txt"), tmp.Sub(u"C.txt"), true), kWinErrorFileExists);
    EXPECT_EQ(Read(tmp.Sub(u"c.txt")), "old");
    EXPECT_EQ(FS::CopyFile(tmp.Sub(u"a.txt"), tmp.Sub(u"C.txt")), kWinErrorSuccess);
    EXPECT_EQ(Read(tmp.Sub(u"c.txt")), "content");

    // The same file under another spelling.
    EXPECT_EQ(FS::CopyFile(tmp.Sub(u"a.txt"), tmp.Sub(u"A.txt")), kWinErrorSharingViolation);
    EXPECT_EQ(Read(tmp.Sub(u"a.txt")), "content");
    EXPECT_EQ(FS::CopyFile(tmp.Sub(u"missing"), tmp.Sub(u"x")), kWinErrorFileNotFound);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"a.txt", u"b.txt", u"c.txt"}));
}

// The copy made by the kernel (a shared extent or copy_file_range) and the
// one by read and write (where the file system offers neither; forced here
// by the fault hook's error 17) give the same bytes, over a longer file
// too, and keep the modification time.
TEST(trelFileSystem, CopyInTheKernelOrByReadAndWriteGivesTheSameFile)
{
    trelTempFolder tmp;
    std::string big(3 * 1024 * 1024 + 3, '\0');
    uint32_t x = 12345;
    for (char& c : big) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"longer.bin"), big + big), kWinErrorSuccess);
    for (bool byReadAndWrite : {false, true})
        for (size_t size : {size_t{0}, size_t{1}, size_t{256 * 1024 + 7}, big.size()}) {
            SCOPED_TRACE(testing::Message() << (byReadAndWrite ? "read and write, " : "kernel, ") << size);
            const std::string bytes = big.substr(0, size);
            ASSERT_EQ(FS::WriteFile(tmp.Sub(u"src.bin"), bytes), kWinErrorSuccess);
            ASSERT_EQ(FS::SetModifiedTime(tmp.Sub(u"src.bin"), 1234567890), kWinErrorSuccess);
            ASSERT_EQ(FS::CopyFile(tmp.Sub(u"longer.bin"), tmp.Sub(u"dst.bin")), kWinErrorSuccess);
            trelFaultScope faults;
            const int forced = byReadAndWrite ? faults.FailAlways(trelFsCall::Copy, kWinErrorNotSameDevice) : -1;
            ASSERT_EQ(FS::CopyFile(tmp.Sub(u"src.bin"), tmp.Sub(u"dst.bin")), kWinErrorSuccess);
            if (byReadAndWrite) {
                EXPECT_EQ(trel_FaultFired(forced), 1u);
            }
            EXPECT_TRUE(Read(tmp.Sub(u"dst.bin")) == bytes);
            trelFileInfo info;
            ASSERT_EQ(FS::GetInfo(tmp.Sub(u"dst.bin"), info), kWinErrorSuccess);
            EXPECT_EQ(info.modifiedTime, 1234567890);
        }
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"dst.bin", u"longer.bin", u"src.bin"}));
}

TEST(trelFileSystem, HardLinkNamesTheSameFileAndNeverReplacesAnEntry)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"a.txt"), "content"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"b.txt"), "other"), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateHardLink(tmp.Sub(u"A.TXT"), tmp.Sub(u"link")), kWinErrorSuccess);
    trelFileInfo file, link;
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"a.txt"), file), kWinErrorSuccess);
    ASSERT_EQ(FS::GetInfo(tmp.Sub(u"link"), link), kWinErrorSuccess);
    EXPECT_EQ(link.fileId, file.fileId);
    bool same = false;
    EXPECT_EQ(FS::IsSameFile(tmp.Sub(u"LINK"), tmp.Sub(u"a.txt"), same), kWinErrorSuccess);
    EXPECT_TRUE(same);
    EXPECT_EQ(FS::IsSameFile(tmp.Sub(u"link"), tmp.Sub(u"b.txt"), same), kWinErrorSuccess);
    EXPECT_FALSE(same);
    EXPECT_EQ(FS::IsSameFile(tmp.Sub(u"link"), tmp.Sub(u"missing"), same), kWinErrorFileNotFound);
    // A replace of the file by rename leaves the link with the old content.
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"a.txt"), "new"), kWinErrorSuccess);
    EXPECT_EQ(Read(tmp.Sub(u"link")), "content");
    EXPECT_EQ(FS::IsSameFile(tmp.Sub(u"link"), tmp.Sub(u"a.txt"), same), kWinErrorSuccess);
    EXPECT_FALSE(same);

    EXPECT_EQ(FS::CreateHardLink(tmp.Sub(u"a.txt"), tmp.Sub(u"B.txt")), kWinErrorFileExists);
    EXPECT_EQ(Read(tmp.Sub(u"b.txt")), "other");
    EXPECT_EQ(FS::CreateHardLink(tmp.Sub(u"missing"), tmp.Sub(u"x")), kWinErrorFileNotFound);
    {
        trelFaultScope faults;
        faults.Fail(trelFsCall::Copy, kWinErrorDiskFull);
        EXPECT_EQ(FS::CreateHardLink(tmp.Sub(u"a.txt"), tmp.Sub(u"y")), kWinErrorDiskFull);
    }
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"a.txt", u"b.txt", u"link"}));
}

// A move with overwrite from one name of a file onto another name of it
// leaves the target only, as it does for any other target (rename alone
// would keep both names).
TEST(trelFileSystem, MoveOntoAnotherNameOfTheSameFileLeavesTheTargetOnly)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"t.trel"), "rows"), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateHardLink(tmp.Sub(u"t.trel"), tmp.Sub(u"t.trel_")), kWinErrorSuccess);
    EXPECT_EQ(FS::Move(tmp.Sub(u"t.trel_"), tmp.Sub(u"t.trel"), true), kWinErrorSuccess);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"t.trel"}));
    EXPECT_EQ(Read(tmp.Sub(u"t.trel")), "rows");
    // Without overwrite the target is there: refused, both names stay.
    ASSERT_EQ(FS::CreateHardLink(tmp.Sub(u"t.trel"), tmp.Sub(u"t.trel_")), kWinErrorSuccess);
    EXPECT_EQ(FS::Move(tmp.Sub(u"t.trel_"), tmp.Sub(u"t.trel"), false), kWinErrorFileExists);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"t.trel", u"t.trel_"}));
}

TEST(trelFileSystem, DeleteTreeRemovesLinksNeverTheirTargets)
{
    trelTempFolder vault, outside;
    ASSERT_EQ(FS::WriteFile(outside.Sub(u"keep.txt"), "k"), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(vault.Sub(u"p\\q")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(vault.Sub(u"p\\q\\f.txt"), "f"), kWinErrorSuccess);
    ASSERT_EQ(::symlink(outside.NativePath().c_str(), (vault.NativePath() + "/p/q/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside.NativePath() + "/keep.txt").c_str(), (vault.NativePath() + "/p/filelink").c_str()), 0);

    EXPECT_EQ(FS::DeleteTree(vault.Sub(u"P\\")), kWinErrorSuccess);
    EXPECT_FALSE(FS::Exists(vault.Sub(u"p")));
    EXPECT_EQ(Read(outside.Sub(u"keep.txt")), "k");

    // A link named with a trailing separator is still the link.
    ASSERT_EQ(::symlink(outside.NativePath().c_str(), (vault.NativePath() + "/link").c_str()), 0);
    EXPECT_EQ(FS::DeleteTree(vault.Sub(u"link\\")), kWinErrorSuccess);
    EXPECT_EQ(Read(outside.Sub(u"keep.txt")), "k");
}

TEST(trelFileSystem, DeleteTreeGoesOnPastAFailure)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"t\\a")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"t\\b")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"t\\a\\locked.txt"), ""), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"t\\a\\z.txt"), ""), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"t\\b\\y.txt"), ""), kWinErrorSuccess);
    faults.FailAlways(trelFsCall::DeleteFile, kWinErrorSharingViolation, u"*\\LOCKED.TXT");
    EXPECT_EQ(FS::DeleteTree(tmp.Sub(u"t")), kWinErrorSharingViolation);
    EXPECT_EQ(Names(tmp.Sub(u"t")), std::vector<trelString>{u"a"});
    EXPECT_EQ(Names(tmp.Sub(u"t\\a")), std::vector<trelString>{u"locked.txt"});
}

TEST(trelFileSystem, ReplaceIsWholeAndLeavesNoTemporaryFile)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "first"), kWinErrorSuccess);
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "second"), kWinErrorSuccess);
    EXPECT_EQ(Read(tmp.Sub(u"t.trel")), "second");
    faults.Fail(trelFsCall::Replace, kWinErrorDiskFull);
    EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "third"), kWinErrorDiskFull);
    EXPECT_EQ(Read(tmp.Sub(u"t.trel")), "second");
    EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"nodir\\t.trel"), "x"), kWinErrorPathNotFound);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"d")), kWinErrorSuccess);
    EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"d"), "x"), kWinErrorAccessDenied);
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"d", u"t.trel"}));
}

TEST(trelFileSystem, CreatedTimeIsKeptBesideTheFile)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"f.txt"), "x"), kWinErrorSuccess);
    int64_t created = -1;
    ASSERT_EQ(FS::GetCreatedTime(tmp.Sub(u"f.txt"), created), kWinErrorSuccess);
    EXPECT_GT(created, 0); // birth or modification time before one is set
    ASSERT_EQ(FS::SetCreatedTime(tmp.Sub(u"F.TXT"), 946684800), kWinErrorSuccess);
    ASSERT_EQ(FS::GetCreatedTime(tmp.Sub(u"f.txt"), created), kWinErrorSuccess);
    EXPECT_EQ(created, 946684800);
    EXPECT_EQ(FS::GetCreatedTime(tmp.Sub(u"missing"), created), kWinErrorFileNotFound);

    std::string value;
    EXPECT_EQ(FS::GetAttribute(tmp.Sub(u"f.txt"), "other", value), kWinErrorFileNotFound);
    std::string big(1000, 'v');
    ASSERT_EQ(FS::SetAttribute(tmp.Sub(u"f.txt"), "other", big), kWinErrorSuccess);
    ASSERT_EQ(FS::GetAttribute(tmp.Sub(u"f.txt"), "other", value), kWinErrorSuccess);
    EXPECT_EQ(value, big);
}

// Both times of a file read together are what GetInfo and GetCreatedTime
// give one by one: the stored attribute or the birth time, a name in another
// case, an attribute that is not a number, a link, a folder, a missing file
// and one in a missing folder; with faults armed the hook sees both calls.
TEST(trelFileSystem, InfoAndCreatedTimeTogetherAreWhatEachCallGives)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"Doc\\A")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Doc\\A\\_prt"), "x"), kWinErrorSuccess);
    ASSERT_EQ(FS::SetCreatedTime(tmp.Sub(u"Doc\\A\\_prt"), 946684800), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Doc\\A\\plain"), "yy"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Doc\\A\\odd"), "z"), kWinErrorSuccess);
    ASSERT_EQ(FS::SetAttribute(tmp.Sub(u"Doc\\A\\odd"), "trel.created", "12x"), kWinErrorSuccess);
    ASSERT_EQ(::symlink((tmp.NativePath() + "/Doc/A/_prt").c_str(), (tmp.NativePath() + "/Doc/A/link").c_str()), 0);

    const std::vector<trelString> paths = {
        u"Doc\\A\\_prt", u"doc\\a\\_PRT", u"Doc\\A\\plain",   u"Doc\\A\\odd",  u"Doc\\A\\link",
        u"Doc\\A",       u"Doc\\A\\",     u"Doc\\A\\missing", u"Doc\\B\\_prt", u"",
    };
    auto expectSame = [&](const char* when) {
        for (const trelString& relative : paths) {
            SCOPED_TRACE(when + std::string(" ") + trel_Utf16ToUtf8(relative));
            const trelString path = relative.empty() ? trelString() : tmp.Sub(relative);
            trelFileInfo info, one;
            trelWinError infoError = 999, createdError = 999;
            int64_t seconds = -7, created = -7;
            FS::GetInfoAndCreatedTime(path, info, infoError, seconds, createdError);
            EXPECT_EQ(infoError, FS::GetInfo(path, one));
            EXPECT_EQ(createdError, FS::GetCreatedTime(path, created));
            EXPECT_EQ(seconds, created);
            if (infoError != kWinErrorSuccess)
                continue;
            EXPECT_EQ(info.name, one.name);
            EXPECT_EQ(info.size, one.size);
            EXPECT_EQ(info.fileId, one.fileId);
            EXPECT_EQ(info.modifiedTime, one.modifiedTime);
            EXPECT_EQ(info.isDirectory, one.isDirectory);
            EXPECT_EQ(info.isSymlink, one.isSymlink);
        }
    };
    expectSame("plain");
    trelFileInfo info;
    trelWinError infoError = 999, createdError = 999;
    int64_t seconds = -7;
    FS::GetInfoAndCreatedTime(tmp.Sub(u"doc\\a\\_PRT"), info, infoError, seconds, createdError);
    EXPECT_EQ(infoError, kWinErrorSuccess);
    EXPECT_EQ(info.name, u"_prt");
    EXPECT_EQ(seconds, 946684800);

    trelFaultScope faults;
    const int id = faults.FailAlways(trelFsCall::Stat, kWinErrorAccessDenied, u"*plain");
    expectSame("faults armed");
    FS::GetInfoAndCreatedTime(tmp.Sub(u"Doc\\A\\plain"), info, infoError, seconds, createdError);
    EXPECT_EQ(infoError, kWinErrorAccessDenied);
    EXPECT_EQ(createdError, kWinErrorAccessDenied);
    EXPECT_GT(faults.Fired(id), 0u);
}

// The folders of a folder taken as spelled: each name given is one
// IsDirectory answers true for; files and links (to a folder too) are left
// out, and a folder not there as spelled is "path not found".
TEST(trelFileSystem, FoldersAsSpelledAreTheEntriesIsDirectoryCallsFolders)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"Prj\\doc_a\\A")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"Prj\\Doc_B")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Prj\\file.trel"), "f"), kWinErrorSuccess);
    ASSERT_EQ(::symlink((tmp.NativePath() + "/Prj/doc_a").c_str(), (tmp.NativePath() + "/Prj/linked").c_str()), 0);

    std::vector<trelString> names;
    ASSERT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"Prj"), names), kWinErrorSuccess);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<trelString>{u"Doc_B", u"doc_a"}));
    for (const trelString& name : names)
        EXPECT_TRUE(FS::IsDirectory(tmp.Sub(u"Prj\\" + name)));
    EXPECT_FALSE(FS::IsDirectory(tmp.Sub(u"Prj\\linked")));
    EXPECT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"Prj\\"), names), kWinErrorSuccess);
    EXPECT_EQ(names.size(), 2u);

    EXPECT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"prj"), names), kWinErrorPathNotFound);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"Prj\\file.trel"), names), kWinErrorPathNotFound);
    EXPECT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"missing"), names), kWinErrorPathNotFound);
    trelFaultScope faults;
    faults.FailAlways(trelFsCall::List, kWinErrorAccessDenied, u"*Prj");
    EXPECT_EQ(FS::ListFoldersAsSpelled(tmp.Sub(u"Prj"), names), kWinErrorAccessDenied);
}

TEST(trelFileSystem, MappedFileAndProgramPath)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"m.bin"), std::string("a\0b", 3)), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"empty"), ""), kWinErrorSuccess);
    trelMappedFile m;
    ASSERT_EQ(m.Open(tmp.Sub(u"M.BIN")), kWinErrorSuccess);
    EXPECT_EQ(m.Bytes(), std::string_view("a\0b", 3));
    ASSERT_EQ(m.Open(tmp.Sub(u"empty")), kWinErrorSuccess);
    EXPECT_TRUE(m.Bytes().empty());
    EXPECT_EQ(m.Open(tmp.Sub(u"missing")), kWinErrorFileNotFound);

    trelString program;
    ASSERT_EQ(FS::GetProgramPath(program), kWinErrorSuccess);
    EXPECT_EQ(program.substr(program.rfind(u'\\') + 1), u"platform_tests");
}

namespace {

// A folder of tmp ("Box" unless named) holding the given files, made as
// spelled (bypassing the lookup) and dated long ago, so that the first
// lookup in it tables its names.
void MakeQuietBox(const trelTempFolder& tmp, std::initializer_list<const char*> files, const char* folder = "Box")
{
    const std::string box = tmp.NativePath() + "/" + folder;
    ASSERT_EQ(::mkdir(box.c_str(), 0777), 0);
    for (const char* name : files) {
        const int fd = ::open((box + "/" + name).c_str(), O_CREAT | O_WRONLY, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, box.c_str(), times, 0), 0);
}

} // namespace

// Creates, renames, links, copies and deletes made through this module go
// into the folder's table of names as they are made: every later lookup in
// another case is answered from it, without reading the folder again, also
// one that finds no name (the kernel tells the changes another process may
// have made meanwhile).
TEST(trelFileSystem, OwnChangesKeepTheFoldersNamesWithoutReadingItAgain)
{
    trelTempFolder tmp;
    MakeQuietBox(tmp, {"Old.txt", "Keep.txt"});
    MakeQuietBox(tmp, {}, "Out");
    auto box = [&](const char16_t* name) { return tmp.Sub(trelString(u"Box\\") + name); };
    EXPECT_TRUE(FS::Exists(box(u"KEEP.TXT"))); // tables the folders
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"Out\\COPY.TREL")));
    const uint64_t reads = FS::FolderReadsForTest();
    uint64_t readsToFind = 0;

    struct Step {
        const char* what;
        std::function<trelWinError()> change;
        std::vector<const char16_t*> there, gone; // looked up in another case
    };
    const Step steps[] = {
        {"replace makes a file", [&] { return FS::ReplaceFileAtomic(box(u"New.trel"), "n"); }, {u"NEW.TREL"}, {}},
        {"write makes a file", [&] { return FS::WriteFile(box(u"Written.txt"), "w"); }, {u"written.TXT"}, {}},
        {"rename", [&] { return FS::Move(box(u"Old.txt"), box(u"Renamed.txt")); }, {u"RENAMED.txt"}, {u"OLD.TXT"}},
        {"link", [&] { return FS::CreateHardLink(box(u"Keep.txt"), box(u"Keep.txt_")); }, {u"KEEP.TXT_"}, {}},
        {"copy", [&] { return FS::CopyFile(box(u"New.trel"), box(u"Copy.trel"), true); }, {u"COPY.TREL"}, {}},
        {"folder", [&] { return FS::CreateDirectory(box(u"Sub")); }, {u"SUB"}, {}},
        {"delete", [&] { return FS::DeleteFile(box(u"Renamed.txt")); }, {u"KEEP.TXT"}, {u"renamed.txt"}},
        {"folder removed", [&] { return FS::RemoveDirectory(box(u"Sub")); }, {}, {u"sub"}},
        {"replace over a file", [&] { return FS::ReplaceFileAtomic(box(u"new.TREL"), "m"); }, {u"New.Trel"}, {}},
        {"move out", [&] { return FS::Move(box(u"Copy.trel"), tmp.Sub(u"Out\\Copy.trel")); }, {}, {u"copy.trel"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.change(), kWinErrorSuccess);
        const uint64_t before = FS::FolderReadsForTest();
        for (const char16_t* name : step.there)
            EXPECT_TRUE(FS::Exists(box(name))) << trel_Utf16ToUtf8(name);
        readsToFind += FS::FolderReadsForTest() - before;
        for (const char16_t* name : step.gone)
            EXPECT_FALSE(FS::Exists(box(name))) << trel_Utf16ToUtf8(name);
        EXPECT_FALSE(FS::Exists(box(u"NEVER.TXT")));
    }
    const uint64_t before = FS::FolderReadsForTest();
    EXPECT_TRUE(FS::Exists(tmp.Sub(u"Out\\COPY.trel")));
    readsToFind += FS::FolderReadsForTest() - before;
    EXPECT_EQ(readsToFind, 0u);
    EXPECT_EQ(FS::FolderReadsForTest(), reads) << "the names not found were not looked for on disk";
    EXPECT_EQ(Read(box(u"NEW.TREL")), "m");
    EXPECT_EQ(Names(tmp.Sub(u"Box")),
              (std::vector<trelString>{u"Keep.txt", u"Keep.txt_", u"New.trel", u"Written.txt"}));
}

// A change made past this module (as another process makes it) gives the
// folder a time none of ours gave it: the next lookup reads the folder.
TEST(trelFileSystem, AChangeBySomeoneElseHasTheFolderReadAgain)
{
    trelTempFolder tmp;
    MakeQuietBox(tmp, {"Old.txt"});
    const std::string native = tmp.NativePath() + "/Box/";
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"Box\\FRESH.TXT"))); // tables the folder
    ASSERT_EQ(::rename((native + "Old.txt").c_str(), (native + "Fresh.txt").c_str()), 0);
    const uint64_t reads = FS::FolderReadsForTest();
    EXPECT_TRUE(FS::Exists(tmp.Sub(u"Box\\FRESH.TXT")));
    EXPECT_FALSE(FS::Exists(tmp.Sub(u"Box\\OLD.TXT")));
    EXPECT_GT(FS::FolderReadsForTest(), reads);
}

// Another process's change that the folder's time does not show (as when
// it falls in the same tick as one of ours, or the time is set back) is
// still found: the kernel told of it. Looked up at once, after a change of
// ours in the folder, and for a name it removed.
TEST(trelFileSystem, AChangeTheFoldersTimeDoesNotShowIsFound)
{
    trelTempFolder tmp;
    const std::string native = tmp.NativePath() + "/Box/";
    // Moves a name into or out of the box past this module, then sets the
    // box's time back to what it was.
    auto outside = [&](const std::string& from, const std::string& to) {
        struct stat before {};
        ASSERT_EQ(::stat(native.c_str(), &before), 0);
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    };
    const struct Case {
        const char* what;
        bool ownChangeBetween;
    } cases[] = {{"looked up at once", false}, {"after a change of ours", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeQuietBox(tmp, {"Stays.txt"});
        MakeQuietBox(tmp, {"Came.txt"}, "Out");
        EXPECT_FALSE(FS::Exists(tmp.Sub(u"Box\\CAME.TXT"))); // tables the folder
        outside(tmp.NativePath() + "/Out/Came.txt", native + "Came.txt");
        if (c.ownChangeBetween) {
            ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Box\\Ours.txt"), "o"), kWinErrorSuccess);
        }
        EXPECT_TRUE(FS::Exists(tmp.Sub(u"Box\\CAME.TXT")));
        EXPECT_EQ(Read(tmp.Sub(u"Box\\came.txt")), "");
        outside(native + "Stays.txt", tmp.NativePath() + "/Out/Stays.txt");
        if (c.ownChangeBetween) {
            ASSERT_EQ(FS::DeleteFile(tmp.Sub(u"Box\\Ours.txt")), kWinErrorSuccess);
        }
        EXPECT_FALSE(FS::Exists(tmp.Sub(u"Box\\STAYS.TXT")));
        EXPECT_TRUE(FS::Exists(tmp.Sub(u"Out\\STAYS.TXT")));
        ASSERT_EQ(FS::DeleteTree(tmp.Sub(u"Box")), kWinErrorSuccess);
        ASSERT_EQ(FS::DeleteTree(tmp.Sub(u"Out")), kWinErrorSuccess);
    }
}

// Threads change one folder and look names up in it at once, sharing its
// table: each sees every change it made itself, and at the end every name
// is found, or not, as the folder holds it.
TEST(trelFileSystem, ThreadsChangingOneFolderKeepItsTableExact)
{
    trelTempFolder tmp;
    MakeQuietBox(tmp, {"Stays.txt"});
    EXPECT_TRUE(FS::Exists(tmp.Sub(u"Box\\STAYS.TXT")));
    constexpr int kThreads = 4, kRounds = 60;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const trelString stem = tmp.Sub(u"Box\\T") + trel_FromAscii(std::to_string(t)) + u"_";
            for (int i = 0; i < kRounds; ++i) {
                const trelString n = trel_FromAscii(std::to_string(i));
                const trelString made = stem + u"made" + n, moved = stem + u"Moved" + n;
                if (FS::ReplaceFileAtomic(made, "x") != kWinErrorSuccess || !FS::Exists(stem + u"MADE" + n))
                    ++wrong;
                if (FS::Move(made, moved) != kWinErrorSuccess || FS::Exists(stem + u"MADE" + n) ||
                    !FS::Exists(stem + u"moved" + n))
                    ++wrong;
                if (i % 2 == 0 && (FS::DeleteFile(moved) != kWinErrorSuccess || FS::Exists(stem + u"MOVED" + n)))
                    ++wrong;
                if (!FS::Exists(tmp.Sub(u"Box\\stays.TXT")))
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            const trelString name =
                tmp.Sub(u"Box\\t") + trel_FromAscii(std::to_string(t) + "_MOVED" + std::to_string(i));
            EXPECT_EQ(FS::Exists(name), i % 2 == 1) << trel_Utf16ToUtf8(name);
        }
    }
}

// Another process renames a file into a folder while threads of the server
// make files in it. The folder's table of names, kept current from the
// server's own changes, cannot tell a change that came from outside during
// one of them by the folder's time: what the kernel told of the folder's
// changes is applied before the server answers that a name is not there. Every file the other process
// put there is found, in another letter case, at once and after.
TEST(trelFileSystem, AFileAnotherProcessPutsInAFolderWhileTheServerChangesItIsFound)
{
    trelTempFolder tmp;
    MakeQuietBox(tmp, {}, "Out");
    constexpr int kRounds = 12, kThreads = 3;
    int missed = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string boxName = "Box" + std::to_string(round);
        MakeQuietBox(tmp, {"Stays.txt"}, boxName.c_str());
        const trelString box = tmp.Sub(trel_FromAscii(boxName) + u"\\");
        const std::string outside = "Outside" + std::to_string(round) + ".Dat";
        {
            const int fd = ::open((tmp.NativePath() + "/Out/" + outside).c_str(), O_CREAT | O_WRONLY, 0666);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ASSERT_TRUE(FS::Exists(box + u"STAYS.TXT")); // tables the folder
        // The other process waits for a byte on the pipe, renames its file
        // into the folder and ends.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte = 0;
            const bool told = ::read(go[0], &byte, 1) == 1;
            const bool moved = told && ::rename((tmp.NativePath() + "/Out/" + outside).c_str(),
                                                (tmp.NativePath() + "/" + boxName + "/" + outside).c_str()) == 0;
            ::_exit(moved ? 0 : 1);
        }
        ::close(go[0]);
        std::atomic<bool> stop{false};
        std::atomic<int> made{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; !stop.load(); ++i)
                    if (FS::WriteFile(box + u"T" + trel_FromAscii(std::to_string(t) + "_" + std::to_string(i)), "t") ==
                        kWinErrorSuccess)
                        made.fetch_add(1);
            });
        while (made.load() < 20)
            std::this_thread::yield();
        const char byte = 1;
        EXPECT_EQ(::write(go[1], &byte, 1), 1);
        ::close(go[1]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const int before = made.load();
        while (made.load() < before + 20)
            std::this_thread::yield();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        // Looked up in another letter case: at once, and after more of the
        // server's own changes.
        const trelString folded = box + trel_FromAscii("OUTSIDE" + std::to_string(round) + ".dat");
        const bool found = FS::Exists(folded);
        EXPECT_TRUE(found);
        ASSERT_EQ(FS::WriteFile(box + u"Later.txt", "l"), kWinErrorSuccess);
        EXPECT_TRUE(FS::Exists(folded));
        std::string bytes;
        EXPECT_EQ(FS::ReadFile(folded, bytes), kWinErrorSuccess);
        missed += found ? 0 : 1;
    }
    EXPECT_EQ(missed, 0);
}

TEST(trelFileSystem, LookupsRaceWithChangesOfTheFolder)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"Shared")), kWinErrorSuccess);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // One thread keeps adding and removing names while others look up
    // lower-cased spellings of a file that stays.
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"Shared\\Stays.txt"), "s"), kWinErrorSuccess);
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            trelString name = tmp.Sub(u"Shared\\Tmp") + trel_FromAscii(std::to_string(i % 7));
            ASSERT_EQ(0u, FS::WriteFile(name, "t"));
            ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteFile(name)));
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                std::string bytes;
                if (FS::ReadFile(tmp.Sub(u"shared\\stays.TXT"), bytes) != kWinErrorSuccess || bytes != "s")
                    ++failures;
            }
        });
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Names(tmp.Sub(u"shared")), std::vector<trelString>{u"Stays.txt"});
}

TEST(trelFileSystem, ReplaceKeepsTheModeOfTheFileItReplacesAndCanMakeAFilePrivate)
{
    trelTempFolder tmp;
    auto modeOf = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((tmp.NativePath() + "/" + name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    };
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"kept.trel"), "old"), kWinErrorSuccess);
    ASSERT_EQ(::chmod((tmp.NativePath() + "/kept.trel").c_str(), 0600), 0);
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"kept.trel"), "new"), kWinErrorSuccess);
    EXPECT_EQ(modeOf("kept.trel"), 0600u);

    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"wide.trel"), "old"), kWinErrorSuccess);
    ASSERT_EQ(::chmod((tmp.NativePath() + "/wide.trel").c_str(), 0664), 0);
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"wide.trel"), "new"), kWinErrorSuccess);
    EXPECT_EQ(modeOf("wide.trel"), 0664u);
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"wide.trel"), "newer", true), kWinErrorSuccess);
    EXPECT_EQ(modeOf("wide.trel"), 0600u);

    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"secret.trel"), "s", true), kWinErrorSuccess);
    EXPECT_EQ(modeOf("secret.trel"), 0600u);
    EXPECT_EQ(Read(tmp.Sub(u"secret.trel")), "s");

    // Another account's file stays that account's, private or not, when
    // this process (root) writes it; a new file is this process's.
    for (const bool makePrivate : {false, true}) {
        SCOPED_TRACE(makePrivate);
        const std::string theirs = tmp.NativePath() + "/theirs.trel";
        ASSERT_EQ(FS::WriteFile(tmp.Sub(u"theirs.trel"), "old"), kWinErrorSuccess);
        ASSERT_EQ(::chown(theirs.c_str(), 4321, 4322), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
        ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"theirs.trel"), "new", makePrivate), kWinErrorSuccess);
        struct stat st {};
        ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(Read(tmp.Sub(u"theirs.trel")), "new");
    }
    struct stat st {};
    ASSERT_EQ(::stat((tmp.NativePath() + "/secret.trel").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(trelFileSystem, AFailedFsyncOfTheFileOrItsFolderFailsTheReplace)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "first"), kWinErrorSuccess);
    {
        trelFaultScope faults;
        int id = faults.Fail(trelFsCall::Sync, kWinErrorDiskFull, u"*\\t.trel");
        EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "second"), kWinErrorDiskFull);
        EXPECT_EQ(faults.Fired(id), 1u);
        EXPECT_EQ(Read(tmp.Sub(u"t.trel")), "first");
    }
    {
        trelFaultScope faults;
        trelString folder = tmp.Path();
        folder.pop_back(); // the folder's own path, without the trailing separator
        int id = faults.Fail(trelFsCall::Sync, kWinErrorDiskFull, folder);
        EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"t.trel"), "third"), kWinErrorDiskFull);
        EXPECT_EQ(faults.Fired(id), 1u);
    }
    EXPECT_EQ(Names(tmp.Path()), std::vector<trelString>{u"t.trel"});
}

TEST(trelFileSystem, APathHoldingNulIsRefusedWholeByEveryCall)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"users.trel"), "rows"), kWinErrorSuccess);
    trelString nul = tmp.Sub(u"users.trel");
    nul += u'\0';
    nul += u".bak";
    std::string bytes;
    std::vector<trelFileInfo> entries;
    trelFileInfo info;
    int64_t t = 0;
    EXPECT_EQ(FS::WriteFile(nul, "x"), kWinErrorInvalidName);
    EXPECT_EQ(FS::AppendFile(nul, "x"), kWinErrorInvalidName);
    EXPECT_EQ(FS::ReplaceFileAtomic(nul, "x"), kWinErrorInvalidName);
    EXPECT_EQ(FS::ReadFile(nul, bytes), kWinErrorInvalidName);
    EXPECT_EQ(FS::GetInfo(nul, info), kWinErrorInvalidName);
    EXPECT_FALSE(FS::Exists(nul));
    EXPECT_EQ(FS::DeleteFile(nul), kWinErrorInvalidName);
    EXPECT_EQ(FS::DeleteTree(nul), kWinErrorInvalidName);
    EXPECT_EQ(FS::Move(nul, tmp.Sub(u"m")), kWinErrorInvalidName);
    EXPECT_EQ(FS::Move(tmp.Sub(u"users.trel"), nul), kWinErrorInvalidName);
    EXPECT_EQ(FS::CopyFile(tmp.Sub(u"users.trel"), nul), kWinErrorInvalidName);
    EXPECT_EQ(FS::SetModifiedTime(nul, 1), kWinErrorInvalidName);
    EXPECT_EQ(FS::GetCreatedTime(nul, t), kWinErrorInvalidName);
    EXPECT_EQ(FS::CreateDirectory(nul), kWinErrorInvalidName);
    EXPECT_EQ(FS::ListDirectory(nul, entries), kWinErrorInvalidName);
    EXPECT_EQ(Read(tmp.Sub(u"users.trel")), "rows");
    EXPECT_EQ(Names(tmp.Path()), std::vector<trelString>{u"users.trel"});
}

TEST(trelFileSystem, EveryCopyMoveAndDeleteFailsWhenAnFsyncFails)
{
    trelTempFolder tmp;
    trelString folder = tmp.Path();
    folder.pop_back();
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"a.txt"), "a"), kWinErrorSuccess);
    struct Step {
        const char* what;
        trelString pattern; // the fsync that fails
        std::function<trelWinError()> call;
        std::function<void()> prepare = [] {};
    } steps[] = {
        {"copy: the file", u"*\\c.txt", [&] { return FS::CopyFile(tmp.Sub(u"a.txt"), tmp.Sub(u"c.txt")); }},
        {"copy: the folder", folder, [&] { return FS::CopyFile(tmp.Sub(u"a.txt"), tmp.Sub(u"c.txt")); }},
        // A move whose folders cannot be made durable is put back.
        {"move: the folder", folder, [&] { return FS::Move(tmp.Sub(u"a.txt"), tmp.Sub(u"m.txt")); }},
        {"delete: the folder", folder, [&] { return FS::DeleteFile(tmp.Sub(u"a.txt")); }},
        {"new folder: its parent", folder, [&] { return FS::CreateDirectory(tmp.Sub(u"d")); }},
        {"removed folder: its parent", folder, [&] { return FS::RemoveDirectory(tmp.Sub(u"d")); },
         [&] { ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"d")), kWinErrorSuccess); }},
    };
    for (auto& step : steps) {
        step.prepare();
        trelFaultScope faults;
        int id = faults.Fail(trelFsCall::Sync, kWinErrorDiskFull, step.pattern);
        EXPECT_EQ(step.call(), kWinErrorDiskFull) << step.what;
        EXPECT_EQ(faults.Fired(id), 1u) << step.what;
    }
    // The copy whose own fsync failed never got its name.
    EXPECT_EQ(Names(tmp.Path()), (std::vector<trelString>{u"c.txt"}));
}

// Two threads creating one name in two letter cases make one entry.
TEST(trelFileSystem, CreationInTwoLetterCasesMakesOneEntry)
{
    trelTempFolder tmp;
    int doubled = 0;
    for (int round = 0; round < 300; ++round) {
        const trelString base = tmp.Sub(u"r" + trel_Utf8ToUtf16(std::to_string(round)) + u"\\");
        ASSERT_EQ(FS::CreateDirectory(base), kWinErrorSuccess);
        std::atomic<bool> go{false};
        auto make = [&](const char16_t* spelled, int how) {
            while (!go.load()) {
            }
            const trelString path = base + spelled;
            // Either thread may come second: only the one folder call
            // then finds the other's folder (183).
            const trelWinError e = how == 0   ? FS::CreateDirectory(path)
                                   : how == 1 ? FS::CreateDirectories(path + u"\\x")
                                              : FS::ReplaceFileAtomic(path, "x");
            EXPECT_TRUE(e == kWinErrorSuccess || (how == 0 && e == kWinErrorAlreadyExists)) << e;
        };
        const int how = round % 3;
        std::thread a(make, u"Projects", how), b(make, u"PROJECTS", how);
        go = true;
        a.join();
        b.join();
        if (Names(base).size() != 1)
            ++doubled;
    }
    EXPECT_EQ(doubled, 0);
}

namespace {

// The folders synced, in order, as the fault hook sees them (with the
// thread that asked), while it lives.
class SyncWatch {
public:
    SyncWatch() { trel_FaultSetObserver(&SyncWatch::Record, this); }
    ~SyncWatch() { trel_FaultSetObserver(nullptr, nullptr); }
    // Only the syncs of folders (a file's data sync names the file).
    std::vector<trelString> Folders(std::thread::id thread = std::this_thread::get_id())
    {
        std::vector<std::pair<std::thread::id, trelString>> syncs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            syncs = m_syncs;
        }
        std::vector<trelString> out;
        for (const auto& [who, path] : syncs)
            if (who == thread && FS::IsDirectory(path))
                out.push_back(path);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_syncs.clear();
    }

private:
    static void Record(trelFsCall call, trelStringView path, trelStringView, void* self)
    {
        if (call != trelFsCall::Sync)
            return;
        auto* watch = static_cast<SyncWatch*>(self);
        std::lock_guard<std::mutex> lock(watch->m_mutex);
        watch->m_syncs.emplace_back(std::this_thread::get_id(), trelString(path));
    }
    std::mutex m_mutex;
    std::vector<std::pair<std::thread::id, trelString>> m_syncs;
};

} // namespace

// Inside a scope the folder syncs of creates, renames, deletes and links
// are owed instead of made: a flush makes each folder's once (one that
// fails stays owed), and syncing one folder early takes it off the list.
// A null scope leaves them out; a scope ended puts the one before it back.
TEST(trelFolderSyncScope, FolderSyncsAreOwedToTheScopeAndMadeOncePerFolder)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"a")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"b")), kWinErrorSuccess);
    const trelString a = FS::FromNative(FS::ToNative(tmp.Sub(u"a")));
    const trelString b = FS::FromNative(FS::ToNative(tmp.Sub(u"b")));
    SyncWatch watch;
    trelOwedFolderSyncs owed;
    {
        trelFolderSyncScope scope(&owed);
        ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"b\\t1"), "1"), kWinErrorSuccess);
        ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"a\\t2"), "2"), kWinErrorSuccess);
        ASSERT_EQ(FS::CreateHardLink(tmp.Sub(u"a\\t2"), tmp.Sub(u"b\\l2")), kWinErrorSuccess);
        ASSERT_EQ(FS::Move(tmp.Sub(u"b\\t1"), tmp.Sub(u"a\\t1")), kWinErrorSuccess);
        ASSERT_EQ(FS::DeleteFile(tmp.Sub(u"a\\t2")), kWinErrorSuccess);
        {
            trelFolderSyncScope none(nullptr);
            ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"c")), kWinErrorSuccess);
        }
        ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"a\\d")), kWinErrorSuccess);
        EXPECT_TRUE(watch.Folders().empty()) << "nothing synced while the scope lives";
        EXPECT_EQ(owed.GetCount(), 2u) << "b and a; the null scope's folder is left out";
        ASSERT_EQ(trelFolderSyncScope::SyncNowIfOwed(tmp.Sub(u"a\\t1")), kWinErrorSuccess);
        EXPECT_EQ(watch.Folders(), std::vector<trelString>{a});
        ASSERT_EQ(trelFolderSyncScope::SyncNowIfOwed(tmp.Sub(u"a\\t1")), kWinErrorSuccess);
        EXPECT_EQ(watch.Folders().size(), 1u) << "a folder no longer owed is not synced again";
    }
    EXPECT_EQ(owed.GetCount(), 1u);
    watch.Clear();
    {
        trelFaultScope faults;
        faults.Fail(trelFsCall::Sync, kWinErrorIoDevice, b);
        EXPECT_EQ(owed.Flush(), kWinErrorIoDevice);
    }
    EXPECT_EQ(owed.GetCount(), 1u) << "a folder whose sync failed stays owed";
    ASSERT_EQ(owed.Flush(), kWinErrorSuccess);
    EXPECT_TRUE(owed.IsEmpty());
    EXPECT_EQ(watch.Folders(), (std::vector<trelString>{b, b}));
    // Outside any scope, a call syncs at once again.
    watch.Clear();
    ASSERT_EQ(FS::DeleteFile(tmp.Sub(u"a\\t1")), kWinErrorSuccess);
    EXPECT_EQ(watch.Folders(), std::vector<trelString>{a});
}

// A scope is the thread's own: while one thread defers (or leaves out) its
// folder syncs, another thread's calls sync at once.
TEST(trelFolderSyncScope, AnotherThreadsCallsSyncAtOnceWhileAScopeLives)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"mine")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectory(tmp.Sub(u"other")), kWinErrorSuccess);
    const trelString other = FS::FromNative(FS::ToNative(tmp.Sub(u"other")));
    SyncWatch watch;
    trelOwedFolderSyncs owed;
    trelFolderSyncScope scope(&owed);
    std::thread::id otherId;
    std::thread worker([&] {
        otherId = std::this_thread::get_id();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"other\\f") + trelString(1, char16_t(u'0' + i)), "x"),
                      kWinErrorSuccess);
    });
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(FS::ReplaceFileAtomic(tmp.Sub(u"mine\\f") + trelString(1, char16_t(u'0' + i)), "x"),
                  kWinErrorSuccess);
    worker.join();
    EXPECT_EQ(watch.Folders(otherId), std::vector<trelString>(4, other));
    EXPECT_TRUE(watch.Folders().empty());
    EXPECT_EQ(owed.GetCount(), 1u);
}

// The status of many files below a folder, read folder by folder, is what
// GetInfo gives for each path: names in another case (folders and files),
// the ordinal first of two names of one fold, missing files and folders, a
// file where a folder is named, links to a folder and to nowhere, paths that
// are not plain, and any order of the paths. With faults armed the hook
// sees every path, as GetInfo's does.
TEST(trelFileSystem, InfosBelowAFolderAreWhatGetInfoGivesForEachPath)
{
    trelTempFolder tmp;
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"P\\Doc_A\\A")), kWinErrorSuccess);
    ASSERT_EQ(FS::CreateDirectories(tmp.Sub(u"P\\doc_b\\B")), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"P\\Doc_A\\revisions.trel"), "r"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"P\\Doc_A\\A\\Properties.trel"), "pp"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"P\\doc_b\\B\\refs.trel"), "rrr"), kWinErrorSuccess);
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"top.trel"), "t"), kWinErrorSuccess);
    // Two names of one fold, made as spelled past the lookup.
    for (const char* name : {"/P/Two.trel", "/P/two.trel"}) {
        int fd = ::open((tmp.NativePath() + name).c_str(), O_CREAT | O_WRONLY, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
        ::close(fd);
    }
    // Folders of one fold, and names whose capital spelling is missing or is
    // a file, made as spelled past the lookup: "K" is the Kelvin sign.
    const std::pair<const char*, const char*> folders[] = {
        {"/P/BOTH", "1"}, {"/P/Both", "22"}, {"/P/Rev", "333"}, {"/P/\xE2\x84\xAA", "4444"}, {"/P/01", "55555"}};
    for (const auto& [folder, text] : folders) {
        ASSERT_EQ(::mkdir((tmp.NativePath() + folder).c_str(), 0777), 0);
        const std::string file = tmp.NativePath() + folder + "/f.trel";
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
        ::close(fd);
    }
    ASSERT_EQ(FS::WriteFile(tmp.Sub(u"P\\FILE"), "f"), kWinErrorSuccess);
    ASSERT_EQ(::symlink((tmp.NativePath() + "/P/doc_b").c_str(), (tmp.NativePath() + "/P/linked").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.NativePath() + "/P/Doc_A/A").c_str(), (tmp.NativePath() + "/P/alink").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.NativePath() + "/nowhere").c_str(), (tmp.NativePath() + "/P/dangling").c_str()), 0);

    const std::vector<trelString> paths = {
        u"p\\doc_a\\a\\properties.trel", // folders and file in other case
        u"P\\Doc_A\\A\\Properties.trel", // as on disk
        u"p\\doc_a\\revisions.trel",
        u"p\\doc_a\\a\\missing.trel",    // a missing file in a folder that is there
        u"p\\doc_a\\c\\properties.trel", // a missing folder
        u"p\\gone\\x\\y.trel",
        u"p\\doc_a\\revisions.trel\\x.trel", // a file where a folder is named
        u"p\\two.trel",                      // as spelled, though "Two.trel" comes first
        u"P\\two.trel",
        u"p\\TWO.TREL",             // the ordinal first of its fold
        u"p\\linked\\b\\refs.trel", // through a link to a folder
        u"p\\dangling",             // a link to nowhere, itself
        u"p\\dangling\\x.trel",
        u"p\\DOC_B",                            // a folder itself
        u"p\\doc_b\\..\\doc_a\\revisions.trel", // not plain: GetInfo's own way
        u"p\\\\doc_a\\revisions.trel",
        u"top.trel",
        u"",
        u"P\\doc_b\\b\\refs.trel", // back to a folder left before (unsorted)
        u"p\\both\\f.trel",        // "BOTH" is the ordinal first of its fold
        u"p\\bOTh\\f.trel",
        u"p\\both",
        u"p\\rev\\f.trel",  // no capital spelling: the folder's names
        u"p\\k\\f.trel",    // the Kelvin sign folds to "k"
        u"p\\file\\x.trel", // the capital spelling is a file
        u"p\\file",
        u"p\\01\\f.trel", // a folder without small letters
        u"p\\01\\F.TREL",
        u"p\\alink\\properties.trel", // a link to a folder, named in small letters
    };
    // Whatever the hint of which files are there tells.
    const std::vector<bool> allThere(paths.size(), true);
    std::vector<bool> everyOther(paths.size(), false);
    for (size_t i = 0; i < paths.size(); i += 2)
        everyOther[i] = true;
    auto expectSame = [&](const char* when, const std::vector<bool>* likelyThere = nullptr) {
        std::vector<trelFileInfo> infos;
        std::vector<trelWinError> errors;
        FS::GetInfosBelow(tmp.Sub(u""), paths, infos, errors, likelyThere);
        ASSERT_EQ(infos.size(), paths.size());
        ASSERT_EQ(errors.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(when + std::string(" ") + trel_Utf16ToUtf8(paths[i]));
            trelFileInfo one;
            const trelWinError e = FS::GetInfo(tmp.Sub(paths[i]), one);
            EXPECT_EQ(errors[i], e);
            if (e != kWinErrorSuccess)
                continue;
            EXPECT_EQ(infos[i].name, one.name);
            EXPECT_EQ(infos[i].size, one.size);
            EXPECT_EQ(infos[i].fileId, one.fileId);
            EXPECT_EQ(infos[i].modifiedTimeNs, one.modifiedTimeNs);
            EXPECT_EQ(infos[i].isDirectory, one.isDirectory);
            EXPECT_EQ(infos[i].isSymlink, one.isSymlink);
            EXPECT_EQ(infos[i].birthTime, one.birthTime);
        }
    };
    expectSame("plain");
    expectSame("all expected there", &allThere);
    expectSame("every other expected there", &everyOther);
    expectSame("all expected there", &allThere);
    expectSame("every other expected there", &everyOther);
    std::vector<trelFileInfo> infos;
    std::vector<trelWinError> errors;
    FS::GetInfosBelow(tmp.Sub(u""), paths, infos, errors);
    EXPECT_EQ(infos[0].size, 2u);
    EXPECT_EQ(infos[0].name, u"Properties.trel");
    EXPECT_EQ(errors[3], kWinErrorFileNotFound);
    EXPECT_EQ(errors[4], kWinErrorPathNotFound);
    EXPECT_EQ(infos[7].name, u"two.trel");
    EXPECT_EQ(infos[9].name, u"Two.trel");
    EXPECT_EQ(infos[19].size, 1u) << "the file below BOTH";
    EXPECT_EQ(infos[20].size, 1u);
    EXPECT_EQ(infos[21].name, u"BOTH");
    EXPECT_EQ(infos[22].size, 3u);
    EXPECT_EQ(infos[23].size, 4u) << "the file below the Kelvin sign";
    EXPECT_EQ(errors[24], kWinErrorPathNotFound);
    EXPECT_EQ(infos[25].name, u"FILE");
    EXPECT_EQ(infos[26].size, 5u);
    EXPECT_EQ(infos[27].name, u"f.trel");
    EXPECT_EQ(infos[28].size, 2u) << "Properties.trel through the link";

    {
        trelFaultScope faults;
        const int id = faults.FailAlways(trelFsCall::Stat, kWinErrorAccessDenied, u"*refs.trel");
        expectSame("faults armed");
        expectSame("faults armed, all expected there", &allThere);
        FS::GetInfosBelow(tmp.Sub(u""), paths, infos, errors);
        EXPECT_EQ(errors[18], kWinErrorAccessDenied);
        EXPECT_GT(faults.Fired(id), 0u);
    }
}

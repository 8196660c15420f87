/*
 * Runs the vault structure check end to end on a temporary vault and checks what it leaves behind.
 * Covered: the skeleton and default revision scheme of an empty vault, a rerun that changes
 * nothing, plain files in the way of required folders, and file system calls that fail. Each test
 * runs the check, then compares a snapshot of the whole vault tree and searches the server log,
 * which SetUp opens afresh in a temporary folder. The where-used tests build tables in the
 * standard-library project and check the merged rows, the ".back" copy and the delete-snapshot
 * flag.
 */
#include "server/trelCheckStructure.h"

#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string Utf8(trelStringView text)
{
    // The log is read back as bytes and searched for UTF-8 text, so vault paths are converted
    // before being joined to the message prefixes.
    return trel_Utf16ToUtf8(text);
}

// The folders every run must leave in the vault root, whatever was there before.
const char16_t* const kSkeleton[] = {u"_temp", u"_temp\\_transactions", u"obsolete", u"projects",
                                     u"tvxrc", u"tvxrc\\groups",        u"data"};

// In the table layout these tests use, "#D" gives the row count and then the column count: here 5
// rows of 2 cells, matching the five lines that follow.
const std::string kOptionsText = "#D5\t2\r\n"
                                 "PRIMARY_SEPARATOR\t-\r\n"
                                 "SECONDARY_SEPARATOR\t\r\n"
                                 "WORKING_COPY_IDENTIFIER\t+\r\n"
                                 "TRAILING_REV_OPTIONAL_FLAG\t0\r\n"
                                 "USE_SEQUENTIAL_REV\t0\r\n";

// Everything a check of an empty vault makes.
trelFolderSnapshot NewVault()
{
    // The expected tree is built from nothing, so any extra entry the check makes shows up as a
    // snapshot difference.
    trelFolderSnapshot expected;
    for (const char16_t* folder : kSkeleton)
        expected.AddFolder(folder);
    // Listed apart from the skeleton because an existing "revision_def" folder is left as it is;
    // only a new one gets these three scheme files.
    expected.AddFolder(u"tvxrc\\revision_def");
    expected.SetFile(u"tvxrc\\revision_def\\options.trel", trel_TableFileBytes(kOptionsText));
    // "#D1<TAB>2", "A<TAB>Z", each line ending in CR LF.
    expected.SetFile(u"tvxrc\\revision_def\\primary.trel",
                     trel_HexToBytes("FF FE 23 00 44 00 31 00 09 00 32 00 0D 00 0A 00 41 00 09 00 5A 00 0D 00 0A 00"));
    // The secondary scheme has one row of 2 cells, as its "#D1\t2" header says.
    expected.SetFile(u"tvxrc\\revision_def\\secondary.trel", trel_TableFileBytes("#D1\t2\r\n01\t99\r\n"));
    return expected;
}

class CheckStructureTest : public ::testing::Test {
protected:
    // Every test logs into its own temporary file, so Logged only ever sees lines from that test.
    void SetUp() override { ASSERT_TRUE(trel_GetServerLog().Open(m_logFolder.Sub(u"server.log"), 0x3FFFF)); }
    void TearDown() override { trel_GetServerLog().Close(); }

    std::string Log() { return trel_ReadTestFile(m_logFolder.Sub(u"server.log")); }
    // A plain substring search over the whole log, so callers may pass just the start of a line.
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    trelFolderSnapshot Vault() { return trelFolderSnapshot::Take(m_vault.Root()); }
    // The one entry of a folder of the vault whose name begins "data_"; empty
    // when there is none or more than one.
    trelString OnlyTempName(trelStringView folder)
    {
        std::vector<trelFileInfo> entries;
        EXPECT_EQ(0u, trelFileSystem::ListDirectory(m_vault.Sub(folder), entries));
        trelString found;
        for (const trelFileInfo& entry : entries) {
            // rfind with position 0 only matches at the start, so this is a prefix test for
            // "data_".
            if (entry.name.rfind(u"data_", 0) == 0) {
                // A second match makes the result empty, so a caller that asserts a non-empty name
                // also proves exactly one file was moved there.
                if (!found.empty())
                    return {};
                found = entry.name;
            }
        }
        return found;
    }

    trelTempFolder m_logFolder;
    trelTempVault m_vault;
};

TEST_F(CheckStructureTest, EmptyVaultGetsSkeletonAndDefaultRevisionScheme)
{
    trelCheckStructure check;
    check.Run(m_vault.Root());
    EXPECT_TRUE(trel_SameSnapshot(NewVault(), Vault()));
    EXPECT_TRUE(Logged("Created Directory: " + Utf8(m_vault.Sub(u"tvxrc\\revision_def"))));
    // No where-used table exists, so nothing was repaired and the flag stays false.
    EXPECT_FALSE(check.GetDeleteSnapshot());
    // The "projects" folder is empty, so no project was examined.
    EXPECT_EQ(0u, check.GetResults().GetProjectCount());

    // A second run changes nothing and creates nothing.
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(m_logFolder.Sub(u"server.log"))));
    trel_GetServerLog().Close();
    ASSERT_TRUE(trel_GetServerLog().Open(m_logFolder.Sub(u"server.log"), 0x3FFFF));
    const trelFolderSnapshot before = Vault();
    trelCheckStructure again;
    // The root is given without its trailing '\' this time, so both forms of the root are
    // exercised.
    again.Run(trel_RemoveTrailingSlash(m_vault.Root()));
    EXPECT_TRUE(trel_SameSnapshot(before, Vault()));
    EXPECT_FALSE(Logged("Created Directory"));
}

TEST_F(CheckStructureTest, PlainFilesInTheWayAreMovedAside)
{
    // A path ending in '\' with empty text makes a folder; every other entry is a file with the
    // given content.
    trel_MakeTree(m_vault.Root(), {{u"data", "in the way"},
                                   {u"_temp", "temp file"},
                                   {u"tvxrc\\revision_def", "scheme file"},
                                   {u"projects\\stray.txt", "stray"},
                                   {u"projects\\Alpha\\", ""}});
    trelCheckStructure check;
    check.Run(m_vault.Root());

    trelFolderSnapshot vault = Vault();
    // "_temp" went into the root itself, before the folder was made.
    const trelString tempFile = OnlyTempName(u"");
    ASSERT_FALSE(tempFile.empty());
    EXPECT_EQ("temp file", vault.Entries().at(tempFile).bytes);
    // "data", "tvxrc\revision_def" and the stray file went into "_temp".
    std::vector<trelFileInfo> moved;
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(m_vault.Sub(u"_temp"), moved));
    std::multiset<std::string> movedBytes;
    for (const trelFileInfo& entry : moved) {
        // Folders such as "_transactions" stay; only the moved plain files are collected.
        if (entry.isDirectory)
            continue;
        EXPECT_EQ(0u, entry.name.rfind(u"data_", 0)) << Utf8(entry.name);
        // Snapshot entries are keyed by path relative to the root, joined with '\'.
        movedBytes.insert(vault.Entries().at(u"_temp\\" + entry.name).bytes);
    }
    // The temporary names are free names found at run time, so the moved files are matched by
    // content, as a multiset.
    EXPECT_EQ((std::multiset<std::string>{"in the way", "scheme file", "stray"}), movedBytes);
    // The expected text stops at "data_" because the rest of the temporary name is not known in
    // advance.
    EXPECT_TRUE(Logged("Moved offending file: " + Utf8(m_vault.Sub(u"data")) +
                       " to temporary location: " + Utf8(m_vault.Sub(u"_temp\\data_"))));

    // What is left is the new vault with one project.
    trelFolderSnapshot expected = NewVault();
    for (const char16_t* folder :
         {u"projects\\Alpha", u"projects\\Alpha\\obsolete", u"projects\\Alpha\\tvxrc", u"projects\\Alpha\\latest"})
        expected.AddFolder(folder);
    // With the moved files taken out, the tree must equal a new vault plus Alpha's three folders.
    vault.Remove(tempFile);
    for (const trelFileInfo& entry : moved)
        if (!entry.isDirectory)
            vault.Remove(u"_temp\\" + entry.name);
    EXPECT_TRUE(trel_SameSnapshot(expected, vault));
    // Only Alpha counts: "stray.txt" was a plain file, moved aside rather than checked as a
    // project.
    EXPECT_EQ(1u, check.GetResults().GetProjectCount());
    EXPECT_TRUE(Logged("Checked project: Alpha"));
}

TEST_F(CheckStructureTest, ExistingVaultIsLeftAsItIs)
{
    trel_MakeTree(m_vault.Root(), {{u"_temp\\_transactions\\", ""},
                                   {u"obsolete\\", ""},
                                   {u"tvxrc\\groups\\g.trel", "group"},
                                   {u"tvxrc\\revision_def\\", ""},
                                   {u"data\\cache.store", "cache"},
                                   {u"projects\\Alpha\\latest\\a.sldprt", "part"},
                                   {u"projects\\Alpha\\obsolete\\", ""},
                                   {u"projects\\Alpha\\tvxrc\\", ""},
                                   {u"projects\\Beta\\docs.trel", "docs"}});
    // Taken before the run, so every existing file and folder must survive unchanged; only Beta is
    // missing its three standard folders.
    trelFolderSnapshot expected = Vault();
    for (const char16_t* folder : {u"projects\\Beta\\obsolete", u"projects\\Beta\\tvxrc", u"projects\\Beta\\latest"})
        expected.AddFolder(folder);

    trelCheckStructure check;
    check.Run(m_vault.Root());
    // The empty revision scheme folder stays empty.
    EXPECT_TRUE(trel_SameSnapshot(expected, Vault()));
    // Alpha already had all three folders and is still counted, so the count is 2.
    EXPECT_EQ(2u, check.GetResults().GetProjectCount());
    EXPECT_FALSE(Logged("Created Directory: " + Utf8(m_vault.Sub(u"projects\\Alpha"))));
}

TEST_F(CheckStructureTest, FolderThatCannotBeMadeIsLoggedAndTheRestGoesOn)
{
    // Injects failures into the file system layer for the lifetime of this scope: here folder
    // creation fails with access denied for any path ending in "\obsolete".
    trelFaultScope faults;
    faults.Fail(trelFsCall::CreateDirectory, kWinErrorAccessDenied, u"*\\obsolete");
    trelCheckStructure check;
    check.Run(m_vault.Root());

    trelFolderSnapshot expected = NewVault();
    // Only the root "obsolete" folder is missing; every later folder and the scheme files were
    // still made, which shows the check carries on past a failure.
    expected.Remove(u"obsolete");
    EXPECT_TRUE(trel_SameSnapshot(expected, Vault()));
    EXPECT_TRUE(Logged("trelCheckStructure::CreateDir(" + Utf8(m_vault.Sub(u"obsolete")) +
                       ") failed with error: Access is denied. (5). Directory should be created manually."));
}

TEST_F(CheckStructureTest, FileThatCannotBeMovedKeepsItsPlace)
{
    trel_MakeTree(m_vault.Root(), {{u"data", "in the way"}});
    {
        trelFaultScope faults;
        // Every move of the "data" file fails, as if another process held it open.
        faults.FailAlways(trelFsCall::Move, kWinErrorSharingViolation, u"*\\data");
        trelCheckStructure check;
        check.Run(m_vault.Root());
    }

    trelFolderSnapshot expected = NewVault();
    // The file keeps its place, and no "data" folder could be made in its stead.
    expected.Remove(u"data");
    expected.SetFile(u"data", "in the way");
    EXPECT_TRUE(trel_SameSnapshot(expected, Vault()));
    EXPECT_TRUE(Logged("Could not move offending file: " + Utf8(m_vault.Sub(u"data")) +
                       " to temporary location: " + Utf8(m_vault.Sub(u"_temp\\data_"))));
    // The trailing "\r" ends the match at the path, so only a line about "data" itself would
    // count.
    EXPECT_FALSE(Logged("Created Directory: " + Utf8(m_vault.Sub(u"data")) + "\r"));
}

// A scheme file that cannot be written leaves no scheme folder at all, so
// that the next start writes the whole scheme.
TEST_F(CheckStructureTest, FailedRevisionSchemeLeavesNothingBehind)
{
    // One pass for each scheme file, each failing while that file is written.
    for (const char16_t* pattern : {u"*primary.trel", u"*secondary.trel"}) {
        SCOPED_TRACE(Utf8(pattern));
        // Removing "tvxrc" makes each pass start without a scheme folder; on the first pass there
        // may be nothing to delete, which trel_DoneOrMissing accepts.
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteTree(m_vault.Sub(u"tvxrc"))));
        {
            trelFaultScope faults;
            faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, pattern);
            trelCheckStructure check;
            check.Run(m_vault.Root());
        }
        trelFolderSnapshot expected = NewVault();
        // No part of the scheme folder remains, not even the scheme files whose writes did not
        // fail.
        expected.Remove(u"tvxrc\\revision_def");
        EXPECT_TRUE(trel_SameSnapshot(expected, Vault()));
        EXPECT_TRUE(Logged("could not write the revision scheme file"));

        trelCheckStructure again;
        // Without faults, the next run writes the whole scheme and the vault matches a new one.
        again.Run(m_vault.Root());
        EXPECT_TRUE(trel_SameSnapshot(NewVault(), Vault()));
    }
}

TEST_F(CheckStructureTest, FailedMoveOfTheSchemeFolderLeavesNothingBehind)
{
    {
        trelFaultScope faults;
        // A move whose path ends in "revision_def" fails with access denied.
        faults.Fail(trelFsCall::Move, kWinErrorAccessDenied, u"*revision_def");
        trelCheckStructure check;
        check.Run(m_vault.Root());
    }
    trelFolderSnapshot expected = NewVault();
    expected.Remove(u"tvxrc\\revision_def");
    EXPECT_TRUE(trel_SameSnapshot(expected, Vault()));
    // The failure is reported as a failed CreateDir of the scheme folder.
    EXPECT_TRUE(Logged("trelCheckStructure::CreateDir(" + Utf8(m_vault.Sub(u"tvxrc\\revision_def")) + ") failed"));
}

// ---------------------------------------------------------------- where-used tables

class WhereUsedTest : public CheckStructureTest {
protected:
    // The folder name is in lower case while the standard-library constant has capitals, yet the
    // repair still finds this project's tables.
    static constexpr char16_t kProject[] = u"projects\\gearcrate references\\";
    trelString TablePath(trelStringView document)
    {
        // A document's table sits at project\document\Not Revision Managed\whereused.trel.
        return m_vault.Sub(trelString(kProject) + trelString(document) + u"\\Not Revision Managed\\whereused.trel");
    }
    void Make(trelStringView document, const std::string& text)
    {
        ASSERT_TRUE(trel_WriteTestFile(TablePath(document), trel_TableFileBytes(text)));
    }
};

TEST_F(WhereUsedTest, DistinctRowsAreLeftAlone)
{
    // These two rows differ only in the count column, like the rows merged in the next test. Here
    // no line is repeated exactly, so the table counts as clean and is neither rewritten nor
    // copied.
    const std::string text = "#D2\t8\r\n"
                             "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"
                             "a.sldasm\tx\ty\t5\tp\t1\t0\tz\r\n";
    Make(u"bolt_sldprt", text);
    // A plain file beside the document folders is passed over without an open error.
    trel_MakeTree(m_vault.Sub(kProject), {{u"notes.txt", "text"}});
    trelCheckStructure check;
    check.Run(m_vault.Root());
    EXPECT_EQ(trel_TableFileBytes(text), trel_ReadTestFile(TablePath(u"bolt_sldprt")));
    EXPECT_FALSE(trelFileSystem::Exists(TablePath(u"bolt_sldprt") + u".back"));
    EXPECT_FALSE(check.GetDeleteSnapshot());
    EXPECT_FALSE(Logged("Need to fix"));
    EXPECT_FALSE(Logged("Error opening"));
}

TEST_F(WhereUsedTest, DuplicatedRowsAreMergedWithABackCopy)
{
    // Rows differing only in the count merge to the smallest count; a row
    // with count 0 stays, even beside a row equal to it but for the count.
    const std::string bolt = "#D5\t8\r\n"
                             "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"
                             "a.sldasm\tx\ty\t5\tp\t1\t0\tz\r\n"
                             "b.sldasm\tx\ty\t0\tp\t1\t0\tz\r\n"
                             "b.sldasm\tx\ty\t3\tp\t1\t0\tz\r\n"
                             "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n";
    // Seven columns with the count as index column: the merged rows gain an
    // empty eighth cell and the index column is kept.
    const std::string nut = "#3\r\n#D3\t7\r\n"
                            "a.sldasm\tx\ty\t5\tp\t1\t0\r\n"
                            "a.sldasm\tx\ty\t2\tp\t1\t0\r\n"
                            "a.sldasm\tx\ty\t5\tp\t1\t0\r\n";
    // In bolt the a-rows have counts 2, 5 and 2 and become one row with 2, while b 0 and b 3 both
    // stay: the header drops from 5 rows to 3. The rows come out in the order b 0, a 2, b 3.
    Make(u"bolt_sldprt", bolt);
    // In nut the counts 5, 2 and 5 merge to 2: the header goes from 3 rows of 7 cells to 1 row of
    // 8, and the "#3" line is kept.
    Make(u"nut_sldprt", nut);
    trelCheckStructure check;
    check.Run(m_vault.Root());

    EXPECT_EQ(trel_TableFileBytes("#D3\t8\r\n"
                                  "b.sldasm\tx\ty\t0\tp\t1\t0\tz\r\n"
                                  "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"
                                  "b.sldasm\tx\ty\t3\tp\t1\t0\tz\r\n"),
              trel_ReadTestFile(TablePath(u"bolt_sldprt")));
    EXPECT_EQ(trel_TableFileBytes("#3\r\n#D1\t8\r\n"
                                  "a.sldasm\tx\ty\t2\tp\t1\t0\t\r\n"),
              trel_ReadTestFile(TablePath(u"nut_sldprt")));
    // The ".back" copy holds the table exactly as it was before the merge.
    EXPECT_EQ(trel_TableFileBytes(bolt), trel_ReadTestFile(TablePath(u"bolt_sldprt") + u".back"));
    EXPECT_EQ(trel_TableFileBytes(nut), trel_ReadTestFile(TablePath(u"nut_sldprt") + u".back"));
    EXPECT_TRUE(check.GetDeleteSnapshot());
    EXPECT_TRUE(Logged("Need to fix whereused file: " + Utf8(TablePath(u"bolt_sldprt"))));
    // One summary line for the project, counting both documents.
    EXPECT_TRUE(Logged("trelCheckStructure on Gearcrate References. Documents: 2  Fix time: "));
}

// The row count of the header only sizes the set of lines seen; a count far
// beyond the file's lines must not make the check ask for that much memory.
TEST_F(WhereUsedTest, HeaderCountBeyondTheLinesIsHarmless)
{
    Make(u"bolt_sldprt", "#0\r\n#D10000000\t8\r\n"
                         "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"
                         "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n");
    // Records the largest single allocation made while the check runs; it must stay under 1u <<
    // 20, that is 1,048,576 bytes.
    trelAllocWatch watch;
    trelCheckStructure check;
    check.Run(m_vault.Root());
    EXPECT_LT(watch.Largest(), 1u << 20);
    // The header is rewritten from the lines actually kept: one row, not 10000000.
    EXPECT_EQ(trel_TableFileBytes("#0\r\n#D1\t8\r\na.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"),
              trel_ReadTestFile(TablePath(u"bolt_sldprt")));
}

TEST_F(WhereUsedTest, TableIsNotTouchedWithoutItsCopyOrWhenItCannotBeWritten)
{
    const std::string text = "#D2\t8\r\n"
                             "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n"
                             "a.sldasm\tx\ty\t2\tp\t1\t0\tz\r\n";
    struct Case {
        trelFsCall call;
        bool backExpected;
    };
    // A failed copy leaves no ".back" file and no rewrite; a failed replace leaves the ".back"
    // file but the table unchanged.
    for (const Case& c : {Case{trelFsCall::Copy, false}, Case{trelFsCall::Replace, true}}) {
        // Each case starts from a fresh table, with no ".back" file left from the case before.
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteTree(m_vault.Sub(u"projects"))));
        Make(u"bolt_sldprt", text);
        {
            trelFaultScope faults;
            faults.FailAlways(c.call, kWinErrorDiskFull, u"*whereused.trel*");
            trelCheckStructure check;
            check.Run(m_vault.Root());
            // The flag is set once duplicates are found, whether or not the rewrite then
            // succeeded.
            EXPECT_TRUE(check.GetDeleteSnapshot());
        }
        EXPECT_EQ(trel_TableFileBytes(text), trel_ReadTestFile(TablePath(u"bolt_sldprt")));
        EXPECT_EQ(c.backExpected, trelFileSystem::Exists(TablePath(u"bolt_sldprt") + u".back"));
    }
}

TEST_F(WhereUsedTest, TableThatCannotBeOpenedIsLogged)
{
    Make(u"bolt_sldprt", "#D1\t8\r\na\tb\tc\t1\te\t1\t0\tz\r\n");
    trelFaultScope faults;
    // Both opening and reading fail, so the table cannot be read in any way.
    faults.FailAlways(trelFsCall::Open, kWinErrorSharingViolation, u"*whereused.trel");
    faults.FailAlways(trelFsCall::Read, kWinErrorSharingViolation, u"*whereused.trel");
    trelCheckStructure check;
    check.Run(m_vault.Root());
    EXPECT_TRUE(Logged("Error opening whereused.trel to check: " + Utf8(TablePath(u"bolt_sldprt"))));
    // Nothing was repaired, so the cache snapshot is kept.
    EXPECT_FALSE(check.GetDeleteSnapshot());
}

} // namespace

/*
 * Exercises the created-time manager through a temporary vault whose object manager is installed
 * for each test. It checks the exact bytes of the saved table, lookups in any case, the refusal of
 * bad requests and of names the vault already holds, the reading of irregular table files, and
 * that a failed write leaves both the records and the file unchanged. Each test takes the manager
 * from the vault's object manager, so the document pool and the manager answer from the same
 * records.
 */
#include "server/trelCreatedTimeManager.h"

#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Members are built in declaration order, so the vault and log folder exist before the constructor
// body uses them, and they are destroyed only after the destructor has closed the log and
// uninstalled the object manager.
struct CreatedTimeVault {
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    CreatedTimeVault()
    {
        // Path points inside tvxrc, so the folder is made before anything can be saved there.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
    }
    ~CreatedTimeVault()
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    trelString Path() const { return vault.Sub(u"tvxrc\\forward_doc_info.trel"); }
    std::string File() const
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(Path(), bytes));
        return bytes;
    }
    std::string Log() const
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(logFolder.Sub(u"server.log"), bytes));
        return bytes;
    }
};

// UTF-16LE with the byte-order mark, written out by hand.
std::string Utf16File(const std::string& ascii)
{
    // Each ASCII character followed by a zero byte is its UTF-16LE code unit; for example "#1"
    // becomes FF FE 23 00 31 00.
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(trelCreatedTimeManager, RecordsAreSavedInTheTableForm)
{
    CreatedTimeVault v;
    trelCreatedTimeManager& m = *v.om.GetCreatedTimeManager();
    // Times pair with names by position, so the first name gets 1 and the second gets 1000.
    std::vector<int32_t> times{1, 1000};
    // The same name twice in one request: one record, the second's values.
    EXPECT_EQ(m.SetForwardDocsCreatedTime({u"Part1.mbfprt", u"PART1.MBFPRT"}, &times, {u"Old", u"Default"}).GetCode(),
              0);
    // One index line, then a header for one row of three columns, then the lower-cased name, 1000
    // in decimal and Default, with CRLF line ends.
    EXPECT_EQ(v.File(), Utf16File("#1\r\n#D1\t3\r\npart1.mbfprt\t1000\tDefault\r\n"));
    EXPECT_EQ(m.GetCreatedTime(u"PART1.mbfprt"), 1000);
    EXPECT_EQ(m.GetConfig(u"part1.MBFPRT"), u"Default");
    EXPECT_EQ(v.om.dpGetCreatedTime(u"Part1.mbfprt", u""), 1000) << "the pool answers from the records";
    EXPECT_EQ(m.GetCreatedTime(u"other.mbfprt"), -1);
    EXPECT_EQ(m.GetConfig(u"other.mbfprt"), u"");

    // Read back by a fresh manager.
    trelCreatedTimeManager again;
    // A manager outside the object manager reads the file through Init, which shows the record
    // reached disk.
    again.Init();
    EXPECT_EQ(again.GetCreatedTime(u"part1.mbfprt"), 1000);

    // An unknown name answers 22; a known one matches in any case.
    EXPECT_EQ(m.Remove(u"nothing.mbfprt").GetCode(), 22);
    EXPECT_EQ(m.Remove(u"Part1.MBFPRT").GetCode(), 0);
    EXPECT_FALSE(trelFileSystem::Exists(v.Path())) << "the last record gone, the file goes";
}

TEST(trelCreatedTimeManager, BadArgumentsAndVaultDocumentsAreRefused)
{
    CreatedTimeVault v;
    trelCreatedTimeManager& m = *v.om.GetCreatedTimeManager();
    std::vector<int32_t> one{5}, two{5, 6};
    // Each refusal happens before anything is stored: no times, too few configurations, and more
    // times than names.
    EXPECT_EQ(m.SetForwardDocsCreatedTime({u"a.mbfprt"}, nullptr, {u""}).GetCode(), 13);
    EXPECT_EQ(m.SetForwardDocsCreatedTime({u"a.mbfprt"}, &one, {}).GetCode(), 13);
    EXPECT_EQ(m.SetForwardDocsCreatedTime({u"a.mbfprt"}, &two, {u""}).GetCode(), 13);
    EXPECT_EQ(m.GetCount(), 0u);

    // Once dpAdd puts InVault.mbfprt in the vault, its entry is skipped while new.mbfprt in the
    // same request still takes its time by position, 6; the answer 6 reports the skip.
    ASSERT_TRUE(v.om.dpAdd(u"InVault.mbfprt", u"proj", u"A", u"", u"", u"", u"", 10, 10));
    EXPECT_EQ(m.SetForwardDocsCreatedTime({u"invault.MBFPRT", u"new.mbfprt"}, &two, {u"", u"C"}).GetCode(), 6);
    EXPECT_EQ(m.GetCreatedTime(u"invault.mbfprt"), -1);
    EXPECT_EQ(m.GetCreatedTime(u"new.mbfprt"), 6);
}

TEST(trelCreatedTimeManager, OddFilesAreReadWithoutLosingRows)
{
    struct Case {
        const char* text;
        int expectedTime;
        const char* expectedConfig;
    };
    const Case cases[] = {
        // Two rows for one name: the first holds.
        {"#1\r\n#D2\t3\r\nA.mbfprt\t7\tFirst\r\na.MBFPRT\t8\tSecond\r\n", 7, "First"},
        // No index line: the rows are still the records.
        {"#D1\t3\r\na.mbfprt\t9\tCfg\r\n", 9, "Cfg"},
        // A time that is no number reads as 0; a missing configuration as empty.
        {"#1\r\n#D1\t2\r\na.mbfprt\tsoon\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh vault per case, so one file's records cannot reach the next case.
        CreatedTimeVault v;
        ASSERT_TRUE(trel_WriteTestFile(v.Path(), trel_TableFileBytes(c.text)));
        trelCreatedTimeManager& m = *v.om.GetCreatedTimeManager();
        m.Init();
        EXPECT_EQ(m.GetCount(), 1u) << c.text;
        EXPECT_EQ(m.GetCreatedTime(u"a.mbfprt"), c.expectedTime) << c.text;
        EXPECT_EQ(m.GetConfig(u"a.mbfprt"), trel_Utf8ToUtf16(c.expectedConfig)) << c.text;
        std::vector<int32_t> t{3};
        // This save rewrites the file, and the count of 2 shows the irregular row was kept as a
        // record and written back.
        ASSERT_EQ(m.SetForwardDocsCreatedTime({u"b.mbfprt"}, &t, {u""}).GetCode(), 0);
        EXPECT_EQ(m.GetCount(), 2u) << "the old record survives the save";
    }
}

TEST(trelCreatedTimeManager, AFailedWriteIsAFailureAndChangesNoRecord)
{
    CreatedTimeVault v;
    trelCreatedTimeManager& m = *v.om.GetCreatedTimeManager();
    std::vector<int32_t> first{100}, second{200, 300};
    // A first save gives a known file to compare against after the failures.
    ASSERT_EQ(m.SetForwardDocsCreatedTime({u"a.mbfprt"}, &first, {u"A"}).GetCode(), 0);
    const std::string saved = v.File();
    {
        trelFaultScope faults;
        // Every Replace of the table file fails as if the disk were full, so the manager keeps a
        // at 100 with configuration A and never gains b.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*forward_doc_info.trel");
        EXPECT_EQ(m.SetForwardDocsCreatedTime({u"a.mbfprt", u"b.mbfprt"}, &second, {u"B", u"C"}).GetCode(), 50);
        EXPECT_EQ(m.GetCreatedTime(u"a.mbfprt"), 100);
        EXPECT_EQ(m.GetConfig(u"a.mbfprt"), u"A");
        EXPECT_EQ(m.GetCreatedTime(u"b.mbfprt"), -1);
    }
    EXPECT_EQ(v.File(), saved);
    {
        // Removing the last record deletes the file; a delete whose folder
        // cannot be made durable is no successful write.
        trelFaultScope faults;
        faults.Fail(trelFsCall::Sync, kWinErrorWriteFault, u"*tvxrc");
        // A.mbfprt matches the record a.mbfprt despite the case, so this is the only record and
        // its removal reaches the delete.
        EXPECT_EQ(m.Remove(u"A.mbfprt").GetCode(), 50);
        EXPECT_EQ(m.GetCreatedTime(u"a.mbfprt"), 100) << "the record stays";
    }
    // The next change writes every record again.
    ASSERT_EQ(m.SetForwardDocsCreatedTime({u"b.mbfprt"}, &first, {u"B"}).GetCode(), 0);
    // a keeps 100 and A, and b takes 100 from first with configuration B, written in name order.
    EXPECT_EQ(v.File(), Utf16File("#1\r\n#D2\t3\r\na.mbfprt\t100\tA\r\nb.mbfprt\t100\tB\r\n"));
}

} // namespace

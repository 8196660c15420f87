/*
 * Tests of the data manager's path builders and table accessors against a temporary vault. They
 * cover how a document name and a revision label map to folders under projects\, and how names
 * that cannot be vault path parts give an empty path or no table without a single file-system
 * call. They also cover how an empty project or revision is filled in from an installed object
 * manager's pool, and how tables read or copied keep their file paths. Each test builds its vault
 * before the data manager, and every expected path is built with vault.Sub.
 */
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "records/trelConfigData.h"
#include "records/trelHistoryData.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelOwnerData.h"
#include "records/trelProjectAttributesData.h"
#include "tree/trelTreeCustomPropertyData.h"
#include "records/trelPropertyData2.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Each UTF-16 unit becomes one char, so only ASCII text survives intact; this is enough for the
// test names and makes failed comparisons print readable text.
std::string Narrow(trelStringView text)
{
    return std::string(text.begin(), text.end());
}

TEST(trelDataManagerPaths, DocumentAndRevisionPaths)
{
    trelTempVault vault;
    trelDataManager dm;
    struct Case {
        trelString got;
        trelString expected;
    } cases[] = {
        {dm.GetDocumentFolder(u"a.b.c", u"P"), vault.Sub(u"projects\\P\\a.b_c\\")},
        {dm.GetRevisionFolder(u"a.b.c", u"A", u"P"), vault.Sub(u"projects\\P\\a.b_c\\A")},
        {dm.GetRevisionFilePath(u"P", u"a.b.c", u"A"), vault.Sub(u"projects\\P\\a.b_c\\A\\_c")},
        {dm.GetPreviewBitmapPath(u"P", u"a.b.c", u"A"), vault.Sub(u"projects\\P\\a.b_c\\A\\__TREL_PREVIEW_BITMAP")},
        {dm.GetDocumentFolder(u"plain", u"P"), vault.Sub(u"projects\\P\\plain\\")},
        {dm.GetRevisionFilePath(u"P", u"plain", u"B"), vault.Sub(u"projects\\P\\plain\\B\\_")},
        {dm.GetRevisionFilePath(u"P", u"a.b.c", u"A/1"), vault.Sub(u"projects\\P\\a.b_c\\A/1\\_c")},
        {dm.GetLatestFilePath(u"P", u"a.b.c"), vault.Sub(u"projects\\P\\latest\\a.b.c")},
        {dm.GetTempFolder(), vault.Sub(u"_temp")},
        {dm.GetTransactionsFolder(), vault.Sub(u"_temp\\_transactions")},
    };
    // Both sides are narrowed so a mismatch prints the two paths.
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(c.got), Narrow(c.expected));
}

// Every path operation and accessor, given names from outside that cannot
// stand in a vault path, gives the empty path or no table and touches no
// file.
TEST(trelDataManagerPaths, HostileNamesGiveNothingAndReadNothing)
{
    trelTempVault vault;
    trelDataManager dm;
    // The name with an embedded zero is built with an explicit length of 3, because the literal
    // alone would end at the zero.
    const trelString hostile[] = {u"", u".", u"..", u"a\\b", u"a/b", u"c:", trelString(u"a\0b", 3), u"..\\users"};
    trelFaultScope faults;
    // Every file-system call is made to fail, and the count checked at the end must stay zero; any
    // attempt to open or list a file would be counted, even though it fails.
    const int anyCall = faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied);
    // The returned table is taken over so that a non-null result is deleted; the lambda only
    // reports whether it was null.
    auto none = [](trelFileData* table) {
        std::unique_ptr<trelFileData> owned(table);
        return owned == nullptr;
    };
    for (const trelString& bad : hostile) {
        SCOPED_TRACE(Narrow(bad));
        EXPECT_EQ(dm.GetDocumentFolder(u"d.x", bad), u"");
        EXPECT_EQ(dm.GetDocumentFolder(bad, u"P"), u"");
        EXPECT_EQ(dm.GetRevisionFolder(bad, u"A", u"P"), u"");
        // A revision label may hold '/' between safe names.
        const bool badLabel = bad != u"a/b";
        // "a/b" is exempt only where it stands as a revision label; in every other position it is
        // still refused.
        if (badLabel) {
            EXPECT_EQ(dm.GetRevisionFolder(u"d.x", bad, u"P"), u"");
        }
        EXPECT_EQ(dm.GetRevisionFolder(u"d.x", u"A", bad), u"");
        EXPECT_EQ(dm.GetRevisionFilePath(bad, u"d.x", u"A"), u"");
        EXPECT_EQ(dm.GetRevisionFilePath(u"P", bad, u"A"), u"");
        if (badLabel) {
            EXPECT_EQ(dm.GetRevisionFilePath(u"P", u"d.x", bad), u"");
            EXPECT_EQ(dm.GetPreviewBitmapPath(u"P", u"d.x", bad), u"");
            EXPECT_TRUE(none(dm.GetPropertiesData(u"d.x", bad, u"P")));
            EXPECT_TRUE(none(dm.GetConfigData(u"d.x", bad, u"P")));
        }
        EXPECT_EQ(dm.GetPreviewBitmapPath(bad, u"d.x", u"A"), u"");
        EXPECT_EQ(dm.GetLatestFilePath(bad, u"d.x"), u"");
        EXPECT_EQ(dm.GetLatestFilePath(u"P", bad), u"");
        EXPECT_TRUE(none(dm.GetGroupData(bad)));
        EXPECT_TRUE(none(dm.GetTreeData(bad)));
        EXPECT_TRUE(none(dm.GetTreeInfoData(bad)));
        EXPECT_TRUE(none(dm.GetCustomPropertiesData(bad)));
        EXPECT_TRUE(none(dm.GetAccessReadData(bad)));
        EXPECT_TRUE(none(dm.GetAccessWriteData(bad)));
        EXPECT_TRUE(none(dm.GetProjectAttributesData(bad)));
        // Each accessor that takes a document and a project is tried twice, with the bad name
        // first as the document and then as the project.
        for (const auto& [document, project] : {std::pair<trelStringView, trelStringView>{bad, u"P"}, {u"d.x", bad}}) {
            EXPECT_TRUE(none(dm.GetHistoryData(document, project)));
            EXPECT_TRUE(none(dm.GetRevisionsData(document, project)));
            EXPECT_TRUE(none(dm.GetOwnerData(document, project)));
            EXPECT_TRUE(none(dm.GetNonRevManagedRefAttributesData(document, project)));
            EXPECT_TRUE(none(dm.GetPropertiesData(document, u"A", project)));
            // A fresh target for each copy; a false return means nothing was copied into it.
            trelFileData target;
            EXPECT_FALSE(dm.CopyHistoryData(document, project, target));
            EXPECT_FALSE(dm.CopyRevisionsData(document, project, target));
        }
    }
    // A document whose folder name a project keeps for itself has no folder.
    for (const char16_t* reserved : {u"tvxrc", u"LATEST", u"obsolete"}) {
        EXPECT_EQ(dm.GetDocumentFolder(reserved, u"P"), u"");
        EXPECT_EQ(dm.GetRevisionFilePath(u"P", reserved, u"A"), u"");
        EXPECT_TRUE(none(dm.GetOwnerData(reserved, u"P")));
    }
    // '/' alone is allowed in a label, but a label with an empty part, a '..' part, a leading or
    // trailing '/' or a backslash is refused.
    for (const char16_t* label : {u"A/../x", u"/A", u"A//1", u"A/", u"A\\1"})
        EXPECT_EQ(dm.GetRevisionFilePath(u"P", u"d.x", label), u"") << Narrow(label);
    // Zero fired faults proves that none of the calls above reached the file system.
    EXPECT_EQ(faults.Fired(anyCall), 0u);
}

// With an empty project and no pool entry for the document, the project cannot be resolved. Each
// accessor returns null and writes its own log line, which is checked by its exact text.
TEST(trelDataManagerPaths, OwnerTableOfADocumentOutsideThePoolIsNoneWithOneLogLine)
{
    trelTempVault vault;
    trel_GetServerLog().Open(vault.Sub(u"server.log"), trelLog::kMaskNotSet);
    trelDataManager dm;
    EXPECT_EQ(dm.GetOwnerData(u"lost.mbfprt", u""), nullptr);
    EXPECT_EQ(dm.GetNonRevManagedRefAttributesData(u"lost.mbfprt", u""), nullptr);
    // The log is closed before its file is read.
    trel_GetServerLog().Close();
    const std::string log = trel_ReadTestFile(vault.Sub(u"server.log"));
    EXPECT_NE(log.find("trelDataManager::GetOwnerData() -- Unable to resolve project for document: lost.mbfprt"),
              std::string::npos);
    EXPECT_NE(log.find("trelDataManager::GetNonRevManagedRefAttributesData() -- Unable to find valid project. Doc "
                       "name is:lost.mbfprt"),
              std::string::npos);
}

TEST(trelDataManagerPaths, PoolSuppliesProjectAndLatestRevision)
{
    trelTempVault vault;
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    // bolt.mbfprt is added under project Plant at revision C; the remaining arguments are empty or
    // zero.
    ASSERT_TRUE(om.dpAdd(u"bolt.mbfprt", u"Plant", u"C", u"", u"", u"", u"", 0, 0));
    trelDataManager dm;
    trelString project, revision;
    dm.GetDocumentProject(u"BOLT.mbfprt", project);
    dm.GetLatestRevision(u"bolt.mbfprt", revision);
    EXPECT_EQ(project, u"Plant");
    EXPECT_EQ(revision, u"C");
    // project still holds "Plant" from the call above, so the empty result shows that an unknown
    // document clears it rather than leaving it as it was.
    dm.GetDocumentProject(u"nut.mbfprt", project);
    EXPECT_EQ(project, u"");
    EXPECT_EQ(dm.GetDocumentFolder(u"bolt.mbfprt", u""), vault.Sub(u"projects\\Plant\\bolt_mbfprt\\"));
    // Both project and revision are empty, so the pool supplies Plant and C, giving
    // ...\Plant\bolt_mbfprt\C\_mbfprt.
    EXPECT_EQ(dm.GetRevisionFilePath(u"", u"bolt.mbfprt", u""), vault.Sub(u"projects\\Plant\\bolt_mbfprt\\C\\_mbfprt"));
    EXPECT_EQ(dm.GetRevisionFolder(u"nut.mbfprt", u"A", u""), u"");
    // Uninstalled so that no later test sees this pool.
    trel_UninstallObjectManager(&om);
}

// The access table of a project whose tvxrc folder does not exist still comes back, with no rows.
// Flushing it only succeeds after the folder is created.
TEST(trelDataManagerPaths, MissingTablesAreEmptyAndFlushingCreatesThem)
{
    trelTempVault vault;
    trelDataManager dm;
    std::unique_ptr<trelFileData> read(dm.GetAccessReadData(u"Plant"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetRowCount(), 0);
    ASSERT_TRUE(trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Plant\\tvxrc")) == 0);
    ASSERT_TRUE(read->AddRowFromArray({u"bob", u"U", u"+"}));
    ASSERT_TRUE(read->Flush());
    // The expected bytes are built from the table's text form: a header line, then the one row.
    EXPECT_EQ(trel_ReadTestFile(vault.Sub(u"projects\\Plant\\tvxrc\\access_read.trel")),
              trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n"));
}

// Tables copied from files written by hand report the source file as their path and hold its
// cells.
TEST(trelDataManagerPaths, CopiedTablesKeepTheSourcePath)
{
    trelTempVault vault;
    const trelString folder = vault.Sub(u"projects\\Plant\\bolt_mbfprt\\");
    ASSERT_TRUE(trel_WriteTestFile(folder + u"revisions.trel", trel_TableFileBytes("#D1\t4\r\nA\t\t0\t0\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(folder + u"history.trel",
                                   trel_TableFileBytes("#D1\t4\r\n01/02/2020 10:00:00\tbob\tcheckin\tfirst\r\n")));
    trelDataManager dm;
    trelFileData revisions, history;
    ASSERT_TRUE(dm.CopyRevisionsData(u"bolt.mbfprt", u"Plant", revisions));
    ASSERT_TRUE(dm.CopyHistoryData(u"bolt.mbfprt", u"Plant", history));
    EXPECT_EQ(revisions.GetFilePath(), folder + u"revisions.trel");
    EXPECT_EQ(revisions.GetCellString(0, 0), u"A");
    EXPECT_EQ(history.GetFilePath(), folder + u"history.trel");
    EXPECT_EQ(history.GetCellString(0, 2), u"checkin");
    // With an empty project and no pool to supply one, the copy fails.
    EXPECT_FALSE(dm.CopyRevisionsData(u"bolt.mbfprt", u"", revisions));
}

} // namespace

namespace {

// A document not in the vault takes its active configuration from the created-time records.
// frame.mbfasm is registered with time 100 and configuration Long; any other document gives the
// empty string.
TEST(trelDataManagerPaths, ActiveConfigurationOfADocumentNotInTheVaultComesFromTheCreatedTimeRecords)
{
    trelTempVault vault;
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")), 0u);
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    const std::vector<int32_t> times{100};
    ASSERT_EQ(om.GetCreatedTimeManager()->SetForwardDocsCreatedTime({u"frame.mbfasm"}, &times, {u"Long"}).GetCode(), 0);
    trelDataManager dm;
    EXPECT_EQ(dm.GetActiveConfiguration(u"frame.mbfasm", u"A", u"Plant"), u"Long");
    EXPECT_EQ(dm.GetActiveConfiguration(u"other.mbfasm", u"A", u"Plant"), u"");
    trel_UninstallObjectManager(&om);
}

} // namespace

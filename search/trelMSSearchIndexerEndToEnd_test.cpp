// The catalog indexer end to end on a generated vault: the build registers
// the real filter library with the real registration program, writes every
// index file, the service filters them, reports and find-next candidates
// come from the catalog, and removal takes away exactly what the build made.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "records/trelCatalogStatus.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReportEntry.h"
#include "search/trelMSSearchIndexer.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/wait.h>

namespace {

// Each test starts from a fresh vault of 40 generated documents with no revision files. SetUp
// installs the object manager, swaps in this fixture's memory tree and switches EnableMSSearch on
// before any indexer is made. TearDown undoes these steps in reverse order.
class CatalogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        trelTestVaultShape shape;
        shape.documents = 40;
        shape.revisionFiles = false;
        m_model = trel_MakeTestVaultModel(shape);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        // SetInstance hands back the tree that was installed before, and TearDown puts it back.
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
        ASSERT_TRUE(m_om.Init(false));
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        settings.EnableMSSearch = 1;
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
        // Points the indexer at the build's program folder, so the real filter library and
        // registration program are found there. TearDown clears it again.
        trelMSSearchIndexer::SetProgramFolderForTest(trelFileSystem::FromNative(TREL_PROGRAM_DIR));
    }
    void TearDown() override
    {
        trelMSSearchIndexer::SetProgramFolderForTest(u"");
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }
    // Adds up the revisions of every generated document. This is the number of index files the
    // build must write and the number of documents the catalog must count once filtering is done.
    size_t RevisionCount() const
    {
        size_t n = 0;
        for (const trelGenDocument& d : m_model.documents)
            n += d.revisions.size();
        return n;
    }
    // Names are case-folded into a set, so two reports compare equal whatever their order, casing
    // or repeated rows.
    static std::set<trelString> Names(trelResponseGenerateAdvFindReport& response)
    {
        std::set<trelString> names;
        for (size_t i = 0; i < response.GetCount(); ++i)
            names.insert(trel_FoldCase(response.GetEntry(i)->m_strName));
        return names;
    }
    // Scan must come before FilterPending, so that the files the build just wrote are queued
    // before the service filters them.
    void FilterAll()
    {
        trelIndexService::Scan();
        trelIndexService::FilterPending();
    }

    // Declared first, so it is built before everything else in the fixture and destroyed after it,
    // and the temporary registry outlives the indexer and object manager.
    trelTempRegistry m_registry;
    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
};

TEST_F(CatalogEndToEnd, BuildFilterQueryChangeAndRemove)
{
    trelMSSearchIndexer indexer;
    indexer.Init();
    // Waits for the registration program that Init started, so the registry checks below see its
    // results.
    indexer.JoinRegistration();
    // No child is left behind: the registration program was reaped.
    int status = 0;
    // With WNOHANG, waitpid(-1) returns -1 with ECHILD only when the process has no children at
    // all. An unreaped or still-running child would give its pid or 0 instead.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The filter is registered, the catalog made with its scope and properties.
    uint32_t type = 0;
    std::string data;
    // A result of 0 means the value exists. Its contents are not checked here.
    EXPECT_EQ(trelRegistry::QueryValue(HKEY_CLASSES_ROOT, u".tvxi\\PersistentHandler", u"", &type, &data), 0u);
    EXPECT_EQ(
        trelRegistry::QueryValue(HKEY_LOCAL_MACHINE,
                                 u"SYSTEM\\CurrentControlSet\\Control\\ContentIndex\\Catalogs\\Trelwise\\Properties",
                                 u"d5cdd505-2e9c-101b-9397-08002b2cf9ae docname", &type, &data),
        0u);
    // The registry data comes back as raw UTF-16LE bytes, so it is converted before being
    // compared.
    EXPECT_EQ(trel_FromUtf16LeBytes(data), u"31,4,1,1");

    // Every document revision has its index file.
    const trelString indexFolder = m_vault.Sub(u"data\\MSSearch");
    // Counts only regular files whose relative path is longer than the ".tvxi" suffix and ends
    // with it.
    size_t files = 0;
    const trelFolderSnapshot written = trelFolderSnapshot::Take(indexFolder);
    for (const auto& [relative, entry] : written.Entries())
        if (!entry.isDirectory && relative.size() > 5 && relative.substr(relative.size() - 5) == u".tvxi")
            ++files;
    EXPECT_EQ(files, RevisionCount());
    trelGlobalSettings settings;
    m_om.GetGlobalSettings(settings);
    // The build clears the rebuild flag once every index file is written.
    EXPECT_EQ(settings.IndexNeedsRebuild, 0);

    // The service filters them and counts them.
    FilterAll();
    trelCatalogStatus catalogStatus;
    indexer.GetCatalogStatus(catalogStatus);
    EXPECT_EQ(catalogStatus.GetValue(0), 1);
    EXPECT_EQ(catalogStatus.GetValue(1), 1);
    EXPECT_EQ(catalogStatus.GetValue(2), 1);
    EXPECT_EQ(catalogStatus.GetValue(3), 1);
    // After FilterAll, slot 4 must equal the revision count and slot 5 must be 0. Slot text 1 is
    // the index folder.
    EXPECT_EQ(catalogStatus.GetValue(4), static_cast<int32_t>(RevisionCount()));
    EXPECT_EQ(catalogStatus.GetValue(5), 0);
    EXPECT_EQ(catalogStatus.GetText(1), indexFolder);
    EXPECT_TRUE(indexer.IsCatalogReady());

    // The report from the catalog lists the same documents as the memory tree's.
    const trelGenDocument& doc = m_model.documents[7];
    // Uses document 7's own description, so the catalog report has at least one known hit. The
    // tree report gives the expected set.
    trelRequestGenerateAdvFindReport request;
    request.AddCriterion(true, u"Description", 2, doc.description);
    request.m_strUserName = u"admin";
    auto fromCatalog = indexer.GenerateAdvFindReport(request);
    auto fromTree = m_tree.GenerateAdvFindReport(request);
    ASSERT_TRUE(fromCatalog && fromTree);
    EXPECT_TRUE(Names(*fromCatalog).count(trel_FoldCase(doc.name)));
    EXPECT_EQ(Names(*fromCatalog), Names(*fromTree));
    // The find-next path gets candidates through GetResultsSet, and those candidates must include
    // the same document.
    trelStringSet candidates(false, 257);
    trelRequestAdvFind find;
    find.AddCriterion(true, u"Description", 0, doc.description);
    EXPECT_TRUE(indexer.GetResultsSet(find, candidates));
    EXPECT_TRUE(candidates.Contains(doc.name));

    // A changed document is written again, refiltered and found.
    const trelString project = m_model.projects[doc.project].name;
    // Edits the Description cell of the latest revision's properties file on disk, then uses
    // AddDoc to rewrite only that document's index file.
    const trelString revFolder = trelDataManager::GetRevisionFolder(doc.name, doc.LatestRevision(), project);
    trelFileData props;
    ASSERT_TRUE(props.Use(revFolder + u"\\properties.trel", trelUse::Rows));
    // The lambda gathers the rows FindRows returns for Description. Only the first of them is
    // changed.
    const std::vector<int> rows = [&] {
        std::vector<int> r;
        props.FindRows(u"Description", 0, &r, false);
        return r;
    }();
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(props.SetCell(rows[0], 1, u"Zebra crossing"));
    ASSERT_TRUE(props.Flush(revFolder + u"\\properties.trel"));
    EXPECT_TRUE(indexer.AddDoc(doc.name, doc.LatestRevision(), project, false));
    // A second Scan and FilterPending pass picks up the rewritten file. Without it the catalog
    // would still hold the old description.
    FilterAll();
    trelRequestGenerateAdvFindReport zebra;
    zebra.AddCriterion(true, u"Description", 4, u"zebra");
    zebra.m_strUserName = u"admin";
    // Only the edited document may carry the new word.
    EXPECT_EQ(Names(*indexer.GenerateAdvFindReport(zebra)), std::set<trelString>{trel_FoldCase(doc.name)});

    // With the service stopped the report comes from the memory tree.
    {
        // The log scope captures messages for the duration of this block. The service is restarted
        // before the block ends, so the removal steps below run against a running service.
        trelServerLogScope log;
        auto admin = trel_CreateAdminIndexServer();
        ASSERT_EQ(admin->Stop(), S_OK);
        auto stopped = indexer.GenerateAdvFindReport(request);
        EXPECT_EQ(Names(*stopped), Names(*fromTree));
        // GetResultsSet answers false rather than falling back, which leaves the fallback to the
        // caller.
        EXPECT_FALSE(indexer.GetResultsSet(find, candidates));
        EXPECT_TRUE(log.Contains("Indexing Service is not running. Using metadata search."));
        ASSERT_EQ(admin->Start(), S_OK);
    }

    // Removal takes the index files, their folders, the catalog's index and
    // key, and nothing else.
    const trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
    indexer.RemoveCatalog();
    const trelFolderSnapshot after = trelFolderSnapshot::Take(m_vault.Root());
    for (const auto& [relative, entry] : before.Entries()) {
        // rfind(prefix, 0) == 0 is a starts-with test. Entries under data\MSSearch or
        // data\index.sqlite must disappear. Every other entry must remain, and its files must keep
        // the same bytes.
        const bool ours = relative.rfind(u"data\\MSSearch", 0) == 0 || relative.rfind(u"data\\index.sqlite", 0) == 0;
        EXPECT_EQ(after.Entries().count(relative) == 0, ours) << trel_Utf16ToUtf8(relative);
        if (!ours && after.Entries().count(relative) && !entry.isDirectory) {
            EXPECT_EQ(after.Entries().at(relative).bytes, entry.bytes) << trel_Utf16ToUtf8(relative);
        }
    }
    // The data folder holds the index folder but must itself survive.
    EXPECT_TRUE(trelFileSystem::IsDirectory(m_vault.Sub(u"data")));
    std::unique_ptr<trelCatalogAdmin> catalog;
    // A negative result means the catalog is gone.
    EXPECT_LT(trel_CreateAdminIndexServer()->GetCatalogByName(u"Trelwise", catalog), 0);
}

TEST_F(CatalogEndToEnd, WithoutTheLibraryTheBuildChangesNothing)
{
    // An empty program folder means the filter library cannot be found, so Init must log that fact
    // and leave the registry and vault untouched.
    trelTempFolder empty;
    trelMSSearchIndexer::SetProgramFolderForTest(empty.Path());
    const std::string registryBefore = m_registry.FileText();
    trelServerLogScope log;
    trelMSSearchIndexer indexer;
    indexer.Init();
    EXPECT_TRUE(log.Contains("trelMSSearchIndexer::RegisterFilterDLL() -- Cannot find trelwiseifilter.dll."));
    EXPECT_EQ(m_registry.FileText(), registryBefore);
    EXPECT_FALSE(trelFileSystem::Exists(m_vault.Sub(u"data\\MSSearch")));
    trelCatalogStatus status;
    indexer.GetCatalogStatus(status);
    // Slot 2 of the status stays 0 when nothing was built.
    EXPECT_EQ(status.GetValue(2), 0);
}

TEST_F(CatalogEndToEnd, ReadyWithFewerThan32FilesWaitingAndRemovalSparesAVaultRootIndexFolder)
{
    // Index files nobody can filter (no library registered) stay waiting.
    auto admin = trel_CreateAdminIndexServer();
    std::unique_ptr<trelCatalogAdmin> catalog;
    ASSERT_EQ(admin->AddCatalog(u"Trelwise", m_vault.Sub(u"data"), catalog), S_OK);
    std::unique_ptr<trelScopeAdmin> scope;
    ASSERT_EQ(catalog->AddScope(m_vault.Sub(u"idx"), false, scope), S_OK);
    trelMSSearchIndexer indexer;
    struct Case {
        int files;
        bool ready;
    };
    // written carries over between cases, so each case only writes the difference: 0 files, then
    // 31, then one more to reach 32. 31 waiting files is still ready and 32 is not.
    int written = 0;
    for (const Case c : {Case{0, false}, Case{31, true}, Case{32, false}}) {
        for (; written < c.files; ++written)
            ASSERT_TRUE(trel_WriteTestFile(
                m_vault.Sub(u"idx\\P\\d\\") + trel_Utf8ToUtf16(std::to_string(written)) + u".tvxi", "x"));
        // Only Scan runs here, never FilterPending, so the files are counted but never filtered.
        trelIndexService::Scan();
        trelCatalogStatus status;
        indexer.GetCatalogStatus(status);
        EXPECT_EQ(indexer.IsCatalogReady(), c.ready)
            << c.files << " " << status.GetValue(2) << " " << status.GetValue(4) << " " << status.GetValue(5);
    }

    // An index folder set to the vault's root: removal deletes index files
    // and the folders they leave empty, nothing of the vault.
    trelGlobalSettings settings;
    m_om.GetGlobalSettings(settings);
    // A new indexer is made after the setting changes, so it takes the vault root as its index
    // folder.
    settings.TvxiFolder = m_vault.Root();
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    trelMSSearchIndexer rooted;
    // An empty folder that existed before removal must survive. Removal deletes only folders that
    // its own file deletions leave empty.
    ASSERT_TRUE(trelFileSystem::CreateDirectories(m_vault.Sub(u"emptyfolder")) == 0);
    const trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
    rooted.RemoveCatalog();
    const trelFolderSnapshot after = trelFolderSnapshot::Take(m_vault.Root());
    for (const auto& [relative, entry] : before.Entries()) {
        // Here the index files live under idx, so that prefix and data\index.sqlite are the only
        // entries expected to go.
        const bool ours = relative.rfind(u"idx", 0) == 0 || relative.rfind(u"data\\index.sqlite", 0) == 0;
        EXPECT_EQ(after.Entries().count(relative) == 0, ours) << trel_Utf16ToUtf8(relative);
    }
    EXPECT_TRUE(trelFileSystem::IsDirectory(m_vault.Sub(u"emptyfolder")));
}

} // namespace

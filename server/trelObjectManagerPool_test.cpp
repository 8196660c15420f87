/*
 * Tests the object manager's document pool: the dp-prefixed calls that build, query and change one
 * record per document name. The fixture makes a temporary vault and installs a fresh manager for
 * each test. Its helpers write project attributes, treeinfo tables, revision files and revisions
 * tables, then tell the data cache manager about each rewritten table. The tests follow the order
 * the code needs: add projects, call InitProjects, write tables, then call dpInitialize or dpAdd,
 * then query. Name and project lookups ignore case, and one test runs four reader threads against
 * a writer to check that readers never see a half-changed record.
 */
#include "server/trelObjectManager.h"

#include "datamgr/trelGearcrateUtils.h"
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "records/trelDocumentSummary.h"
#include "records/trelProjectAttributesData.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A vault with projects, their treeinfo tables and revision files, and an
// installed object manager.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CreateDirectories returns 0 on success, which is what every ASSERT_EQ against 0u in this
        // file relies on.
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"projects")));
        // TearDown uninstalls this same object, so each install in a test is paired with one
        // uninstall.
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    // Creates projects\<name>\tvxrc and flushes an attributes table there, with the name as its
    // description and the current layout as its index column.
    void AddProject(trelStringView name)
    {
        const trelString folder = m_vault.Sub(u"projects\\") + trelString(name) + u"\\tvxrc";
        ASSERT_EQ(trelFileSystem::CreateDirectories(folder), 0u);
        trelProjectAttributesData attributes;
        attributes.SetFilePath(folder + u"\\attributes.trel");
        attributes.ResetRows();
        attributes.SetDescription(name);
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        ASSERT_TRUE(attributes.Flush());
    }
    // Rows of name, number, description, revision, owner, status.
    void WriteTreeInfo(trelStringView project, const std::vector<std::string>& rows)
    {
        // The text is a "#0" line, then a "#D<rows>\t10" header, then one line per row. Each row
        // gets four zero columns added to its six given fields, so two rows produce "#D2\t10" and
        // ten-column lines.
        std::string text = "#0\r\n#D" + std::to_string(rows.size()) + "\t10\r\n";
        for (const std::string& row : rows)
            text += row + "\t0\t0\t0\t0\r\n";
        ASSERT_TRUE(trel_WriteTestFile(TreeInfoPath(project), trel_TableFileBytes(text)));
        // The cache manager is told about the rewritten path so that the next read sees the new
        // rows. The rebuild at the end of the first test depends on this.
        m_om.GetDataCacheManager()->UpdateItem(TreeInfoPath(project));
    }
    trelString TreeInfoPath(trelStringView project)
    {
        return m_vault.Sub(u"projects\\") + trelString(project) + u"\\tvxrc\\treeinfo.trel";
    }
    // The revision's stored file with the given times.
    void WriteRevisionFile(trelStringView name, trelStringView project, trelStringView revision, int created,
                           int modified)
    {
        // The path is taken from the manager itself, so the file lands exactly where the time
        // lookups read.
        const trelString path = trelObjectManager::GetRevisionFilePath(name, project, revision);
        ASSERT_TRUE(trel_WriteTestFile(path, "content"));
        // These created and modified times, in seconds, are what dpGetCreatedTime and
        // dpGetModifiedTime report once they read the file.
        ASSERT_EQ(trelFileSystem::SetCreatedTime(path, created), 0u);
        ASSERT_EQ(trelFileSystem::SetModifiedTime(path, modified), 0u);
    }
    void WriteRevisions(trelStringView name, trelStringView project, const std::string& text)
    {
        // The revision "x" is used only to derive a path. The revisions table belongs in the
        // folder two components above the revision file.
        const trelString path = trelObjectManager::GetRevisionFilePath(name, project, u"x");
        // The inner rfind finds the separator before the file name, and the outer one, starting
        // just before it, finds the separator before that. For a path ending in folder\x\file, the
        // result ends at folder.
        const trelString folder = path.substr(0, path.rfind(u'\\', path.rfind(u'\\') - 1));
        ASSERT_TRUE(trel_WriteTestFile(folder + u"\\revisions.trel", trel_TableFileBytes(text)));
        m_om.GetDataCacheManager()->UpdateItem(folder + u"\\revisions.trel");
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
};

// Takes its argument by value and sorts it, so listings can be compared without depending on the
// pool's order.
trelStringArray Sorted(trelStringArray names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(PoolTest, BuildsFromTheProjectsTreeInfoTablesKeepingTheFirstOfDuplicates)
{
    AddProject(u"Alpha");
    AddProject(u"Beta");
    AddProject(u"Gamma"); // no treeinfo table: contributes nothing
    // InitProjects runs before any treeinfo table is written or dpInitialize is called.
    ASSERT_TRUE(m_om.InitProjects());
    // Within Alpha the row nearer the end wins; Beta repeats X.doc.
    WriteTreeInfo(u"Alpha", {"Plan1.DOC\tN-old\t\tA\t\tWIP", "x.doc\tN1\tFirst\tB\tann\tReleased",
                             "plan1.doc\tN2\tPlan\tC\tbob\tWIP"});
    // Beta's X.DOC names the same document as Alpha's x.doc when case is ignored, so it is the
    // cross-project duplicate.
    WriteTreeInfo(u"Beta", {"X.DOC\tN9\tSecond\tZ\t\t", "y.prt\tY1\t\tA\t\t"});
    WriteRevisionFile(u"plan1.doc", u"Alpha", u"C", 1000000, 2000000);
    // The modified time is set to a known 86400 so that a later check can tell the table was
    // rewritten.
    ASSERT_EQ(trelFileSystem::SetModifiedTime(TreeInfoPath(u"Beta"), 86400), 0u);

    ASSERT_TRUE(m_om.dpInitialize());

    // The count is 3: Alpha's plan1.doc (the later of its two spellings) and x.doc, plus Beta's
    // y.prt. Gamma adds nothing. The project filter "ALPHA" matches Alpha regardless of case and
    // yields 2.
    EXPECT_EQ(m_om.dpGetDocumentCount(u""), 3);
    EXPECT_EQ(m_om.dpGetDocumentCount(u"ALPHA"), 2);
    trelString stored;
    // The stored name is the winning row's spelling, not the query's.
    ASSERT_TRUE(m_om.dpGetName(u"PLAN1.doc", stored));
    EXPECT_EQ(stored, u"plan1.doc");
    trelString project, revision, number, description, owner;
    ASSERT_TRUE(m_om.dpGetBasic(u"Plan1.DOC", project, revision, number, description, owner));
    EXPECT_EQ((std::vector<trelString>{project, revision, number, description, owner}),
              (std::vector<trelString>{u"Alpha", u"C", u"N2", u"Plan", u"bob"}));
    EXPECT_EQ(m_om.dpGetStatus(u"plan1.doc"), u"WIP");
    // An empty revision means the latest one, C, so this is the created time of C's file.
    EXPECT_EQ(m_om.dpGetCreatedTime(u"plan1.doc", u""), 1000000);
    EXPECT_EQ(m_om.dpGetModifiedTime(u"plan1.doc", u"C"), 2000000);
    // No revision file: the time cannot be read.
    EXPECT_EQ(m_om.dpGetModifiedTime(u"y.prt", u""), -1);

    // The duplicate stays Alpha's; Beta's table is written back.
    ASSERT_TRUE(m_om.dpGetProject(u"x.doc", project));
    EXPECT_EQ(project, u"Alpha");
    EXPECT_EQ(m_om.dpGetOwner(u"X.doc"), u"ann");
    trelFileInfo info;
    ASSERT_EQ(trelFileSystem::GetInfo(TreeInfoPath(u"Beta"), info), 0u);
    EXPECT_NE(info.modifiedTime, 86400);

    trelStringArray names, revisions;
    // " beta " still matches Beta despite the spaces and case. Only y.prt is listed because X.DOC
    // went to Alpha.
    EXPECT_EQ(m_om.dpGetDocuments(u" beta ", names, revisions), 1);
    EXPECT_EQ(names, trelStringArray{u"y.prt"});
    EXPECT_EQ(m_om.dpGetDocuments(u"", names, revisions), 3);
    EXPECT_EQ(Sorted(names), (trelStringArray{u"plan1.doc", u"x.doc", u"y.prt"}));

    // A rebuild empties the pool first.
    WriteTreeInfo(u"Alpha", {"only.doc\t\t\tA\t\t"});
    // An empty row list writes a "#D0\t10" table, so Beta contributes nothing to the rebuild.
    WriteTreeInfo(u"Beta", {});
    ASSERT_TRUE(m_om.dpInitialize());
    EXPECT_EQ(m_om.dpGetDocumentCount(u""), 1);
    EXPECT_FALSE(m_om.dpExists(u"plan1.doc", u""));
}

TEST_F(PoolTest, ADuplicateWhoseTableCannotBeWrittenBackIsLogged)
{
    AddProject(u"Alpha");
    AddProject(u"Beta");
    ASSERT_TRUE(m_om.InitProjects());
    WriteTreeInfo(u"Alpha", {"x.doc\tN1\tFirst\tB\tann\tReleased"});
    WriteTreeInfo(u"Beta", {"X.DOC\tN9\tSecond\tZ\t\t"});
    // The bytes are captured before initializing so the failed write-back can be shown to leave
    // the file unchanged.
    const std::string stored = trel_ReadTestFile(TreeInfoPath(u"Beta"));

    trelServerLogScope log;
    trelFaultScope faults;
    // Every Replace on a path matching the pattern fails with a disk-full error. dpInitialize
    // still succeeds, and the duplicate still goes to Alpha.
    const int id = faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*\\Beta\\tvxrc\\treeinfo.trel");
    ASSERT_TRUE(m_om.dpInitialize());
    EXPECT_GE(faults.Fired(id), 1u);
    trelString project;
    ASSERT_TRUE(m_om.dpGetProject(u"x.doc", project));
    EXPECT_EQ(project, u"Alpha");
    EXPECT_EQ(trel_ReadTestFile(TreeInfoPath(u"Beta")), stored);
    EXPECT_TRUE(log.Contains("Cannot write the treeinfo file of project: Beta")) << log.Text();
}

TEST_F(PoolTest, ChangesKeepTheKeysAndRecordsConsistent)
{
    // The flag is cleared first so the next check proves that dpAdd set it.
    m_om.ClearChangedFlag();
    // The arguments are name, project, revision, status, number, description, owner, modified
    // time, created time. Here modified is 10 and created is 5, as the reads below confirm.
    ASSERT_TRUE(m_om.dpAdd(u"A.txt", u"P", u"01", u"WIP", u"N", u"D", u"", 10, 5));
    EXPECT_TRUE(m_om.GetChangedFlag());
    ASSERT_TRUE(m_om.dpAdd(u"B.txt", u"Q", u"07", u"", u"", u"", u"", 1, 1));
    EXPECT_EQ(m_om.dpGetModifiedTime(u"a.TXT", u""), 10);
    EXPECT_EQ(m_om.dpGetCreatedTime(u"a.txt", u"01"), 5);

    // Rename onto an existing key: the record there goes, the old key too.
    ASSERT_TRUE(m_om.dpRename(u"A.txt", u"B.TXT"));
    EXPECT_FALSE(m_om.dpExists(u"A.txt", u""));
    trelString stored, project;
    ASSERT_TRUE(m_om.dpGetName(u"b.txt", stored));
    // After the rename the record reads back as b.txt, lower-case, not as the B.TXT spelling that
    // was passed in.
    EXPECT_EQ(stored, u"b.txt");
    ASSERT_TRUE(m_om.dpGetProject(u"b.txt", project));
    EXPECT_EQ(project, u"P");
    EXPECT_EQ(m_om.dpGetDocumentCount(u""), 1);
    // A.txt no longer exists, so renaming it fails.
    EXPECT_FALSE(m_om.dpRename(u"A.txt", u"C.txt"));

    // A modified time for an unknown name files an empty record.
    ASSERT_TRUE(m_om.dpSetModifiedTime(u"New.txt", u"", 42));
    EXPECT_TRUE(m_om.dpExists(u"new.txt", u""));
    trelStringArray names, revisions;
    ASSERT_EQ(m_om.dpGetDocuments(u"", names, revisions), 2);
    // The record filed for New.txt has an empty stored name, which is why "" is listed beside
    // b.txt.
    EXPECT_EQ(Sorted(names), (trelStringArray{u"", u"b.txt"}));

    // Setters on unknown names change nothing and say so.
    EXPECT_FALSE(m_om.dpSetOwnership(u"none.txt", u"ann"));
    EXPECT_FALSE(m_om.dpSetNumberAndDescription(u"none.txt", u"1", u"2"));
    EXPECT_FALSE(m_om.dpResetModifiedTime(u"none.txt", u""));
    // dpSetStatus reports nothing, so the check that follows confirms it created no record.
    m_om.dpSetStatus(u"none.txt", u"X");
    EXPECT_FALSE(m_om.dpExists(u"none.txt", u""));
    trelString out;
    // The same string is passed for all five outputs; only the false return is checked.
    EXPECT_FALSE(m_om.dpGetBasic(u"none.txt", out, out, out, out, out));

    EXPECT_TRUE(m_om.dpSetOwnership(u"B.TXT", u"ann"));
    m_om.dpSetStatus(u"b.txt", u"Released");
    m_om.dpSetLatestRevision(u"b.txt", u"02");
    EXPECT_EQ(m_om.dpGetOwner(u"b.txt"), u"ann");
    EXPECT_EQ(m_om.dpGetStatus(u"b.txt"), u"Released");
    trelString revision;
    ASSERT_TRUE(m_om.dpGetLatestRevision(u"b.txt", revision));
    EXPECT_EQ(revision, u"02");

    // Removing a project matches without regard to case.
    ASSERT_TRUE(m_om.dpAdd(u"c.txt", u"p", u"01", u"", u"", u"", u"", 0, 0));
    // "P" removes both b.txt (project P) and c.txt (project p), leaving only New.txt, so the count
    // is 1.
    ASSERT_TRUE(m_om.dpRemoveProject(u"P"));
    EXPECT_EQ(m_om.dpGetDocumentCount(u""), 1);
    ASSERT_TRUE(m_om.dpRemove(u"NEW.TXT"));
    // A second remove of a name that is already gone still returns true.
    ASSERT_TRUE(m_om.dpRemove(u"NEW.TXT"));
    EXPECT_EQ(m_om.dpGetDocumentCount(u""), 0);
}

TEST_F(PoolTest, RenameDropsTheOldNamesCacheEntries)
{
    AddProject(u"P");
    WriteRevisions(u"A.txt", u"P", "#D1\t4\n01\t\t\t\n");
    ASSERT_TRUE(m_om.dpAdd(u"A.txt", u"P", u"01", u"", u"", u"", u"", 0, 0));
    const trelString path = m_vault.Sub(u"projects\\P\\A_txt\\revisions.trel");
    trelDataCacheManager* cache = m_om.GetDataCacheManager();
    // Each result is wrapped in a temporary unique_ptr, so the returned data is freed at once. The
    // second read of the same path counts as a hit.
    std::unique_ptr<trelFileData>(cache->GetFileData(path));
    std::unique_ptr<trelFileData>(cache->GetFileData(path));
    const int32_t hits = cache->GetHits();
    ASSERT_GT(hits, 0);

    ASSERT_TRUE(m_om.dpRename(u"A.txt", u"B.TXT"));
    std::unique_ptr<trelFileData>(cache->GetFileData(path));
    // An unchanged hit count means the read after the rename missed, so the entries kept for the
    // old name were dropped.
    EXPECT_EQ(cache->GetHits(), hits);
}

TEST_F(PoolTest, RevisionListAndRevisionManagementComeFromTheRevisionsTable)
{
    AddProject(u"P");
    // Times not read yet.
    ASSERT_TRUE(m_om.dpAdd(u"doc.txt", u"P", u"B", u"", u"", u"", u"", -1, -1));
    ASSERT_TRUE(m_om.dpAdd(u"loose.txt", u"P", u"Not Revision Managed", u"", u"", u"", u"", 7, 7));
    WriteRevisions(u"loose.txt", u"P", "#D1\t4\nNot Revision Managed\t\t\t\n");

    WriteRevisions(u"doc.txt", u"P", "#D2\t4\nA\t\t\t\nB\t\t\t\n");
    // With a revision given, existence is checked against the revisions table's labels, and that
    // match is case-sensitive: "A" is found but "a" and "C" are not.
    EXPECT_TRUE(m_om.dpExists(u"doc.txt", u"A"));
    EXPECT_FALSE(m_om.dpExists(u"doc.txt", u"a"));
    EXPECT_FALSE(m_om.dpExists(u"doc.txt", u"C"));

    EXPECT_FALSE(m_om.IsNotRevisionManaged(u"doc.txt", u""));
    EXPECT_TRUE(m_om.IsNotRevisionManaged(u"LOOSE.txt", u""));
    // A document whose revision is "Not Revision Managed" has no readable times, even though dpAdd
    // gave it 7.
    EXPECT_EQ(m_om.dpGetModifiedTime(u"loose.txt", u""), -1);
    EXPECT_EQ(m_om.dpGetCheckInDate(u"loose.txt", u""), -1);
    // Outside the pool the project decides: P has no attributes table, which
    // reads as a project outside access control.
    EXPECT_TRUE(m_om.IsNotRevisionManaged(u"unknown.txt", u"P"));
    EXPECT_FALSE(m_om.IsNotRevisionManaged(u"unknown.txt", u""));

    // An older revision's times are read on demand and kept until reset.
    WriteRevisionFile(u"doc.txt", u"P", u"A", 300, 400);
    EXPECT_EQ(m_om.dpGetModifiedTime(u"doc.txt", u"A"), 400);
    WriteRevisionFile(u"doc.txt", u"P", u"A", 300, 500);
    // The value of 400 read first is kept, so rewriting the file to 500 does not show until the
    // reset.
    EXPECT_EQ(m_om.dpGetModifiedTime(u"doc.txt", u"A"), 400);
    ASSERT_TRUE(m_om.dpResetModifiedTime(u"doc.txt", u"A"));
    EXPECT_EQ(m_om.dpGetModifiedTime(u"doc.txt", u"A"), 500);

    // The delayed pre-load reads the times of the revision it names.
    WriteRevisionFile(u"doc.txt", u"P", u"B", 600, 700);
    // An empty revision names the latest, B, so its 600 and 700 are read now. The overwrite with 1
    // afterwards does not change what is returned.
    m_om.dpDelayLoad(u"doc.txt", u"", trelDelayLoadParts{});
    // A name outside the pool is passed as well; the test only needs the call to return.
    m_om.dpDelayLoad(u"gone.txt", u"", trelDelayLoadParts{});
    WriteRevisionFile(u"doc.txt", u"P", u"B", 1, 1);
    EXPECT_EQ(m_om.dpGetCreatedTime(u"doc.txt", u"B"), 600);
    EXPECT_EQ(m_om.dpGetModifiedTime(u"doc.txt", u""), 700);

    // No tree custom-property values are loaded: every index is refused.
    trelString value = u"kept";
    for (int index : {-1, 0, 1})
        EXPECT_FALSE(m_om.dpGetTreeCustomProperty(u"doc.txt", u"", index, value));
}

TEST_F(PoolTest, ListingForAUserCarriesEachDocumentsAccess)
{
    // In this test the vault gets no project, so P is known only through this record.
    ASSERT_TRUE(m_om.dpAdd(u"a.txt", u"P", u"01", u"", u"", u"", u"", 0, 0));
    trelStringArray names, revisions;
    std::vector<uint16_t> access;
    EXPECT_EQ(m_om.dpGetDocumentsForUser(u"P", u"", names, revisions, access), 1);
    // With an empty user, the single document in P is listed with access 1.
    EXPECT_EQ(access, std::vector<uint16_t>{1});
    // P has no attributes table: it is outside access control (4).
    EXPECT_EQ(m_om.dpGetDocumentsForUser(u"", u"ann", names, revisions, access), 1);
    EXPECT_EQ(access, std::vector<uint16_t>{4});
}

TEST_F(PoolTest, ReadersSeeWholeRecordsWhileThePoolChanges)
{
    // Each round adds doc0..doc2 with revision "R-<name>", renames doc2 onto moved.txt, sets
    // moved.txt's revision, removes doc1, and every 50th round removes project p.
    constexpr int kRounds = 400;
    // doc0.txt's revision labels can be read, so once a record of it has
    // listed them the revision-management question is answered shared.
    WriteRevisions(u"doc0.txt", u"P", "#D2\t4\nR-doc0.txt\t\t\t\n");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            while (!done.load()) {
                trelStringArray names, revisions;
                const int count = m_om.dpGetDocuments(u"", names, revisions);
                // A reader that sees a partial update would get a count that disagrees with the
                // arrays, or a revision without the "R-" prefix every writer uses.
                if (count != static_cast<int>(names.size()) || names.size() != revisions.size())
                    ++bad;
                for (size_t i = 0; i < names.size(); ++i)
                    if (revisions[i].rfind(u"R-", 0) != 0)
                        ++bad;
                trelString project;
                if (m_om.dpGetProject(t % 2 ? u"moved.txt" : u"DOC0.txt", project) && project != u"P")
                    ++bad;
                trelString latest, number, description, owner;
                // Between the rename and dpSetLatestRevision, moved.txt still carries doc2's
                // revision, so both labels are valid.
                if (m_om.dpGetLatestRevision(u"moved.txt", latest) && latest != u"R-moved.txt" &&
                    latest != u"R-doc2.txt")
                    ++bad;
                if (m_om.dpGetBasic(u"doc0.txt", project, latest, number, description, owner) &&
                    (project != u"P" || latest != u"R-doc0.txt"))
                    ++bad;
                m_om.dpExists(u"doc1.txt", u"");
                m_om.dpGetDocumentCount(u"p");
                (void)m_om.IsNotRevisionManaged(t % 2 ? u"doc0.txt" : u"moved.txt", u"P");
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            // Builds "doc0.txt", "doc1.txt" and "doc2.txt" by offsetting the character '0'.
            const trelString name = u"doc" + trelString(1, static_cast<char16_t>(u'0' + i)) + u".txt";
            m_om.dpAdd(name, u"P", u"R-" + name, u"", u"", u"", u"", round, round);
        }
        m_om.dpRename(u"doc2.txt", u"moved.txt");
        m_om.dpSetLatestRevision(u"moved.txt", u"R-moved.txt");
        m_om.dpRemove(u"doc1.txt");
        if (round % 50 == 0)
            m_om.dpRemoveProject(u"p");
    }
    // done is set only after the last writer round, so readers run for the whole of the writing.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    // The last round, 399, is not a multiple of 50, so doc0.txt and moved.txt remain: 2.
    EXPECT_EQ(m_om.dpGetDocumentCount(u"P"), 2);
}

TEST_F(PoolTest, FullReadAndSummaryCarryTheLatestRevisionsFacts)
{
    AddProject(u"P");
    ASSERT_TRUE(m_om.dpAdd(u"Doc.txt", u"P", u"B", u"Released", u"N7", u"Bracket", u"ann", -1, -1));
    // Revision B's row carries "archived" in its second column, and the summary below reports the
    // latest revision as obsolete (1).
    WriteRevisions(u"doc.txt", u"P", "#D2\t4\nA\t\t\t\nB\tarchived\t\t\n");
    // 2024-03-07 14:05:09 and 2024-03-01 00:00:00 UTC (tests run in UTC).
    WriteRevisionFile(u"doc.txt", u"P", u"B", 1709251200, 1709820309);
    const trelString file = trelObjectManager::GetRevisionFilePath(u"doc.txt", u"P", u"B");
    // The configurations table is placed in the revision file's own folder, the part of the path
    // before its last separator.
    ASSERT_TRUE(trel_WriteTestFile(file.substr(0, file.rfind(u'\\')) + u"\\zqconfig.trel",
                                   trel_TableFileBytes("#D2\t3\nDefault\t\t\nLarge\t\t\n")));

    trelDocumentSummary summary;
    ASSERT_TRUE(m_om.dpGetDocumentSummary(u"DOC.TXT", summary));
    // The summary keeps the query's spelling, DOC.TXT, unlike dpGetName, which returns the stored
    // name.
    EXPECT_EQ(summary.m_strDocName, u"DOC.TXT");
    EXPECT_EQ(summary.m_strCurrentRevision, u"B");
    EXPECT_EQ(summary.m_strProject, u"P");
    EXPECT_EQ(summary.m_nSavedTime, 1709820309);
    EXPECT_EQ(summary.m_nCreatedTime, 1709251200);
    // The formatted string is built from the saved (modified) time, not from the created time.
    EXPECT_EQ(summary.m_strModifiedDateTime, u"3/7/2024 2:05:09 PM");
    EXPECT_EQ(summary.m_strStatusPropertyName, u"Status");
    EXPECT_EQ(summary.m_strStatusPropertyValue, u"Released");
    EXPECT_EQ(summary.m_nIsLatestRevObsolete, 1);

    trelString project, revision, number, description, owner;
    int modified = 0, created = 0;
    // The pre-filled "stale" value and "old" row show that dpGet replaces both outputs instead of
    // appending to them.
    trelStringArray values{u"stale"};
    trelFileData configurations;
    configurations.AddRowFromArray({u"old", u"", u""});
    ASSERT_TRUE(m_om.dpGet(u"doc.txt", project, revision, number, description, owner, modified, created, values,
                           configurations));
    EXPECT_EQ((std::vector<trelString>{project, revision, number, description, owner}),
              (std::vector<trelString>{u"P", u"B", u"N7", u"Bracket", u"ann"}));
    EXPECT_EQ(modified, 1709820309);
    EXPECT_EQ(created, 1709251200);
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(configurations.GetRowCount(), 2);
    EXPECT_EQ(configurations.GetCellString(1, 0), u"Large");

    trelDocumentSummary untouched;
    untouched.m_strNumber = u"kept";
    // A failed lookup leaves the summary's fields as they were.
    EXPECT_FALSE(m_om.dpGetDocumentSummary(u"none.txt", untouched));
    EXPECT_EQ(untouched.m_strNumber, u"kept");
    EXPECT_FALSE(m_om.dpGet(u"none.txt", project, revision, number, description, owner, modified, created, values,
                            configurations));
}

TEST_F(PoolTest, CheckInDateComesFromTheRevisionFileAndADocumentOutsideRevisionManagementHasNoTimes)
{
    AddProject(u"P");
    ASSERT_TRUE(m_om.dpAdd(u"d.mbfdrw", u"P", u"B", u"", u"", u"", u"", -1, -1));
    WriteRevisions(u"d.mbfdrw", u"P", "#D3\t4\nA\t\t\t\nB\t\t\t\nC\t\t\t\n");
    ASSERT_TRUE(m_om.dpAdd(u"loose.txt", u"P", u"Not Revision Managed", u"", u"", u"", u"", -1, -1));
    WriteRevisions(u"loose.txt", u"P", "#D1\t4\nNot Revision Managed\t\t\t\n");

    trelTestZqProvider provider;
    // While the scope lives, property reads go to this provider's registered documents.
    trelTestZqScope scope(&provider);
    // Writes the revision's file, registers it with the provider, and gives it a text checked-in
    // date only when one is passed.
    auto dated = [&](trelStringView revision, const char16_t* date) {
        const trelString path = trelObjectManager::GetRevisionFilePath(u"d.mbfdrw", u"P", revision);
        ASSERT_TRUE(trel_WriteTestFile(path, "drawing"));
        trelTestZqProvider::Document& document = provider.PutDocument(path);
        if (date)
            document.properties.Set(TREL_PROP_CHECKED_IN_DATE, {kZqPropText, date});
    };
    dated(u"B", u"1700000000");
    dated(u"A", nullptr);
    // An empty revision means the latest one, B, so this is B's date.
    EXPECT_EQ(m_om.dpGetCheckInDate(u"D.MBFDRW", u""), 1700000000);
    EXPECT_EQ(m_om.dpGetCheckInDate(u"d.mbfdrw", u"A"), -1); // the file holds none
    // A revision whose file is not there yet is asked again once it is.
    EXPECT_EQ(m_om.dpGetCheckInDate(u"d.mbfdrw", u"C"), -1);
    dated(u"C", u"1700000500");
    EXPECT_EQ(m_om.dpGetCheckInDate(u"d.mbfdrw", u"C"), 1700000500);
    // Read once and kept.
    provider.PutDocument(trelObjectManager::GetRevisionFilePath(u"d.mbfdrw", u"P", u"B"))
        .properties.Set(TREL_PROP_CHECKED_IN_DATE, {kZqPropText, u"1800000000"});
    EXPECT_EQ(m_om.dpGetCheckInDate(u"d.mbfdrw", u"B"), 1700000000);

    // Outside revision management no stored file is dated at all.
    EXPECT_EQ(m_om.dpGetCreatedTime(u"loose.txt", u""), -1);
    EXPECT_EQ(m_om.dpGetModifiedTime(u"loose.txt", u""), -1);
    EXPECT_EQ(m_om.dpGetCheckInDate(u"loose.txt", u""), -1);
}

TEST_F(PoolTest, StartUpTakesTheTreeCustomPropertyValuesFromTheProjectsTable)
{
    AddProject(u"P");
    ASSERT_TRUE(m_om.InitProjects());
    const trelString definitions = m_vault.Sub(u"tvxrc\\cust_prop_defs.trel");
    // The definitions table has two rows, Cost and Maker, in that order.
    ASSERT_TRUE(trel_WriteTestFile(definitions, trel_TableFileBytes("#D2\t7\r\nCost\t\t0\t0\t\t0\t\r\n"
                                                                    "Maker\t\t0\t0\t\t0\t\r\n")));
    // The definitions are loaded before dpInitialize so the columns of the project's table can be
    // matched to them.
    m_om.GetCustPropDefsManager()->Load(0);
    WriteTreeInfo(u"P", {"a.mbfprt\tN1\t\tA\t\t", "b.mbfprt\tN2\t\tA\t\t"});
    // The values stand only in the project's table: neither document has a
    // properties table to read them from.
    const trelString table = m_vault.Sub(u"projects\\P\\tvxrc\\custom_properties.trel");
    ASSERT_TRUE(trel_WriteTestFile(
        table, trel_TableFileBytes("#D3\t3\r\n\tCost\tMaker\r\na.mbfprt\t10\tacme\r\nB.MBFPRT\t\tbolts\r\n")));
    m_om.GetDataCacheManager()->UpdateItem(table);

    ASSERT_TRUE(m_om.dpInitialize());
    trelStringArray values;
    ASSERT_TRUE(m_om.dpGetTreeCustomProperties(u"a.mbfprt", u"", values));
    EXPECT_EQ(values, (trelStringArray{u"10", u"acme"}));
    ASSERT_TRUE(m_om.dpGetTreeCustomProperties(u"b.mbfprt", u"", values));
    // b.mbfprt's Cost cell is empty, and it stays as an empty value in its position.
    EXPECT_EQ(values, (trelStringArray{u"", u"bolts"}));
    trelString value;
    // Index 1 is the second definition, Maker, so the value is a.mbfprt's "acme".
    EXPECT_TRUE(m_om.dpGetTreeCustomProperty(u"A.mbfprt", u"", 1, value));
    EXPECT_EQ(value, u"acme");
}

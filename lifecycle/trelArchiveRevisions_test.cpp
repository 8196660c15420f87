// Archiving, restoring and listing revisions over a real temporary vault
// with fixed clocks: the examples and edge cases as tables, hostile names,
// lists and archive data, and every file call failing in turn.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "lifecycle/trelDeleteRev.h"
#include "lifecycle/trelGetRevData.h"
#include "lifecycle/trelRestoreRev.h"
#include "platform/trelFileSystem.h"
#include "records/trelHistoryData.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelArchiveVault.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using trelArchiveVault::DatedName;

const trelString kPlateData = DatedName(u"Plate_dwg") + u"\\B";

// code stays -1 unless an operation sets it; missing is filled only by restores.
struct Outcome {
    int32_t code = -1;
    trelString message;
    trelStringArray missing;
};

// Each Vault is a fresh temporary vault with its own object manager installed for the operations
// to use. The loops below build one per case and let it go before the next, so only one is ever
// installed.
class Vault {
public:
    explicit Vault(const trelArchiveVault::Settings& settings = {})
    {
        // Installed before the vault is written and loaded, because loading goes through this
        // object manager.
        trel_InstallObjectManager(m_om.get());
        trelArchiveVault::Write(m_vault.Root(), settings);
        trelArchiveVault::Load(*m_om);
    }
    ~Vault()
    {
        // The tree manager is a process-wide instance. It is reset so the next Vault does not see
        // this vault's tree.
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    const trelString& Root() const { return m_vault.Root(); }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }
    trelString Archive() const { return trelArchiveVault::ArchiveDirectory(Root()); }
    trelFolderSnapshot Snapshot() const { return trelFolderSnapshot::Take(Root()); }

    Outcome ArchiveRevs(trelStringView user, trelStringView doc, const trelStringArray& revs,
                        const trelStringArray& list = {}, trelStringView project = u"")
    {
        trelDeleteRev operation;
        // Archiving reports only an error. The message comes back so that failed assertions can
        // print it.
        const trelError e = operation.Execute(user, list, project, doc, revs);
        return {e.GetCode(), e.GetMessage(), {}};
    }
    Outcome RestoreRevs(trelStringView user, trelStringView doc, const trelStringArray& revs,
                        const trelStringArray& list = {}, trelStringView project = u"")
    {
        trelRestoreRev operation;
        Outcome outcome;
        // The restore fills outcome.missing itself, with the archive data of revisions whose
        // archive folder is not there.
        const trelError e = operation.Execute(user, list, project, doc, revs, outcome.missing);
        outcome.code = e.GetCode();
        outcome.message = e.GetMessage();
        return outcome;
    }
    std::pair<int32_t, trelStringArray> List(trelStringView project, trelStringView doc)
    {
        trelGetRevData operation;
        trelStringArray listing, restore;
        const int32_t code = operation.Execute(project, doc, listing, restore).GetCode();
        // None of these tests expects restore data in a listing, so every call checks that list is
        // empty.
        EXPECT_TRUE(restore.empty());
        return {code, listing};
    }

    trelString ArchiveData(trelStringView doc, trelStringView label)
    {
        trelDataManager dm;
        std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(doc, u""));
        // "<no table>" keeps a missing revision table apart from a revision with empty archive
        // data.
        return table ? table->GetArchiveData(label) : u"<no table>";
    }
    // Sets a revision's archive data behind the operations' back.
    void SetArchiveData(trelStringView doc, trelStringView label, trelStringView data)
    {
        trelDataManager dm;
        std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(doc, u""));
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->SetArchiveData(label, data));
        ASSERT_TRUE(table->Flush());
        // The data cache is cleared so that the next operation reads the table just flushed, not a
        // copy cached before the change.
        m_om->GetDataCacheManager()->Clear();
    }
    // The history rows of a document: date, user, action, note.
    std::vector<trelStringArray> History(trelStringView doc)
    {
        trelDataManager dm;
        std::unique_ptr<trelHistoryData> table(dm.GetHistoryData(doc, u""));
        std::vector<trelStringArray> rows;
        // A missing history table yields no rows rather than a failure.
        for (int r = 0; table && r < table->GetRowCount(); ++r)
            rows.push_back({table->GetDate(r), table->GetUser(r), table->GetAction(r), table->GetNote(r)});
        return rows;
    }
    std::string Bytes(trelStringView relativeOrFull)
    {
        // Takes a full path under the root as it is and anything else as relative to the root, so
        // archive paths built from Archive() work too.
        return trel_ReadTestFile(relativeOrFull.starts_with(Root()) ? trelString(relativeOrFull) : Sub(relativeOrFull));
    }
    // Any error from GetInfo counts as not existing. m_info is only scratch space.
    bool Exists(trelStringView path) { return trelFileSystem::GetInfo(path, m_info) == 0; }

private:
    // Declared first, so the clocks are set before the vault is written and outlast every other
    // member.
    trelArchiveVault::Clocks m_clocks;
    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
    trelFileInfo m_info;
};

// The snapshot without the files that a successful operation rewrites as
// they were (tables written back unchanged) or that the indexer may touch.
trelFolderSnapshot WithoutRewrites(trelFolderSnapshot snapshot, const trelFolderSnapshot& after)
{
    // These tables may be rewritten by a successful operation or by the indexer. Their bytes are
    // taken from the later snapshot and their times ignored.
    for (const trelStringView path :
         {u"projects\\Tools\\tvxrc\\treeinfo.trel", u"projects\\Other\\tvxrc\\treeinfo.trel", u"tvxrc\\globals.trel"})
        if (after.Has(path))
            snapshot.SetFile(path, after.Entries().at(trelString(path)).bytes, trelFolderSnapshot::kAnyTime);
    // A table written back with the bytes it held may carry a later time: a
    // restore whose archive folder cannot be seen reports it missing and
    // still writes the document's tables, unchanged.
    std::vector<std::pair<trelString, std::string>> unchanged;
    // Gathered first and applied in a second loop, so the snapshot is not changed while its
    // entries are being walked.
    for (const auto& [path, entry] : snapshot.Entries())
        if (!entry.isDirectory && path.ends_with(u".trel") && after.Has(path) &&
            after.Entries().at(path).bytes == entry.bytes)
            unchanged.emplace_back(path, entry.bytes);
    for (auto& [path, bytes] : unchanged)
        snapshot.SetFile(path, std::move(bytes), trelFolderSnapshot::kAnyTime);
    return snapshot;
}

// The date every history row should carry: the operations run under the fixed clock, whose file
// time is kFileTime.
const trelString kHistoryDate = trelHistoryData::FormatDate(trelArchiveVault::kFileTime);

TEST(trelArchiveRevisions, ArchivingMovesTheFileBelowADatedNameAndRestoringBringsItBack)
{
    Vault v;
    const trelFolderSnapshot before = v.Snapshot();
    const Outcome archived = v.ArchiveRevs(u"ann", u"Plate.dwg", {u"B"});
    ASSERT_EQ(archived.code, 0) << trel_Utf16ToUtf8(archived.message);
    EXPECT_EQ(kPlateData, u"plate_dwg_Date_070306_Time_140509\\B");
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), kPlateData);
    // The file lands at A\N\V\_dwg. Each test file holds its document's name and label, so the
    // bytes prove that B's file moved, not another revision's.
    EXPECT_EQ(v.Bytes(v.Archive() + u"\\" + kPlateData + u"\\_dwg"), "Plate.dwg B");
    // The file was moved, not copied: it is gone from the vault revision folder.
    EXPECT_FALSE(v.Exists(v.Sub(u"projects\\Tools\\Plate_dwg\\B\\_dwg")));
    // The revision folder and its other tables stay; so do the other
    // revisions and the latest copy.
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(u"projects\\Tools\\Plate_dwg\\B")));
    EXPECT_EQ(v.Bytes(u"projects\\Tools\\latest\\Plate.dwg"), "Plate.dwg D");
    EXPECT_EQ(v.History(u"Plate.dwg"),
              (std::vector<trelStringArray>{{kHistoryDate, u"ann", u"Archive revision: B", u""}}));
    // The document itself stays known.
    EXPECT_TRUE(v.Om().dpExists(u"Plate.dwg", u""));

    // The listing: B restorable, A and D active.
    const auto [code, listing] = v.List(u"", u"Plate.dwg");
    EXPECT_EQ(code, 0);
    // Seven header entries, then the rows in table order. The active rows A and D have four
    // entries each; the archived row B has five, ending in its archive data. That makes 7 + 4 + 5
    // + 4 = 20.
    EXPECT_EQ(listing, (trelStringArray{u"Plate.dwg",
                                        u"13333:15:06:10",
                                        u"Plate.dwg",
                                        u"P-100",
                                        u"Plate",
                                        u"ann",
                                        u"3",
                                        u"A",
                                        u"1",
                                        u"13332:14:05:09",
                                        u"ACTIVE",
                                        u"B",
                                        u"1",
                                        u"0:00:00:00",
                                        u"RESTORABLE",
                                        kPlateData,
                                        u"D",
                                        u"1",
                                        u"13332:14:05:09",
                                        u"ACTIVE"}));

    // A label in another case restores the archived revision.
    const Outcome restored = v.RestoreRevs(u"ann", u"Plate.dwg", {u"b"});
    ASSERT_EQ(restored.code, 0) << trel_Utf16ToUtf8(restored.message);
    EXPECT_TRUE(restored.missing.empty());
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), u"");
    // The history note keeps the label as the request gave it, "b", not the stored "B".
    EXPECT_EQ(v.History(u"Plate.dwg").back(), (trelStringArray{kHistoryDate, u"ann", u"Restore revision: b", u""}));
    // Everything is where it was: the emptied archive folders are gone,
    // the archive directory stays.
    const trelFolderSnapshot after = v.Snapshot();
    trelFolderSnapshot expected = WithoutRewrites(before, after);
    // The document's revision and history tables change for good: the history has two new rows.
    // Their bytes are taken from after.
    for (const trelStringView table :
         {u"projects\\Tools\\Plate_dwg\\revisions.trel", u"projects\\Tools\\Plate_dwg\\history.trel"})
        expected.SetFile(table, after.Entries().at(trelString(table)).bytes, trelFolderSnapshot::kAnyTime);
    // Apart from those tables and the rewrites, the vault matches the first snapshot, so the
    // emptied dated folder below the archive directory is gone.
    EXPECT_TRUE(trel_SameSnapshot(expected, after));
}

TEST(trelArchiveRevisions, SingleDocumentRefusalsLeaveTheVaultAsItWas)
{
    struct Case {
        int userDeleteDocs;
        const char16_t* user;
        const char16_t* doc;
        trelStringArray revs;
        int32_t code;
        const char16_t* message;
    };
    // The first six rows vary the user and USER_DELETE_DOCS, and each is refused. The rest test
    // labels: matched exactly, the first unknown label named, and path-like labels refused as
    // unknown revisions before any path is built.
    const std::vector<Case> cases = {
        {0, u"bob", u"Plate.dwg", {u"B"}, 104, u""},
        {0, u"adm", u"Plate.dwg", {u"B"}, 104, u""},
        {1, u"adm", u"Plate.dwg", {u"B"}, 104, u""},
        {1, u"ann", u"Plate.dwg", {u"B"}, 108, u""},
        {2, u"ann", u"Plate.dwg", {u"B"}, 108, u""},
        {2, u"adm", u"Plate.dwg", {u"B"}, 108, u""},
        {0, u"ann", u"Nope.dwg", {u"B"}, 22, u"Document: [Nope.dwg] not found."},
        {0, u"ann", u"Plate.dwg", {u"b"}, 22, u"Revision: [b] not found."},
        {0, u"ann", u"Plate.dwg", {u"A", u"C"}, 22, u"Revision: [C] not found."},
        {0, u"ann", u"Plate.dwg", {u""}, 22, u"Revision: [] not found."},
        {0, u"ann", u"Plate.dwg", {u".."}, 22, u"Revision: [..] not found."},
        {0, u"ann", u"Plate.dwg", {u"A/../../x"}, 22, u"Revision: [A/../../x] not found."},
        // Both pass the check; the second folder cannot be made at commit.
        {0, u"ann", u"Plate.dwg", {u"B", u"B"}, 53, nullptr},
    };
    for (const Case& c : cases) {
        // The trace names the user, the document and the last label, so a failing row can be told
        // apart.
        SCOPED_TRACE(
            trel_Utf16ToUtf8(trelString(c.user) + u" " + c.doc + u" " + (c.revs.empty() ? u"" : c.revs.back())));
        trelArchiveVault::Settings settings;
        settings.userDeleteDocs = c.userDeleteDocs;
        // A fresh vault per case, so no refusal can hide behind an earlier one.
        Vault v(settings);
        const trelFolderSnapshot before = v.Snapshot();
        const Outcome outcome = v.ArchiveRevs(c.user, c.doc, c.revs);
        EXPECT_EQ(outcome.code, c.code);
        // A null message means only the code is checked.
        if (c.message) {
            EXPECT_EQ(outcome.message, c.message);
        }
        // Compared with times included and without WithoutRewrites: a refusal writes nothing at
        // all. That includes row 553, whose commit fails after both checks pass.
        EXPECT_TRUE(trel_SameSnapshot(before, v.Snapshot()));
        // Revision B keeps empty archive data in every case, the duplicate case too.
        EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), u"");
    }
}

TEST(trelArchiveRevisions, ArchivingEveryRevisionKeepsTheDocumentAndDeletesTheLatestCopyOnlyWithTheLatest)
{
    trelArchiveVault::Settings settings;
    // With the latest folder in use, the document has a latest copy below projects\Tools\latest.
    settings.useLatestFolder = 1;
    Vault v(settings);
    const trelString latestCopy = v.Sub(u"projects\\Tools\\latest\\Plate.dwg");
    ASSERT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {u"A"}).code, 0);
    // Archiving one revision while others stay active leaves the latest copy.
    EXPECT_TRUE(v.Exists(latestCopy));
    ASSERT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {u"D", u"B"}).code, 0);
    // The second call archives the last active revisions, and with them the latest copy is
    // deleted.
    EXPECT_FALSE(v.Exists(latestCopy));
    for (const char16_t* label : {u"A", u"B", u"D"})
        EXPECT_EQ(v.ArchiveData(u"Plate.dwg", label), DatedName(u"Plate_dwg") + u"\\" + label);
    // One history row per archived revision. The {D, B} call wrote D before B, so the third row is
    // B's.
    EXPECT_EQ(v.History(u"Plate.dwg").size(), 3u);
    EXPECT_EQ(v.History(u"Plate.dwg")[2][2], u"Archive revision: B");
    // Even with every revision archived, the document stays.
    EXPECT_TRUE(v.Om().dpExists(u"Plate.dwg", u""));
    // An archived label is not an active revision any more.
    const Outcome again = v.ArchiveRevs(u"ann", u"Plate.dwg", {u"A"});
    EXPECT_EQ(again.code, 22);
    EXPECT_EQ(again.message, u"Revision: [A] not found.");
}

TEST(trelArchiveRevisions, EmptyRevisionListsRunTheChecksAndWriteOnlyTheTreeInfoTable)
{
    Vault v;
    const trelFolderSnapshot before = v.Snapshot();
    // An empty list still runs the checks and commits nothing, returning 0.
    EXPECT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {}).code, 0);
    EXPECT_EQ(v.RestoreRevs(u"ann", u"Plate.dwg", {}).code, 0);
    // The request port's project-wide form: checks, then an empty commit.
    EXPECT_EQ(v.ArchiveRevs(u"adm", u"", {}, {}, u"Tools").code, 0);
    EXPECT_EQ(v.RestoreRevs(u"adm", u"", {}, {}, u"Tools").code, 0);
    // The project-wide form needs the administrator: the owner ann is refused.
    EXPECT_EQ(v.ArchiveRevs(u"ann", u"", {}, {}, u"Tools").code, 1005);
    // An unknown project is refused with code 21 before anything is done.
    EXPECT_EQ(v.RestoreRevs(u"adm", u"", {}, {}, u"Nope").code, 21);
    const trelFolderSnapshot after = v.Snapshot();
    // Only the tables that WithoutRewrites allows to be rewritten may differ.
    EXPECT_TRUE(trel_SameSnapshot(WithoutRewrites(before, after), after));
}

TEST(trelArchiveRevisions, ProjectWideListsAreCarriedOutWholeOrRefusedWhole)
{
    struct Case {
        trelStringArray list;
        int32_t code;
    };
    // Each refused list is checked whole before any change. A bad count, a short list, a document
    // twice (in any case), a document of another project or of none give code 50; path-like or
    // unknown labels give 22.
    const std::vector<Case> refused = {
        {{u"Plate.dwg", u"-1"}, 50},
        {{u"Plate.dwg", u"99999999999", u"A"}, 50},
        {{u"Plate.dwg"}, 50},
        {{u"Plate.dwg", u"3", u"A", u"B"}, 50},
        {{u"Plate.dwg", u"1", u"A", u"Base.dwg"}, 50},
        {{u"Plate.dwg", u"1", u"A", u"plate.DWG", u"1", u"B"}, 50},
        // A document of another project, or of none.
        {{u"Plate.dwg", u"1", u"A", u"Shaft.prt", u"1", u"A"}, 50},
        {{u"Nope.dwg", u"1", u"A"}, 50},
        {{u"Plate.dwg", u"1", u".."}, 22},
        {{u"Plate.dwg", u"1", u"A/../../x"}, 22},
        {{u"Plate.dwg", u"1", u"C"}, 22},
    };
    // Runs every refused list once as an archive, then once as a restore against a vault where
    // Plate.dwg's A and B were first archived.
    for (const bool restore : {false, true}) {
        Vault v;
        if (restore) {
            ASSERT_EQ(v.ArchiveRevs(u"adm", u"", {}, {u"Plate.dwg", u"2", u"A", u"B"}, u"Tools").code, 0);
        }
        for (const Case& c : refused) {
            SCOPED_TRACE((restore ? "restore " : "archive ") + trel_Utf16ToUtf8(c.list.back()) + " of " +
                         std::to_string(c.list.size()));
            const trelFolderSnapshot before = v.Snapshot();
            const Outcome outcome = restore ? v.RestoreRevs(u"adm", u"", {}, c.list, u"Tools")
                                            : v.ArchiveRevs(u"adm", u"", {}, c.list, u"Tools");
            // Restore answers a document without tables with 0, doing nothing.
            const bool noTables = c.list.size() > 4 ? c.list[3] == u"Shaft.prt" : c.list[0] == u"Nope.dwg";
            // For those two lists a restore answers 0 instead of 50, yet like every refusal it
            // leaves the snapshot untouched.
            EXPECT_EQ(outcome.code, restore && noTables ? 0 : c.code);
            EXPECT_TRUE(trel_SameSnapshot(before, v.Snapshot()));
        }
    }

    Vault v;
    const Outcome archived =
        v.ArchiveRevs(u"adm", u"", {}, {u"Plate.dwg", u"2", u"A", u"B", u"Base.dwg", u"1", u"02"}, u"Tools");
    // The administrator archives revisions of two documents in one list: both documents get a
    // dated name each.
    ASSERT_EQ(archived.code, 0) << trel_Utf16ToUtf8(archived.message);
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"A"), DatedName(u"Plate_dwg") + u"\\A");
    EXPECT_EQ(v.ArchiveData(u"Base.dwg", u"02"), DatedName(u"Base_dwg") + u"\\02");
    EXPECT_EQ(v.Bytes(v.Archive() + u"\\" + DatedName(u"Base_dwg") + u"\\02\\_dwg"), "Base.dwg 02");
    // Ownership and USER_DELETE_DOCS do not apply; the administrator does.
    EXPECT_EQ(v.History(u"Base.dwg").at(0)[1], u"adm");
    const Outcome restored =
        v.RestoreRevs(u"adm", u"", {}, {u"Plate.dwg", u"1", u"A", u"Base.dwg", u"1", u"02"}, u"Tools");
    ASSERT_EQ(restored.code, 0) << trel_Utf16ToUtf8(restored.message);
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"A"), u"");
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), kPlateData);
    EXPECT_EQ(v.Bytes(u"projects\\Tools\\Base_dwg\\02\\_dwg"), "Base.dwg 02");
    // Base.dwg's dated folder held only 02. It was emptied and removed.
    EXPECT_FALSE(v.Exists(v.Archive() + u"\\" + DatedName(u"Base_dwg")));
    // Plate.dwg's dated folder still holds B, so it stays.
    EXPECT_TRUE(v.Exists(v.Archive() + u"\\" + kPlateData + u"\\_dwg"));
    EXPECT_EQ(v.ArchiveRevs(u"ann", u"", {}, {u"Plate.dwg", u"1", u"D"}, u"Tools").code, 1005);
}

TEST(trelArchiveRevisions, RestoreTakesArchiveDataOnlyInTheFormsArchivingWrites)
{
    struct Case {
        const char16_t* data;
        int32_t code;
        trelStringArray missing;
    };
    // Only N "\" V and "\" V are taken, V being B's own label. The rows refuse empty data, N given
    // as "..", three parts, a different label and no backslash. The accepted forms whose folders
    // do not exist are reported missing.
    const std::vector<Case> cases = {
        {u"", 22, {}},
        {u"..\\x", 22, {}},
        {u"..\\B", 22, {}},
        {u"a\\b\\B", 22, {}},
        {u"plate_dwg_Date_070306_Time_140509\\A", 22, {}},
        {u"B", 22, {}},
        // Accepted forms whose folders are not there: listed as missing.
        {u"\\B", 0, {u"\\B"}},
        {u"x\\B", 0, {u"x\\B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.data));
        Vault v;
        // Without B's file in the vault, a move from where a hostile "..\x"
        // points (the sentinel beside the archive directory) would succeed.
        ASSERT_EQ(0u, trelFileSystem::DeleteFile(v.Sub(u"projects\\Tools\\Plate_dwg\\B\\_dwg")));
        // Written behind the operations' back, so the restore meets data that archiving never
        // wrote.
        v.SetArchiveData(u"Plate.dwg", u"B", c.data);
        const trelFolderSnapshot before = v.Snapshot();
        const Outcome outcome = v.RestoreRevs(u"ann", u"Plate.dwg", {u"B"});
        EXPECT_EQ(outcome.code, c.code);
        if (c.code == 22) {
            EXPECT_EQ(outcome.message, u"Revision: [B] not found.");
        }
        EXPECT_EQ(outcome.missing, c.missing);
        const trelFolderSnapshot after = v.Snapshot();
        trelFolderSnapshot expected = WithoutRewrites(before, after);
        // An accepted form reaches the commit and writes the revisions table back, so its bytes
        // come from after. A refused form must leave even that table alone.
        if (c.code == 0)
            expected.SetFile(u"projects\\Tools\\Plate_dwg\\revisions.trel",
                             after.Entries().at(u"projects\\Tools\\Plate_dwg\\revisions.trel").bytes,
                             trelFolderSnapshot::kAnyTime);
        EXPECT_TRUE(trel_SameSnapshot(expected, after));
        // The sentinel file that a "..\x" path would reach is never touched.
        EXPECT_EQ(v.Bytes(u"store\\x\\_dwg"), "sentinel");
        // Refused or missing, B's archive data stays as it was set.
        EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), c.data);
        // The listing never looks outside the archive directory either.
        const auto [code, listing] = v.List(u"", u"Plate.dwg");
        EXPECT_EQ(code, 0);
        // Index 14 is B's state: seven header entries, A's row at 7 to 10, then B's label, level
        // and time at 11 to 13. Any non-empty data is shown "ARCHIVED" here, because no folder
        // outside the archive directory is looked at.
        if (c.data[0] != u'\0') {
            EXPECT_EQ(listing.at(14), u"ARCHIVED");
        }
    }
}

TEST(trelArchiveRevisions, RestoreSkipsRevisionsWhoseArchiveFolderWentAndRefusesActiveOnes)
{
    Vault v;
    ASSERT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {u"A", u"B"}).code, 0);
    const trelString archived = v.Archive() + u"\\" + DatedName(u"Plate_dwg");
    // A's folder deleted outside the vault: listed "ARCHIVED", reported
    // missing, left archived; B is restored.
    ASSERT_EQ(0u, trelFileSystem::DeleteTree(archived + u"\\A"));
    const auto [code, listing] = v.List(u"", u"Plate.dwg");
    EXPECT_EQ(code, 0);
    // With A and B archived, A's row spans 7 to 11 and B's spans 12 to 16, so 10 and 15 are their
    // states. A is "ARCHIVED" because its folder is gone; B is "RESTORABLE".
    EXPECT_EQ(listing.at(10), u"ARCHIVED");
    EXPECT_EQ(listing.at(15), u"RESTORABLE");

    const Outcome active = v.RestoreRevs(u"ann", u"Plate.dwg", {u"B", u"D"});
    // D is active, so the whole request is refused, and B is not restored either: it is restored
    // later, at 736.
    EXPECT_EQ(active.code, 22);
    EXPECT_EQ(active.message, u"Revision: [D] not found.");
    EXPECT_EQ(v.RestoreRevs(u"bob", u"Plate.dwg", {u"B"}).code, 104);
    // For a single document, an unknown one is refused with 22, unlike the project-wide restore of
    // a document without tables.
    EXPECT_EQ(v.RestoreRevs(u"ann", u"Nope.dwg", {u"B"}).code, 22);

    const Outcome restored = v.RestoreRevs(u"ann", u"Plate.dwg", {u"A", u"B"});
    ASSERT_EQ(restored.code, 0) << trel_Utf16ToUtf8(restored.message);
    // Missing folders are reported as archive data, relative to the archive directory, not as full
    // paths.
    EXPECT_EQ(restored.missing, trelStringArray{DatedName(u"Plate_dwg") + u"\\A"});
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"A"), DatedName(u"Plate_dwg") + u"\\A");
    EXPECT_EQ(v.ArchiveData(u"Plate.dwg", u"B"), u"");
    EXPECT_EQ(v.Bytes(u"projects\\Tools\\Plate_dwg\\B\\_dwg"), "Plate.dwg B");
    // The document's archive folder held only B: it is gone.
    EXPECT_FALSE(v.Exists(archived));
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Archive()));
}

TEST(trelArchiveRevisions, ARevisionArchivedWithoutADatedNameIsRestoredAndTheArchiveDirectoryStays)
{
    Vault v;
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(v.Sub(u"projects\\Tools\\Plate_dwg\\B\\_dwg")));
    // The file is placed straight below the archive directory, at A\B\_dwg, where the "\B" form
    // points.
    ASSERT_TRUE(trel_WriteTestFile(v.Archive() + u"\\B\\_dwg", "Plate.dwg B"));
    v.SetArchiveData(u"Plate.dwg", u"B", u"\\B");
    // Index 14 is B's state, and "RESTORABLE" shows that the listing finds the file by the "\B"
    // form.
    EXPECT_EQ(v.List(u"", u"Plate.dwg").second.at(14), u"RESTORABLE");
    const Outcome restored = v.RestoreRevs(u"ann", u"Plate.dwg", {u"B"});
    ASSERT_EQ(restored.code, 0) << trel_Utf16ToUtf8(restored.message);
    EXPECT_EQ(v.Bytes(u"projects\\Tools\\Plate_dwg\\B\\_dwg"), "Plate.dwg B");
    EXPECT_FALSE(v.Exists(v.Archive() + u"\\B"));
    // Empty now, but not a folder of the document's: it stays.
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Archive()));
}

TEST(trelArchiveRevisions, AnArchiveDirectoryThatIsNotAnAbsolutePathIsRefused)
{
    struct Case {
        trelString directory;
        bool belowRoot; // the directory is the vault root followed by it
        int32_t code;
    };
    // Refused: a path from another system, a relative path, ".." with or without the vault root in
    // front, and a directory whose parent is missing. Only "fresh" below the root is accepted and
    // made.
    const std::vector<Case> cases = {
        {u"D:\\Archive", false, 851},
        {u"Archive", false, 851},
        {u"\\..\\archive", false, 851},
        {u"store\\..\\..\\archive", true, 851},
        // Only the last folder is made.
        {u"missing\\archive", true, 851},
        {u"fresh", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.directory));
        Vault v;
        trelArchiveVault::Settings settings;
        // belowRoot rows put the vault root in front, making the path absolute on this machine.
        settings.archiveDirectory = c.belowRoot ? v.Root() + c.directory : c.directory;
        trelArchiveVault::WriteSettings(v.Root(), settings);
        v.Om().GetDataCacheManager()->Clear();
        // The settings are written, the cache is cleared and the global settings are reloaded, so
        // the operations see the new ARCHIVE_DIRECTORY.
        ASSERT_TRUE(v.Om().InitGlobalSettings());
        // Empty lists still prepare the archive directory, so both codes depend on the directory
        // alone.
        EXPECT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {}).code, c.code);
        EXPECT_EQ(v.RestoreRevs(u"ann", u"Plate.dwg", {}).code, c.code);
        // The listing lists; nothing is ever made below the working folder.
        EXPECT_EQ(v.List(u"", u"Plate.dwg").first, 0);
        EXPECT_FALSE(trelFileSystem::IsDirectory(u"D:"));
        EXPECT_FALSE(trelFileSystem::IsDirectory(u"Archive"));
        EXPECT_FALSE(trelFileSystem::IsDirectory(v.Sub(u"missing")));
        // Only the accepted case makes a folder, "fresh" below the root.
        EXPECT_EQ(trelFileSystem::IsDirectory(v.Sub(u"fresh")), c.code == 0);
    }
}

TEST(trelArchiveRevisions, TheListingNamesEveryRevisionWithItsLevelTimeAndState)
{
    Vault v;
    // No project and no document: 0 and an empty listing.
    EXPECT_EQ(v.List(u"", u""), (std::pair<int32_t, trelStringArray>{0, {}}));
    // An unknown document or project answers 21 with its name and the request's time, the same two
    // entries as the response in the records test.
    EXPECT_EQ(v.List(u"", u"Nope.dwg"), (std::pair<int32_t, trelStringArray>{21, {u"Nope.dwg", u"13333:15:06:10"}}));
    EXPECT_EQ(v.List(u"Nope", u""), (std::pair<int32_t, trelStringArray>{21, {u"Nope", u"13333:15:06:10"}}));

    ASSERT_EQ(v.ArchiveRevs(u"ann", u"Base.dwg", {u"01"}).code, 0);
    // The folder is there but the file in it is not.
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(v.Archive() + u"\\" + DatedName(u"Base_dwg") + u"\\01\\_dwg"));
    // A project listing starts with the project and the time, then each document's five header
    // entries and its rows: 2 + (5 + 12) + (5 + 5 + 4) = 33 entries.
    const auto [code, listing] = v.List(u"Tools", u"");
    EXPECT_EQ(code, 0);
    // The scheme takes neither "01" nor "02": levels 0, then 3.
    EXPECT_EQ(listing, (trelStringArray{u"Tools",
                                        u"13333:15:06:10",
                                        u"Plate.dwg",
                                        u"P-100",
                                        u"Plate",
                                        u"ann",
                                        u"3",
                                        u"A",
                                        u"1",
                                        u"13332:14:05:09",
                                        u"ACTIVE",
                                        u"B",
                                        u"1",
                                        u"13332:14:05:09",
                                        u"ACTIVE",
                                        u"D",
                                        u"1",
                                        u"13332:14:05:09",
                                        u"ACTIVE",
                                        u"Base.dwg",
                                        u"B-200",
                                        u"Base",
                                        u"ann",
                                        u"2",
                                        u"01",
                                        u"0",
                                        u"0:00:00:00",
                                        u"ARCHIVED",
                                        DatedName(u"Base_dwg") + u"\\01",
                                        u"02",
                                        u"3",
                                        u"13332:14:05:09",
                                        u"ACTIVE"}));
}

TEST(trelArchiveRevisions, LevelsAndTimeTextsFollowTheSchemeAndTheClock)
{
    Vault v;
    struct Level {
        trelStringArray labels;
        trelStringArray levels;
    };
    const std::vector<Level> levels = {
        {{u"A", u"B", u"B.1", u"B.1", u"C.2"}, {u"1", u"1", u"2", u"3", u"1"}},
        {{u"A.1", u"A.2"}, {u"2", u"2"}},
        {{u"01", u"A"}, {u"0", u"3"}},
    };
    trelGetRevData operation;
    for (const Level& l : levels) {
        // An in-memory table, not one from the vault: column 0 holds the label.
        trelRevisionsData table;
        for (const trelString& label : l.labels) {
            ASSERT_GT(table.AddRow(trelRevisionsData::kColumns), 0);
            ASSERT_TRUE(table.SetCell(table.GetRowCount() - 1, 0, label));
        }
        // Only row 0 gets archive data, so exactly one row is archived and the rest active,
        // whatever the labels.
        ASSERT_TRUE(table.SetCell(0, 1, u"x\\A"));
        trelStringArray out;
        int active = -1, archived = -1;
        EXPECT_TRUE(operation.GetRevisionLevels(table, out, active, archived));
        EXPECT_EQ(out, l.levels);
        // active and archived come out as counts of rows: 4 and 1 for the five labels of the first
        // table.
        EXPECT_EQ(active, static_cast<int>(l.labels.size()) - 1);
        EXPECT_EQ(archived, 1);
    }
    // Times are shown as days:hours:minutes:seconds, and a negative span shows as zero. For
    // example 2147483647 seconds is 24855 days (2147472000 seconds) plus 11647 seconds, which is
    // 3:14:07.
    const std::vector<std::pair<int64_t, const char16_t*>> times = {{-1, u"0:00:00:00"},
                                                                    {0, u"0:00:00:00"},
                                                                    {86399, u"0:23:59:59"},
                                                                    {trelArchiveVault::kFileTime, u"13332:14:05:09"},
                                                                    {2147483647, u"24855:03:14:07"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(trelGetRevData::FormatTimeSpan(seconds), text);
}

TEST(trelArchiveRevisions, ArchivesOfOneDocumentOnSeveralThreadsAreAllKept)
{
    // Each archive reads, changes and writes the same revision and history
    // tables: under the server lock none of them loses another's change,
    // and a listing meanwhile sees whole records.
    Vault v;
    // Preset to -1, so a thread that never stored its code shows up in the comparison at 902.
    std::vector<int32_t> codes(3, -1);
    // Only the listing thread writes sizes, so it needs no lock.
    std::vector<size_t> sizes;
    std::vector<std::thread> threads;
    const trelStringArray labels = {u"A", u"B", u"D"};
    for (size_t i = 0; i < labels.size(); ++i)
        threads.emplace_back([&, i] { codes[i] = v.ArchiveRevs(u"ann", u"Plate.dwg", {labels[i]}).code; });
    threads.emplace_back([&] {
        for (int n = 0; n < 20; ++n) {
            trelStringArray listing, restore;
            // A new operation object for each listing, so no state is carried over between calls.
            const int32_t code = trelGetRevData().Execute(u"", u"Plate.dwg", listing, restore).GetCode();
            sizes.push_back(code == 0 ? listing.size() : 0);
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0}));
    for (const trelString& label : labels)
        EXPECT_EQ(v.ArchiveData(u"Plate.dwg", label), DatedName(u"Plate_dwg") + u"\\" + label);
    // One history row per thread's archive: none of the three was lost.
    EXPECT_EQ(v.History(u"Plate.dwg").size(), 3u);
    // Seven header entries, then four per active and five per archived row.
    for (const size_t size : sizes) {
        // 19 is all three rows active (7 + 3 × 4) and 22 is all archived (7 + 3 × 5). Any size in
        // between is a whole state after some archives. A failed listing would record 0 and fail
        // this check.
        EXPECT_GE(size, 19u);
        EXPECT_LE(size, 22u);
    }
}

// Runs the operation on fresh vaults, the nth file call below the root
// failing for n = 1, 2, ... until none fails. Each run must leave the
// vault as before or as one of the outcomes of runs without a fault
// (`afters`, made by the same preparation and operation).
void EachFailingCallLeavesBeforeOrAfter(const std::function<void(Vault&)>& prepare,
                                        const std::function<int32_t(Vault&)>& operation,
                                        const std::function<bool(Vault&, int32_t)>& memoryAgrees,
                                        const std::vector<std::function<void(Vault&, trelFaultScope&)>>& variants)
{
    // What each run without a fault changed: entries written (their times
    // are the run's own) and entries removed.
    struct Change {
        // Entries written carry the bytes and kind only. Their times belong to that run and are
        // compared as any time later on.
        std::map<trelString, trelFolderSnapshot::Entry> written;
        std::vector<trelString> removed;
    };
    // One Change per variant, all made from fault-free runs.
    std::vector<Change> changes;
    for (const auto& variant : variants) {
        Vault reference;
        prepare(reference);
        const trelFolderSnapshot before = reference.Snapshot();
        {
            // The variant's faults hold only while its operation runs. Without a fault this run
            // must succeed.
            trelFaultScope faults;
            variant(reference, faults);
            ASSERT_EQ(operation(reference), 0);
        }
        const trelFolderSnapshot after = reference.Snapshot();
        Change change;
        // Takes new entries and entries whose bytes or kind changed; a mere new time does not
        // count.
        for (const auto& [path, entry] : after.Entries()) {
            auto old = before.Entries().find(path);
            if (old == before.Entries().end() || old->second.bytes != entry.bytes ||
                old->second.isDirectory != entry.isDirectory)
                change.written[path] = entry;
        }
        for (const auto& [path, entry] : before.Entries())
            if (!after.Has(path))
                change.removed.push_back(path);
        changes.push_back(std::move(change));
    }

    bool finished = false;
    int failedRuns = 0;
    // nth counts the file calls below the root. The run whose nth call is never reached ends the
    // loop, and 3000 bounds it.
    for (uint32_t nth = 1; !finished && nth < 3000; ++nth) {
        SCOPED_TRACE("file call " + std::to_string(nth));
        Vault v;
        prepare(v);
        const trelFolderSnapshot before = v.Snapshot();
        int32_t code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            // Exactly the nth file call on any path below the root fails, with access denied.
            const int rule = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, v.Root() + u"*", nth);
            code = operation(v);
            // Read before the scope ends, while the rule still exists.
            fired = faults.Fired(rule);
        }
        // A rule that never fired means the operation makes fewer than nth calls, so each of its
        // calls has been failed once.
        finished = fired == 0;
        trelFolderSnapshot now = v.Snapshot();
        // A committed journal whose clean-up failed stays for the next
        // start, which only deletes it.
        const trelString journals = u"_temp\\_transactions\\";
        std::vector<trelString> leftovers;
        for (const auto& [path, entry] : now.Entries())
            if (path.size() > journals.size() && path.compare(0, journals.size(), journals) == 0 &&
                path.find(u'\\', journals.size()) == trelString::npos &&
                (!now.Has(path + u"\\journal") ||
                 now.Entries().at(path + u"\\journal").bytes.find("state\tcommitted") != std::string::npos))
                leftovers.push_back(path);
        // They are dropped only from a successful run's snapshot. A failed run must leave none.
        if (code == 0)
            for (const trelString& path : leftovers)
                now.Remove(path);
        if (code != 0) {
            ++failedRuns;
            // A failed run must leave the vault exactly as before, times included.
            ASSERT_TRUE(trel_SameSnapshot(before, now)) << "code " << code;
            ASSERT_TRUE(memoryAgrees(v, code));
            continue;
        }
        bool matched = false;
        ::testing::AssertionResult firstDiff = ::testing::AssertionSuccess();
        for (const Change& change : changes) {
            // The expected vault of each variant is the before-snapshot plus that variant's
            // fault-free changes.
            trelFolderSnapshot expected = before;
            for (const auto& [path, entry] : change.written) {
                if (entry.isDirectory)
                    expected.AddFolder(path);
                else
                    expected.SetFile(path, entry.bytes, trelFolderSnapshot::kAnyTime);
            }
            for (const trelString& path : change.removed)
                expected.Remove(path);
            expected = WithoutRewrites(expected, now);
            // An emptied archive folder that could not be removed stays.
            for (const auto& [path, entry] : now.Entries())
                if (entry.isDirectory && !expected.Has(path) && path.starts_with(u"store\\archive\\"))
                    expected.AddFolder(path);
            const ::testing::AssertionResult same = trel_SameSnapshot(expected, now);
            matched = matched || same;
            // The first variant's difference is kept, so a failure shows one concrete mismatch.
            if (&change == &changes.front())
                firstDiff = same;
        }
        // A successful run must match one variant's outcome, or differ from before only by the
        // rewrites WithoutRewrites allows.
        ASSERT_TRUE(matched || trel_SameSnapshot(WithoutRewrites(before, now), now)) << firstDiff.message();
        ASSERT_TRUE(memoryAgrees(v, code));
    }
    EXPECT_TRUE(finished);
    // More than five failed runs show that the faults reached the operation.
    EXPECT_GT(failedRuns, 5);
}

TEST(trelArchiveRevisions, EachFailingFileCallLeavesTheVaultBeforeOrAfterAnArchive)
{
    // The second variant fails every file call on this folder. The archive then goes ahead without
    // a dated name, straight below the archive directory, and ends in the "\B" form.
    const trelString obsolete = u"projects\\Tools\\obsolete";
    EachFailingCallLeavesBeforeOrAfter([](Vault&) {},
                                       [](Vault& v) { return v.ArchiveRevs(u"ann", u"Plate.dwg", {u"B"}).code; },
                                       [](Vault& v, int32_t code) {
                                           const trelString data = v.ArchiveData(u"Plate.dwg", u"B");
                                           // A success must leave one of the two accepted forms; a
                                           // failure must leave the data empty.
                                           return code == 0 ? (data == kPlateData || data == u"\\B") : data.empty();
                                       },
                                       {[](Vault&, trelFaultScope&) {},
                                        // Without a dated name the revision goes straight below the
                                        // archive directory.
                                        [obsolete](Vault& v, trelFaultScope& faults) {
                                            faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, v.Sub(obsolete));
                                        }});
}

TEST(trelArchiveRevisions, EachFailingFileCallLeavesTheVaultBeforeOrAfterARestore)
{
    EachFailingCallLeavesBeforeOrAfter(
        [](Vault& v) {
            // Both A and B are archived first, so the restore runs against a dated folder that
            // keeps A after B leaves.
            ASSERT_EQ(v.ArchiveRevs(u"ann", u"Plate.dwg", {u"A", u"B"}).code, 0);
        },
        [](Vault& v) { return v.RestoreRevs(u"ann", u"Plate.dwg", {u"B"}).code; },
        [](Vault& v, int32_t) {
            // Restored, or still archived where its data says.
            const trelString data = v.ArchiveData(u"Plate.dwg", u"B");
            // Whether or not the restore failed, B's file must be where its archive data says: in
            // the vault when the data is empty, below the archive directory otherwise.
            return data.empty() ? v.Bytes(u"projects\\Tools\\Plate_dwg\\B\\_dwg") == "Plate.dwg B"
                                : v.Bytes(v.Archive() + u"\\" + data + u"\\_dwg") == "Plate.dwg B";
        },
        {[](Vault&, trelFaultScope&) {}});
}

} // namespace

// The set-status operation over a real temporary vault: the edge cases of a
// status set as one table, the stored files, and every file call of one
// item failing in turn.
#include "lifecycle/trelSetDocStatus.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelFS.h"
#include "lifecycle/trelRequestSetStatusSet.h"
#include "lifecycle/trelResponseSetStatusSet.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelHistoryData.h"
#include "records/trelPropertyData2.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every revision file and the latest copy get this modified time, with a created time 100 seconds
// earlier, so a test can tell whether writing the Status property moved a file's time.
constexpr int64_t kFileTime = 1400000000;
// History rows are dated through NoteClock, so a row's date is this fixed value rather than the
// run's clock.
constexpr int64_t kNoteTime = 1500000000;
// The vault settings, where the indexer notes that the index needs a rebuild.
constexpr char16_t kIndexerFlagFile[] = u"tvxrc\\globals.trel";

int64_t NoteClock()
{
    return kNoteTime;
}

// One item of a status set.
struct Change {
    trelString document;
    trelString revision;
    trelString status;
};

// A small generated vault with the statuses "In Work" and "Released"
// (owners and administrators may change statuses), the administrator adm
// and the user ann, loaded by the server's start-up. Document A has at
// least two revisions; its latest stored file and its copy in the latest
// folder are compound files. Every revision file has fixed times.
class StatusVault {
public:
    // The rows of the status table after its header.
    using StatusRows = std::vector<std::vector<trelString>>;

    // Each status row has three columns; the default gives the two statuses most cases use, and a
    // test passes its own rows to add statuses or rules.
    explicit StatusVault(const StatusRows& statuses = {{u"In Work", u"0", u""}, {u"Released", u"0", u""}})
    {
        trel_InstallObjectManager(m_om.get());
        trelTestVaultShape shape;
        shape.seed = 7;
        shape.documents = 6;
        shape.topProjects = 1;
        shape.subProjects = 0;
        shape.subProjectDepth = 0;
        shape.maxRevisions = 3;
        m_model = trel_MakeTestVaultModel(shape);
        EXPECT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        // A is the first generated document with at least two revisions; B is the first other
        // document reached while A is unset or after it.
        for (const trelGenDocument& d : m_model.documents) {
            if (d.revisions.size() >= 2 && m_a.empty())
                m_a = d.name;
            else if (m_b.empty())
                m_b = d.name;
        }
        const trelGenDocument& a = Model(m_a);
        m_project = m_model.projects[a.project].name;
        m_older = a.revisions.front();
        m_latest = a.LatestRevision();
        // The header row goes before the given rows, and the table is written with three columns.
        StatusRows table = {{u"", u"-1", u"211000"}};
        table.insert(table.end(), statuses.begin(), statuses.end());
        Write(u"tvxrc\\status_defs.trel", trel_TestTableBytes(table, 3));
        // The latest stored file and its latest-folder copy are replaced by empty compound files,
        // so the status can be written into them as a custom property and read back by PropertyOf.
        const std::string compound = trel_MakeCompoundFile({});
        EXPECT_EQ(trelFileSystem::WriteFile(trelFS::GetRevFilePath(m_a, m_latest, m_project), compound), 0u);
        EXPECT_EQ(trelFileSystem::CreateDirectories(LatestCopy().substr(0, LatestCopy().rfind(u'\\'))), 0u);
        EXPECT_EQ(trelFileSystem::WriteFile(LatestCopy(), compound), 0u);
        for (const trelGenDocument& d : m_model.documents)
            for (const trelString& revision : d.revisions)
                FixTimes(trelFS::GetRevFilePath(d.name, revision, m_model.projects[d.project].name));
        FixTimes(LatestCopy());
        // The transaction journal folder must exist before an item is performed; committed
        // leftovers in it are what the fault test strips out.
        EXPECT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"_temp\\_transactions")), 0u);
        EXPECT_EQ(m_om->GetUserManager()->AddUser(u"adm").GetCode(), 0);
        EXPECT_EQ(m_om->GetUserManager()->AddUser(u"ann").GetCode(), 0);
        // Makes adm an administrator; ann stays a plain user, which the permission cases rely on.
        Write(u"tvxrc\\admin.trel", trel_TableFileBytes("#D1\t3\r\nadm\tU\t+\r\n"));
        trelHistoryData::SetClock(&NoteClock);
        // Init runs last, after the files, the users and the clock are in place, so start-up loads
        // the vault as written.
        EXPECT_TRUE(m_om->Init(false));
    }
    ~StatusVault()
    {
        // Undoes the constructor's global set-up, so the fixed clock, the memory tree and the
        // installed object manager do not carry over into the next vault built in the same
        // process.
        trelHistoryData::SetClock(nullptr);
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    StatusVault(const StatusVault&) = delete;
    StatusVault& operator=(const StatusVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    const trelString& Root() const { return m_vault.Root(); }
    const trelString& A() const { return m_a; }
    const trelString& B() const { return m_b; }
    const trelString& Older() const { return m_older; }
    const trelString& Latest() const { return m_latest; }
    trelString LatestCopy() const { return trelFS::GetLatestFilePath(m_project, m_a); }
    trelString StoredFile(trelStringView revision) const { return trelFS::GetRevFilePath(m_a, revision, m_project); }

    // The response code and the number of changes made.
    std::pair<int32_t, size_t> Set(const std::vector<Change>& items, trelStringView user,
                                   int32_t reason = trelSetDocStatus::kReasonRequest)
    {
        // Each call uses one fresh trelSetDocStatus, so the count is the notes of this call only;
        // for example {6, 1} when one of two items fails.
        auto set = std::make_unique<trelStatusSet>();
        for (const Change& item : items)
            set->AddItem(item.document, item.revision, item.status, false);
        trelRequestSetStatusSet request;
        request.SetStatusSet(std::move(set));
        trelSetDocStatus operation;
        const int32_t code = operation.Execute(&request, user, reason)->GetErrorCode();
        return {code, operation.GetChangeNotes().size()};
    }

    // The status in the revision's property table, read from the file
    // itself, and as the data cache gives it.
    trelString DiskStatus(trelStringView document, trelStringView revision)
    {
        trelString project;
        m_om->dpGetProject(document, project);
        trelPropertyData2 table;
        // Reads the revision's table straight from its file, bypassing the data cache that
        // CachedStatus goes through, so the two together show that both are up to date.
        const trelString path =
            trelFS::GetDocFolder(document, project) + u"\\" + trelString(revision) + u"\\properties.trel";
        EXPECT_TRUE(table.Use(path, trelUse::Compact));
        return table.GetProperty(u"Status", u"");
    }
    trelString CachedStatus(trelStringView document, trelStringView revision)
    {
        trelDataManager dm;
        std::unique_ptr<trelPropertyData2> table(dm.GetPropertiesData(document, revision, u""));
        // A missing table yields a marker string that no status equals, so the comparison fails
        // visibly instead of dereferencing null.
        return table ? table->GetProperty(u"Status", u"") : u"<no table>";
    }
    trelString TreeInfoStatus(trelStringView document)
    {
        trelDataManager dm;
        std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(m_project));
        trelTreeInfoDataEntry entry;
        return table && table->GetEntry(document, entry) ? entry.GetStatus() : u"<no row>";
    }
    trelString TreeItemStatus(trelStringView document)
    {
        trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(document);
        return item ? item->GetStatus() : u"<no item>";
    }
    int HistoryRows(trelStringView document)
    {
        trelDataManager dm;
        std::unique_ptr<trelHistoryData> table(dm.GetHistoryData(document, u""));
        return table ? table->GetRowCount() : -1;
    }
    // The latest revision's status is the same on disk, in the data cache,
    // the pool, the tree-info table and the memory tree.
    void ExpectLatestStatusEverywhere(trelStringView document, trelStringView status)
    {
        SCOPED_TRACE(trel_Utf16ToUtf8(document));
        trelString latest;
        m_om->dpGetLatestRevision(document, latest);
        EXPECT_EQ(DiskStatus(document, latest), status);
        EXPECT_EQ(CachedStatus(document, latest), status);
        EXPECT_EQ(m_om->dpGetStatus(document), status);
        EXPECT_EQ(TreeInfoStatus(document), status);
        EXPECT_EQ(TreeItemStatus(document), status);
    }

private:
    const trelGenDocument& Model(trelStringView name) const
    {
        // The index from FindDocument is used unchecked; callers pass only names taken from the
        // model.
        return m_model.documents[static_cast<size_t>(m_model.FindDocument(name))];
    }
    void Write(trelStringView relative, const std::string& bytes)
    {
        EXPECT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")), 0u);
        EXPECT_EQ(trelFileSystem::WriteFile(m_vault.Sub(relative), bytes), 0u);
    }
    static void FixTimes(trelStringView path)
    {
        EXPECT_EQ(trelFileSystem::SetModifiedTime(path, kFileTime), 0u);
        EXPECT_EQ(trelFileSystem::SetCreatedTime(path, kFileTime - 100), 0u);
    }

    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
    trelTestVaultModel m_model;
    trelString m_a, m_b, m_project, m_older, m_latest;
};

// Opens the file as a compound document and reads its Status custom property, expecting both open
// and close to succeed.
trelString PropertyOf(trelStringView path)
{
    trelStorageFile file;
    trelString value;
    EXPECT_TRUE(file.Open(path));
    file.GetCustomProperty(u"Status", value);
    EXPECT_TRUE(file.Close());
    return value;
}

// Documents and revisions of a case, named by role.
enum class Doc { A, B, Unknown };
// Latest sends an empty label, which the operation resolves to the latest revision; LatestNamed
// sends that same revision's label explicitly.
enum class Rev { Latest, LatestNamed, Older, Missing };

struct ItemSpec {
    Doc doc;
    Rev rev;
    const char16_t* status;
};
struct StatusSpec {
    Doc doc;
    Rev rev;
    const char16_t* status;
};
struct SetCase {
    const char* name;
    std::vector<ItemSpec> items;
    const char16_t* user;
    int32_t reason;
    int32_t code;
    size_t changes;
    std::vector<StatusSpec> statuses; // after the set; latest ones checked everywhere
    // The number of A's history rows after the set: one per applied change to A, and zero when
    // none was applied.
    int historyRowsOfA;
    const char* loggedItemCode; // the ErrorA line of a failed item, or null
};

trelString DocName(StatusVault& v, Doc d)
{
    // The unknown name is not in the generated vault, which gives code 22.
    return d == Doc::A ? v.A() : d == Doc::B ? v.B() : trelString(u"nowhere.mbfprt");
}
trelString RevLabel(StatusVault& v, Rev r)
{
    switch (r) {
    case Rev::Latest:
        return u"";
    case Rev::LatestNamed:
        return v.Latest();
    case Rev::Older:
        return v.Older();
    case Rev::Missing:
        // A label taken to be absent from A's revisions; the case that uses it expects 50, because
        // the revision check fails before any table is read.
        return u"Q9";
    }
    return u"";
}

TEST(trelSetDocStatus, StatusSetsApplyTheirItemsInOrderAndAnswerSixForAnyItemNotApplied)
{
    // Each case builds its own vault, so cases share no state; the expected code is 6 when any
    // item fails and 0 otherwise, and changes counts the applied items.
    const std::vector<SetCase> cases = {
        {"a second item with an undefined status leaves the first applied",
         {{Doc::A, Rev::Latest, u"Released"}, {Doc::B, Rev::Latest, u"Obsolete"}},
         u"adm",
         0,
         6,
         1,
         {{Doc::A, Rev::Latest, u"Released"}, {Doc::B, Rev::Latest, u""}},
         1,
         "(82)"},
        {"the status a revision has already is not set again",
         {{Doc::A, Rev::Latest, u"Released"}, {Doc::A, Rev::LatestNamed, u"released"}},
         u"adm",
         0,
         6,
         1,
         {{Doc::A, Rev::Latest, u"Released"}},
         1,
         "(6)"},
        {"an older revision changes alone; the latest, pool and tree stay",
         {{Doc::A, Rev::Older, u"Released"}},
         u"adm",
         0,
         0,
         1,
         {{Doc::A, Rev::Older, u"Released"}, {Doc::A, Rev::Latest, u""}},
         1,
         nullptr},
        {"one document named twice takes both changes in order",
         {{Doc::A, Rev::Latest, u"Released"}, {Doc::A, Rev::Latest, u"In Work"}},
         u"adm",
         0,
         0,
         2,
         {{Doc::A, Rev::Latest, u"In Work"}},
         2,
         nullptr},
        {"a check-in rule's change is made for a user who may not ask for it",
         {{Doc::A, Rev::Latest, u"Released"}},
         u"ann",
         61,
         0,
         1,
         {{Doc::A, Rev::Latest, u"Released"}},
         1,
         nullptr},
        {"a user who may not change the status changes nothing",
         {{Doc::A, Rev::Latest, u"Released"}},
         u"ann",
         0,
         6,
         0,
         {{Doc::A, Rev::Latest, u""}},
         0,
         "(84)"},
        {"a document outside the vault",
         {{Doc::Unknown, Rev::Latest, u"Released"}},
         u"adm",
         0,
         6,
         0,
         {{Doc::A, Rev::Latest, u""}},
         0,
         "(22)"},
        {"a revision the document does not have",
         {{Doc::A, Rev::Missing, u"Released"}},
         u"adm",
         0,
         6,
         0,
         {{Doc::A, Rev::Latest, u""}},
         0,
         "(50)"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        StatusVault v;
        // Taken before the set, so that a case with no applied change can require the vault folder
        // to be byte-for-byte unchanged.
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        trelServerLogScope log;
        std::vector<Change> items;
        for (const ItemSpec& item : c.items)
            items.push_back({DocName(v, item.doc), RevLabel(v, item.rev), item.status});
        const auto [code, changes] = v.Set(items, c.user, c.reason);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(changes, c.changes);
        for (const StatusSpec& s : c.statuses) {
            if (s.rev == Rev::Latest)
                v.ExpectLatestStatusEverywhere(DocName(v, s.doc), s.status);
            else
                EXPECT_EQ(v.DiskStatus(DocName(v, s.doc), RevLabel(v, s.rev)), s.status);
        }
        EXPECT_EQ(v.HistoryRows(v.A()), c.historyRowsOfA);
        // The failed item's own code appears only in the log line, in parentheses after its
        // message, because the response carries just 6.
        if (c.loggedItemCode) {
            EXPECT_TRUE(log.Contains(std::string("trelSetDocStatus::Execute() -- Status of ")) &&
                        log.Contains(c.loggedItemCode))
                << log.Text();
        }
        // With nothing applied, no file or folder under the vault may be added, removed or
        // changed.
        if (c.changes == 0) {
            EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
        }
    }
}

TEST(trelSetDocStatus, TheStoredFileTheLatestCopyAndTheHistoryTakeTheStatus)
{
    StatusVault v;
    // One change of A's latest revision, resolved from the empty label.
    ASSERT_EQ(v.Set({{v.A(), u"", u"Released"}}, u"adm").first, 0);
    for (const trelString& path : {v.StoredFile(v.Latest()), v.LatestCopy()}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(path));
        EXPECT_EQ(PropertyOf(path), u"Released");
        trelFileInfo info;
        ASSERT_EQ(trelFileSystem::GetInfo(path, info), 0u);
        // Writing the property leaves the file's modified time at kFileTime.
        EXPECT_EQ(info.modifiedTime, kFileTime);
    }
    trelDataManager dm;
    std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(v.A(), u""));
    ASSERT_TRUE(history && history->GetRowCount() == 1);
    // The row's date comes from the fixed clock, so it equals the formatted kNoteTime.
    EXPECT_EQ(history->GetDate(0), trelHistoryData::FormatDate(kNoteTime));
    EXPECT_EQ(history->GetUser(0), u"adm");
    EXPECT_EQ(history->GetAction(0), u"Status Change");
    EXPECT_EQ(history->GetNote(0), u"Status of Revision " + v.Latest() + u" changed to: Released");
    // An older revision's change leaves the latest copy alone.
    ASSERT_EQ(v.Set({{v.A(), v.Older(), u"In Work"}}, u"adm").first, 0);
    // The older revision is not the latest, so no action is queued for the latest copy, and the
    // copy keeps the first change's status.
    EXPECT_EQ(PropertyOf(v.LatestCopy()), u"Released");
}

TEST(trelSetDocStatus, AChangeOtherRevisionsRuleRunsANestedChangeInsideTheItem)
{
    // Entering "Released" moves the document's other "Released" revisions
    // on to the next status.
    StatusVault v({{u"In Work", u"0", u""}, {u"Released", u"7", u"02"}, {u"Obsolete", u"0", u""}});
    // The older revision becomes Released first, while no other revision of A has that status for
    // the rule to move on.
    ASSERT_EQ(v.Set({{v.A(), v.Older(), u"Released"}}, u"adm").first, 0);
    EXPECT_EQ(v.DiskStatus(v.A(), v.Older()), u"Released");
    // The outer set reports one note; the nested operation's change of the older revision is
    // counted in its own object, not here.
    ASSERT_EQ(v.Set({{v.A(), u"", u"Released"}}, u"adm"), std::make_pair(0, size_t{1}));
    EXPECT_EQ(v.DiskStatus(v.A(), v.Older()), u"Obsolete");
    v.ExpectLatestStatusEverywhere(v.A(), u"Released");
    // Three rows: the older revision's first change, the latest's change and the nested change
    // that moved the older revision on.
    EXPECT_EQ(v.HistoryRows(v.A()), 3);
}

TEST(trelSetDocStatus, EachFailingFileCallLeavesTheVaultAndMemoryBeforeOrAfterTheItem)
{
    // The vault after the item, from a run without faults: the entries it
    // changed (their times are the run's own).
    std::map<trelString, trelFolderSnapshot::Entry> changed;
    std::vector<trelString> removed;
    {
        StatusVault reference;
        const trelFolderSnapshot before = trelFolderSnapshot::Take(reference.Root());
        ASSERT_EQ(reference.Set({{reference.A(), u"", u"Released"}}, u"adm").first, 0);
        const trelFolderSnapshot after = trelFolderSnapshot::Take(reference.Root());
        // An entry counts as changed when it is new or its bytes or kind differ; times are ignored
        // because the reference run's times are its own.
        for (const auto& [path, entry] : after.Entries()) {
            auto old = before.Entries().find(path);
            if (old == before.Entries().end() || old->second.bytes != entry.bytes ||
                old->second.isDirectory != entry.isDirectory)
                changed[path] = entry;
        }
        // Entries gone after the reference run are also part of the expected result.
        for (const auto& [path, entry] : before.Entries())
            if (!after.Has(path))
                removed.push_back(path);
        ASSERT_FALSE(changed.empty());
    }

    bool finished = false;
    int failedRuns = 0;
    // The nth file call under the vault root fails with access denied; 3000 only bounds the loop,
    // which normally ends when the rule stops firing.
    for (uint32_t nth = 1; !finished && nth < 3000; ++nth) {
        SCOPED_TRACE("file call " + std::to_string(nth));
        StatusVault v;
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        int32_t code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int rule = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, v.Root() + u"*", nth);
            code = v.Set({{v.A(), u"", u"Released"}}, u"adm").first;
            fired = faults.Fired(rule);
        }
        // A rule that never fired means the item made fewer than nth file calls, so each of its
        // calls has already been failed once.
        finished = fired == 0;
        trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
        // A committed journal whose clean-up failed (or its emptied folder)
        // stays for the next start, which only deletes what is left of it.
        const trelString journals = u"_temp\\_transactions\\";
        // A top-level journal folder counts as committed when its journal file is gone or records
        // the committed state.
        std::vector<trelString> committed;
        for (const auto& [path, entry] : now.Entries())
            if (path.size() > journals.size() && path.compare(0, journals.size(), journals) == 0 &&
                path.find(u'\\', journals.size()) == trelString::npos &&
                (!now.Has(path + u"\\journal") ||
                 now.Entries().at(path + u"\\journal").bytes.find("state\tcommitted") != std::string::npos))
                committed.push_back(path);
        // Only a successful run may keep committed journals; a failed run must match the starting
        // snapshot, journals included.
        if (code == 0)
            for (const trelString& path : committed)
                now.Remove(path);
        // A run that succeeded despite the fault must look exactly like the reference run, apart
        // from file times and the indexer's flag file.
        if (code == 0) {
            trelFolderSnapshot expected = before;
            for (const auto& [path, entry] : changed) {
                // The indexer runs after the item and may note in the vault
                // settings (which name the vault's folders) that the index
                // needs a rebuild, or not get to it: not the item's change.
                if (path == kIndexerFlagFile) {
                    if (now.Has(path))
                        expected.SetFile(path, now.Entries().at(path).bytes, trelFolderSnapshot::kAnyTime);
                    continue;
                }
                if (entry.isDirectory)
                    expected.AddFolder(path);
                else
                    expected.SetFile(path, entry.bytes, trelFolderSnapshot::kAnyTime);
            }
            for (const trelString& path : removed)
                expected.Remove(path);
            ASSERT_TRUE(trel_SameSnapshot(expected, now));
            v.ExpectLatestStatusEverywhere(v.A(), u"Released");
        } else {
            // Any failed run must answer 6 and leave disk and memory as before, with the latest
            // status still empty everywhere.
            ++failedRuns;
            EXPECT_EQ(code, 6);
            ASSERT_TRUE(trel_SameSnapshot(before, now));
            v.ExpectLatestStatusEverywhere(v.A(), u"");
        }
    }
    // finished shows the loop got past the item's last file call; more than ten failed runs shows
    // the faults actually made the item fail rather than only hitting calls it could survive.
    EXPECT_TRUE(finished);
    EXPECT_GT(failedRuns, 10);
}

} // namespace

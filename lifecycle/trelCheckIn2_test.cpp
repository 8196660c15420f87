// The check-in over a real temporary vault: the kinds and the refusals as
// tables of cases, the tables written after checking in an assembly that
// references one part in the vault and one not yet in it (and after the
// missing part arrives), every file call failing in turn (also with a
// second failure during the undo), and the process ended at each file call.
#include "lifecycle/trelCheckIn2.h"
#include "foundation/trelStagingNames.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "datamgr/trelRefQueueManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileStatus.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelHistoryData.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRefQueueEntry.h"
#include "records/trelResponseCheckInInfo.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "server/trelSvrDoc.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using FS = trelFileSystem;

constexpr int64_t kNoteTime = 1500000000;
int64_t NoteClock()
{
    return kNoteTime;
}

// One reference of a check-in: the referenced document and the
// configuration of it that the link names.
struct Ref {
    trelString document;
    trelString configuration;
};

// What a check-in sends: the document's own configuration (empty: the
// unnamed one) and its references.
struct Revision {
    trelString configuration;
    std::vector<Ref> references;
    trelString description = u"desc";
};

// A vault with the restricted project "tools" (ann may write, bob may not),
// latest folders on, the
// default revision scheme (A-01 .. Z-99), no statuses, loaded by the
// server's start-up.
class CheckInVault {
public:
    explicit CheckInVault(bool checkInRevProperties = false)
    {
        trel_InstallObjectManager(m_om.get());
        Write(u"tvxrc\\globals.trel",
              trel_TableFileBytes(checkInRevProperties
                                      ? "#D2\t2\r\nUSE_LATEST_FOLDER\t1\r\nCHECKIN_REV_PROPERTIES\t1\r\n"
                                      : "#D1\t2\r\nUSE_LATEST_FOLDER\t1\r\n"));
        // The default scheme as the structure check writes it: A..Z, "-",
        // 01..99.
        Write(u"tvxrc\\revision_def\\options.trel",
              trel_TableFileBytes("#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t\r\n"
                                  "WORKING_COPY_IDENTIFIER\t+\r\nTRAILING_REV_OPTIONAL_FLAG\t0\r\n"
                                  "USE_SEQUENTIAL_REV\t0\r\n"));
        Write(u"tvxrc\\revision_def\\primary.trel", trel_TableFileBytes("#D1\t2\r\nA\tZ\r\n"));
        Write(u"tvxrc\\revision_def\\secondary.trel", trel_TableFileBytes("#D1\t2\r\n01\t99\r\n"));
        Write(u"projects\\tools\\tvxrc\\attributes.trel",
              trel_TableFileBytes("#2\r\n#D4\t1\r\ntools desc\r\n\r\n1\r\n\r\n"));
        Write(u"projects\\tools\\tvxrc\\access_write.trel", trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n"));
        Write(u"projects\\tools\\tvxrc\\access_read.trel", trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n"));
        for (const char16_t* folder :
             {u"projects\\tools\\latest", u"projects\\tools\\obsolete", u"_temp\\_transactions"})
            EXPECT_EQ(FS::CreateDirectories(m_vault.Sub(folder)), 0u);
        EXPECT_EQ(m_om->GetUserManager()->AddUser(u"ann").GetCode(), 0);
        EXPECT_EQ(m_om->GetUserManager()->AddUser(u"bob").GetCode(), 0);
        trelHistoryData::SetClock(&NoteClock);
        EXPECT_TRUE(m_om->Init(false));
    }
    ~CheckInVault()
    {
        trelHistoryData::SetClock(nullptr);
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    CheckInVault(const CheckInVault&) = delete;
    CheckInVault& operator=(const CheckInVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    const trelString& Root() const { return m_vault.Root(); }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }
    void Write(trelStringView relative, std::string_view bytes)
    {
        ASSERT_TRUE(trel_WriteTestFile(Sub(relative), bytes));
    }
    std::string Read(trelStringView relative) const { return trel_ReadTestFile(m_vault.Sub(relative)); }
    void Stage(trelStringView document, std::string_view bytes) { Write(u"_temp\\" + trelString(document), bytes); }

    // Builds the request, runs the check-in; the response's code.
    int32_t CheckIn(trelStringView document, trelStringView revision, trelStringView user,
                    const Revision& content = Revision(), const std::function<void(trelCheckInInfo&)>& adjust = nullptr)
    {
        return CheckInFrom(document, revision, user, content, adjust, &m_nLastKind);
    }
    // The same, callable from several threads at once: the kind goes where
    // kind points, if anywhere.
    static int32_t CheckInFrom(trelStringView document, trelStringView revision, trelStringView user,
                               const Revision& content = Revision(),
                               const std::function<void(trelCheckInInfo&)>& adjust = nullptr, int* kind = nullptr)
    {
        trelDocRevInfo2 record;
        (void)record.GetPropertyInfo()->SetValue(u"Description", content.description);
        (void)record.GetPropertyInfo()->SetValue(u"Number", u"N-1");
        trelConfigEntry* own = record.GetConfigInfo()->AddEntry();
        (void)own->SetName(content.configuration);
        for (const Ref& ref : content.references) {
            trelItemEntry* item = own->GetItemInfo(TREL_ITEM_KIND_REFERENCES, true)->AddEntry();
            (void)item->SetName(ref.document);
            trelConfigEntry* used = item->GetConfigInfo()->AddEntry();
            (void)used->SetName(ref.configuration);
            (void)used->SetQuantity(1);
        }
        trelCheckInInfo request(document, revision, u"tools", user, u"note", 1400000000, 1300000000, &record,
                                trelCheckInInfo::kCheckIn, 0, u"", false);
        if (adjust)
            adjust(request);
        trelCheckIn2 operation;
        std::unique_ptr<trelResponseCheckInInfo> response = operation.Execute(&request);
        if (kind)
            *kind = operation.GetKind();
        return response->GetErrorCode();
    }
    int LastKind() const { return m_nLastKind; }

    trelString Latest(trelStringView document)
    {
        trelString latest;
        m_om->dpGetLatestRevision(document, latest);
        return latest;
    }
    int QueueRows() { return m_om->GetReferencesQueue()->GetRowCount(); }
    trelString Project(trelStringView document)
    {
        trelString project;
        m_om->dpGetProject(document, project);
        return project;
    }
    // An unrestricted project: its documents are outside revision
    // management.
    void AddOpenProject(trelStringView name)
    {
        Write(u"projects\\" + trelString(name) + u"\\tvxrc\\attributes.trel",
              trel_TableFileBytes("#2\r\n#D4\t1\r\nopen\r\n\r\n0\r\n\r\n"));
        ASSERT_TRUE(m_om->InitProjects());
    }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(m_vault.Root()); }

private:
    trelTempRegistry m_registry;
    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
    int m_nLastKind = 0;
};

TEST(trelCheckIn2, ANewDocumentThenItsNewRevisionAreStoredWithTheirFilesAndTables)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "first");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    EXPECT_EQ(v.LastKind(), trelCheckIn2::kNewDocument);
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\_mbfprt"), "first");
    EXPECT_EQ(v.Read(u"projects\\tools\\latest\\bolt.mbfprt"), "first");
    EXPECT_FALSE(FS::Exists(v.Sub(u"_temp\\bolt.mbfprt"))) << "the staged file moved in";
    EXPECT_EQ(v.Latest(u"bolt.mbfprt"), u"A-01");
    EXPECT_EQ(v.Om().dpGetOwner(u"bolt.mbfprt"), u"ann");
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    ASSERT_NE(trelMemTreeManager::GetInstance()->FindItem(u"bolt.mbfprt"), nullptr);

    v.Stage(u"bolt.mbfprt", "second");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-02", u"ann"), 0);
    EXPECT_EQ(v.LastKind(), trelCheckIn2::kNewRevision);
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\_mbfprt"), "first");
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-02\\_mbfprt"), "second");
    EXPECT_EQ(v.Read(u"projects\\tools\\latest\\bolt.mbfprt"), "second");
    EXPECT_EQ(v.Latest(u"bolt.mbfprt"), u"A-02");
    // The revisions table: both rows, each with its file's times as the
    // request gave them (modified, then created, as the table's readers
    // take them).
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\revisions.trel"),
              trel_TableFileBytes("#D2\t4\r\nA-01\t\t1400000000\t1300000000\r\nA-02\t\t1400000000\t1300000000\r\n"));
    // Two history rows, the check-in's action text with the revision.
    const std::string history = v.Read(u"projects\\tools\\bolt_mbfprt\\history.trel");
    EXPECT_NE(history.find(trel_TableFileBytes("Check In Rev: A-02").substr(2)), std::string::npos);
    std::vector<trelFileInfo> left;
    ASSERT_EQ(FS::ListDirectory(v.Sub(u"_temp\\_transactions"), left), 0u);
    EXPECT_TRUE(left.empty()) << "no journal or backup is left";
}

// The stored file's times go into the revisions table with the check-in's
// other tables, so that the table is written once; where the file's times
// come out otherwise (its times could not be set), the table is written
// again with the times the file has.
TEST(trelCheckIn2, TheRevisionsTableIsWrittenAgainOnlyWhenTheStoredFilesTimesDifferFromTheRequests)
{
    for (const bool timesRefused : {false, true}) {
        SCOPED_TRACE(timesRefused ? "times refused" : "times set");
        CheckInVault v;
        v.Stage(u"bolt.mbfprt", "first");
        ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
        v.Stage(u"bolt.mbfprt", "second");
        ASSERT_EQ(FS::SetModifiedTime(v.Sub(u"_temp\\bolt.mbfprt"), 1200000000), 0u);
        trelFaultScope faults;
        const int writes =
            faults.Fail(trelFsCall::Replace, kWinErrorAccessDenied, u"*\\bolt_mbfprt\\revisions.trel", UINT32_MAX);
        if (timesRefused)
            (void)faults.FailAlways(trelFsCall::SetTime, kWinErrorAccessDenied, u"*\\A-02\\_mbfprt");
        ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-02", u"ann"), 0);
        const std::string modified = timesRefused ? "1200000000" : "1400000000";
        const trelFileStatus stored = trelFileStatus::GetStatus(v.Sub(u"projects\\tools\\bolt_mbfprt\\A-02\\_mbfprt"));
        EXPECT_EQ(std::to_string(stored.GetModifiedTime()), modified);
        const std::string created = timesRefused ? std::to_string(stored.GetCreatedTime()) : "1300000000";
        EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\revisions.trel"),
                  trel_TableFileBytes("#D2\t4\r\nA-01\t\t1400000000\t1300000000\r\nA-02\t\t" + modified + "\t" +
                                      created + "\r\n"));
        EXPECT_EQ(trel_FaultSeen(writes), timesRefused ? 2u : 1u) << "whole writes of the revisions table";
    }
}

// A check-in writes its commit mark while it holds the server lock, and
// deletes its backups and journal only once it has given the lock up:
// other requests do not wait for the clean-up. Before it takes the lock it
// makes the journal's folder and the staged file's latest copy, which the
// work under the lock only links into the latest folder.
TEST(trelCheckIn2, TheWorkAheadAndTheCleanUpAfterTheCommitMarkRunWithoutTheServerLock)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "first");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    v.Stage(u"bolt.mbfprt", "second");
    struct Watch {
        trelObjectManager* om;
        int journalWrites = 0;
        int journalWritesUnlocked = 0;
        int backupDeletes = 0;
        int backupDeletesLocked = 0;
        int folderMakesLocked = 0;
        int stagedCopiesLocked = 0;
        int latestLinksLocked = 0;
        bool LockFree() const { return !om->IsServerLockWriteHeld(); }
        static void Record(trelFsCall call, trelStringView path, trelStringView other, void* context)
        {
            Watch& w = *static_cast<Watch*>(context);
            if (call == trelFsCall::Copy && !w.LockFree()) {
                w.stagedCopiesLocked += path.ends_with(u"\\_temp\\bolt.mbfprt") ? 1 : 0;
                w.latestLinksLocked += other.ends_with(u"\\latest\\bolt.mbfprt") ? 1 : 0;
            }
            if (call == trelFsCall::CreateDirectory && path.find(u"\\_transactions\\") != trelStringView::npos)
                w.folderMakesLocked += w.LockFree() ? 0 : 1;
            const size_t name = path.rfind(u'\\');
            const trelStringView leaf = path.substr(name == trelStringView::npos ? 0 : name + 1);
            if (path.find(u"\\_transactions\\") == trelStringView::npos)
                return;
            if (call == trelFsCall::Write && leaf == u"journal") {
                ++w.journalWrites;
                w.journalWritesUnlocked += w.LockFree() ? 1 : 0;
            } else if (call == trelFsCall::DeleteFile && !leaf.empty() && leaf[0] == u'b') {
                ++w.backupDeletes;
                w.backupDeletesLocked += w.LockFree() ? 0 : 1;
            }
        }
    } watch{&v.Om()};
    trel_FaultSetObserver(&Watch::Record, &watch);
    const int code = v.CheckIn(u"bolt.mbfprt", u"A-02", u"ann");
    trel_FaultSetObserver(nullptr, nullptr);
    ASSERT_EQ(code, 0);
    EXPECT_GE(watch.journalWrites, 1) << "the commit mark, added in place";
    EXPECT_EQ(watch.journalWritesUnlocked, 0);
    EXPECT_GE(watch.backupDeletes, 3);
    EXPECT_EQ(watch.backupDeletesLocked, 0);
    EXPECT_EQ(watch.folderMakesLocked, 0);
    EXPECT_EQ(watch.stagedCopiesLocked, 0);
    EXPECT_EQ(watch.latestLinksLocked, 1) << "the copy made ahead, linked";
    EXPECT_EQ(v.Read(u"projects\\tools\\latest\\bolt.mbfprt"), "second");
    std::vector<trelFileInfo> left;
    ASSERT_EQ(FS::ListDirectory(v.Sub(u"_temp\\_transactions"), left), 0u);
    EXPECT_TRUE(left.empty()) << "no journal or backup is left";
}

// Check-ins of two documents from two threads at once: each holds the
// memory tree's log only while it holds the server lock, so none lets go of
// a log that is the other's (the race build sees any access to it outside
// the lock), and both documents end at their last revision with no log
// left on the tree.
TEST(trelCheckIn2, ConcurrentCheckInsEachHoldTheTreeLogOnlyUnderTheServerLock)
{
    CheckInVault v;
    constexpr int kRounds = 6;
    const trelString documents[] = {u"bolt.mbfprt", u"nut.mbfprt"};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const trelString& document : documents)
        threads.emplace_back([&v, &failed, document] {
            for (int round = 1; round <= kRounds; ++round) {
                if (!trel_WriteTestFile(v.Sub(u"_temp\\" + document), "round " + std::to_string(round)) ||
                    CheckInVault::CheckInFrom(document, trel_Format(u"A-%02d", round), u"ann") != 0)
                    ++failed;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    for (const trelString& document : documents)
        EXPECT_EQ(v.Latest(document), trel_Format(u"A-%02d", kRounds));
    EXPECT_EQ(trelMemTreeManager::GetInstance()->GetLog(), nullptr);
}

// Refusals: each answers its code and leaves the vault (and the pool) as it
// was; the staged file stays for another attempt.
TEST(trelCheckIn2, RefusedCheckInsAnswerTheirCodeAndTouchNothing)
{
    struct Case {
        const char* what;
        trelString document;
        trelString revision;
        trelString user;
        int32_t code;
        std::function<void(trelCheckInInfo&)> adjust;
    };
    const std::vector<Case> cases = {
        {"no revision record", u"bolt.mbfprt", u"A-02", u"ann", 13,
         [](trelCheckInInfo& r) { r.m_docRevInfo.Borrow(nullptr); }},
        {"name that climbs out", u"..\\x", u"A-02", u"ann", 13, nullptr},
        {"name with a slash", u"a/b", u"A-02", u"ann", 13, nullptr},
        {"device name", u"CON", u"A-02", u"ann", 13, nullptr},
        {"empty name", u"", u"A-02", u"ann", 13, nullptr},
        {"revision that climbs out", u"bolt.mbfprt", u"A/../x", u"ann", 13, nullptr},
        {"revision outside the scheme", u"bolt.mbfprt", u"7", u"ann", 200, nullptr},
        {"same revision again", u"bolt.mbfprt", u"A-01", u"ann", 201, nullptr},
        {"not the owner", u"bolt.mbfprt", u"A-02", u"bob", 102, nullptr},
        {"no write access", u"nut.mbfprt", u"A-01", u"bob", 302, nullptr},
        {"unknown project", u"nut.mbfprt", u"A-01", u"ann", 21,
         [](trelCheckInInfo& r) { r.m_strProject = u"nowhere"; }},
        {"no project at all", u"nut.mbfprt", u"A-01", u"ann", 13, [](trelCheckInInfo& r) { r.m_strProject.clear(); }},
        {"named like a project", u"bolt.mbfprt", u"A-02", u"ann", 111, nullptr},
        {"staged file missing", u"washer.prt", u"A-01", u"ann", 50, nullptr},
    };
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "first");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.code == 111) {
            // A project named like the document turns up.
            v.Write(u"projects\\bolt.mbfprt\\tvxrc\\attributes.trel",
                    trel_TableFileBytes("#2\r\n#D4\t1\r\nclash\r\n\r\n1\r\n\r\n"));
            ASSERT_TRUE(v.Om().InitProjects());
        }
        for (const char16_t* staged : {u"bolt.mbfprt", u"nut.mbfprt"})
            v.Stage(staged, "next");
        const trelFolderSnapshot before = v.Snap();
        EXPECT_EQ(v.CheckIn(c.document, c.revision, c.user, Revision(), c.adjust), c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Snap()));
        EXPECT_EQ(v.Latest(u"bolt.mbfprt"), u"A-01");
        EXPECT_FALSE(v.Om().dpExists(u"nut.mbfprt", u""));
    }
}

// An upload of the document's name in progress holds the staged name: the
// check-in takes nothing. While a check-in holds it an upload of the name
// waits, so that the undo of a failed check-in (or the recovery after a
// crash) never meets a newer staged file where it puts the old one back.
TEST(trelCheckIn2, ACheckInMeetingAnUploadOfItsNameInProgressChangesNothing)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "first");
    const trelFolderSnapshot before = v.Snap();
    ASSERT_TRUE(trel_ClaimStagingName(u"BOLT.mbfprt"));
    EXPECT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 50);
    trel_ReleaseStagingName(u"BOLT.mbfprt");
    EXPECT_TRUE(trel_SameSnapshot(before, v.Snap()));
    EXPECT_FALSE(v.Om().dpExists(u"bolt.mbfprt", u""));

    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\_mbfprt"), "first");
    // The check-in let the name go.
    EXPECT_TRUE(trel_ClaimStagingName(u"bolt.mbfprt"));
    trel_ReleaseStagingName(u"bolt.mbfprt");
}

TEST(trelCheckIn2, TheSameRevisionAgainReplacesItsFileWhenTheVaultAllowsIt)
{
    CheckInVault v(true);
    v.Stage(u"bolt.mbfprt", "first");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    v.Stage(u"bolt.mbfprt", "again");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    EXPECT_EQ(v.LastKind(), trelCheckIn2::kSameRevision);
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\_mbfprt"), "again");
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\revisions.trel"),
              trel_TableFileBytes("#D1\t4\r\nA-01\t\t1400000000\t1300000000\r\n"));
}

// An assembly that references a part in the vault and one not yet in it:
// the part gets a where-used row, the missing one waits in the queue; when
// it arrives, the queued rows become links and leave the queue.
TEST(trelCheckIn2, AReferenceToAMissingPartWaitsInTheQueueUntilThePartArrives)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "bolt");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann", Revision{u"Default", {}}), 0);
    v.Stage(u"frame.mbfasm", "frame");
    ASSERT_EQ(v.CheckIn(u"frame.mbfasm", u"A-01", u"ann",
                        Revision{u"", {{u"bolt.mbfprt", u"Default"}, {u"nut.mbfprt", u"Default"}}}),
              0);

    // The assembly's references (version 4, eight columns: name, revision,
    // configuration used, quantity, own configuration, state, library flag,
    // link type): the part in the vault at its revision (state 1), the
    // missing one without revision (state 2).
    EXPECT_EQ(v.Read(u"projects\\tools\\frame_mbfasm\\A-01\\references.trel"),
              trel_TableFileBytes("#4\r\n#D2\t8\r\n"
                                  "bolt.mbfprt\tA-01\tDefault\t1\t\t1\t0\t0\r\n"
                                  "nut.mbfprt\t\tDefault\t1\t\t2\t0\t0\r\n"));
    // The part's where-used in its configuration Default: the assembly from
    // its unnamed configuration.
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\whereused.trel"),
              trel_TableFileBytes("#4\r\n#D1\t8\r\n"
                                  "frame.mbfasm\tA-01\t\t1\tDefault\t1\t0\t0\r\n"));
    EXPECT_EQ(v.Read(u"projects\\tools\\frame_mbfasm\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n"));
    // The queue: one row for the item, one for its configuration (document,
    // revision, configuration, referenced document, its configuration, 0,
    // empty), written with the check-in.
    EXPECT_EQ(v.Read(u"tvxrc\\references_queue.trel"),
              trel_TableFileBytes("#D2\t7\r\n"
                                  "frame.mbfasm\tA-01\t\tnut.mbfprt\t\t0\t\r\n"
                                  "frame.mbfasm\tA-01\t\tnut.mbfprt\tDefault\t0\t\r\n"));
    trelMemTreeItem* frame = trelMemTreeManager::GetInstance()->FindItem(u"frame.mbfasm");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->HasChild(u"bolt.mbfprt")) << "a part an assembly uses hangs below it";

    v.Stage(u"nut.mbfprt", "nut");
    ASSERT_EQ(v.CheckIn(u"nut.mbfprt", u"A-01", u"ann", Revision{u"Default", {}}), 0);
    EXPECT_EQ(v.QueueRows(), 0);
    EXPECT_FALSE(FS::Exists(v.Sub(u"tvxrc\\references_queue.trel"))) << "an empty queue has no file";
    // Both rows resolved: the item names the part at its revision for the
    // unnamed configuration (added) and Default.
    EXPECT_EQ(v.Read(u"projects\\tools\\frame_mbfasm\\A-01\\references.trel"),
              trel_TableFileBytes("#4\r\n#D3\t8\r\n"
                                  "bolt.mbfprt\tA-01\tDefault\t1\t\t1\t0\t0\r\n"
                                  "nut.mbfprt\tA-01\tDefault\t1\t\t1\t0\t0\r\n"
                                  "nut.mbfprt\tA-01\t\t1\t\t1\t0\t0\r\n"));
    EXPECT_EQ(v.Read(u"projects\\tools\\nut_mbfprt\\A-01\\whereused.trel"),
              trel_TableFileBytes("#4\r\n#D2\t8\r\n"
                                  "frame.mbfasm\tA-01\t\t1\tDefault\t1\t0\t0\r\n"
                                  "frame.mbfasm\tA-01\t\t1\t\t1\t0\t0\r\n"));
    EXPECT_TRUE(frame->HasChild(u"nut.mbfprt"));
}

TEST(trelCheckIn2, AReferenceToItselfOrToAnAncestorIsCircular)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "bolt");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    v.Stage(u"frame.mbfasm", "frame");
    ASSERT_EQ(v.CheckIn(u"frame.mbfasm", u"A-01", u"ann", Revision{u"", {{u"bolt.mbfprt", u""}}}), 0);
    v.Stage(u"bolt.mbfprt", "bolt 2");
    const trelFolderSnapshot before = v.Snap();
    EXPECT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-02", u"ann", Revision{u"", {{u"frame.mbfasm", u""}}}), 702);
    EXPECT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-02", u"ann", Revision{u"", {{u"bolt.mbfprt", u""}}}), 702);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Snap()));
}

// Working copies: one of the latest revision is a new revision, the same
// one again is stored again (no vault setting needed), another one over it
// is refused, and a regular revision over it takes its place: the working
// copy's row leaves the revisions table.
TEST(trelCheckIn2, ARegularRevisionOverAWorkingCopyTakesItsPlace)
{
    const struct {
        const char16_t* revision;
        int32_t code;
        int kind;
    } steps[] = {
        {u"A-01", 0, trelCheckIn2::kNewDocument},     {u"A-01+", 0, trelCheckIn2::kNewRevision},
        {u"A-01+", 0, trelCheckIn2::kSameRevision},   {u"A-02+", 200, 0},
        {u"A-02", 0, trelCheckIn2::kOverWorkingCopy},
    };
    CheckInVault v;
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << ++n);
        v.Stage(u"bolt.mbfprt", "content " + std::to_string(n));
        ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", step.revision, u"ann"), step.code);
        if (step.code == 0) {
            EXPECT_EQ(v.LastKind(), step.kind);
        }
    }
    EXPECT_EQ(v.Latest(u"bolt.mbfprt"), u"A-02");
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-02\\_mbfprt"), "content 5");
    EXPECT_EQ(v.Read(u"projects\\tools\\latest\\bolt.mbfprt"), "content 5");
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\revisions.trel"),
              trel_TableFileBytes("#D2\t4\r\nA-01\t\t1400000000\t1300000000\r\nA-02\t\t1400000000\t1300000000\r\n"));
}

// Reference-only markers: no staged file, their attributes written but no
// history or owner table; refused into a managed project (114); a marker
// whose document sits in another project moves it there when the document
// is outside revision management (the references project made on the way),
// is refused when it is managed (118), and gets 117 when the move itself is
// refused. A marker leaves the references waiting for it in the queue.
TEST(trelCheckIn2, MarkersNeedNoFileMoveWithTheirProjectAndLeaveTheQueue)
{
    CheckInVault v;
    v.AddOpenProject(u"libs");
    v.Stage(u"bolt.mbfprt", "bolt");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann"), 0);
    v.Stage(u"frame.mbfasm", "frame");
    ASSERT_EQ(v.CheckIn(u"frame.mbfasm", u"A-01", u"ann", Revision{u"", {{u"nut.mbfprt", u"Default"}}}), 0);
    ASSERT_EQ(v.QueueRows(), 2);

    auto marker = [&](trelStringView document, trelStringView project) {
        return v.CheckIn(document, TREL_NOT_REVISION_MANAGED, u"ann", Revision(), [&](trelCheckInInfo& r) {
            r.m_bIsUnManagedMarker = true;
            r.m_strProject = trelString(project);
            r.m_nStdLibraryType = 1;
            r.m_strExtraSubPath = u"lib\\nuts";
        });
    };
    ASSERT_EQ(marker(u"nut.mbfprt", u"libs"), 0);
    EXPECT_EQ(v.LastKind(), trelCheckIn2::kNewDocument);
    EXPECT_EQ(v.Read(u"projects\\libs\\nut_mbfprt\\referenceonlyattributes.trel"),
              trel_TableFileBytes("#D2\t1\r\n1\r\nlib\\nuts\r\n"));
    for (const char16_t* table :
         {u"projects\\libs\\nut_mbfprt\\history.trel", u"projects\\libs\\nut_mbfprt\\owner.trel"})
        EXPECT_FALSE(FS::Exists(v.Sub(table))) << "a marker writes no " << trel_Utf16ToUtf8(table);
    EXPECT_EQ(v.QueueRows(), 2) << "the waiting references stay queued";

    const trelFolderSnapshot before = v.Snap();
    EXPECT_EQ(marker(u"bolt.mbfprt", u"libs"), 118);
    EXPECT_EQ(marker(u"nut.mbfprt", u"tools"), 117) << "a restricted project takes no unmanaged document";
    EXPECT_TRUE(trel_SameSnapshot(before, v.Snap()));
    EXPECT_EQ(v.Project(u"nut.mbfprt"), u"libs");
    EXPECT_EQ(v.Project(u"bolt.mbfprt"), u"tools");

    ASSERT_EQ(marker(u"nut.mbfprt", u"Gearcrate References"), 0);
    EXPECT_EQ(v.LastKind(), trelCheckIn2::kSameRevision);
    EXPECT_EQ(v.Project(u"nut.mbfprt"), u"Gearcrate References");
    EXPECT_TRUE(v.Om().ProjectExists(u"Gearcrate References"));
    EXPECT_FALSE(FS::Exists(v.Sub(u"projects\\libs\\nut_mbfprt")));

    EXPECT_EQ(marker(u"washer.mbfprt", u"tools"), 114);
    EXPECT_FALSE(v.Om().dpExists(u"washer.mbfprt", u""));
}

// A referenced part whose where-used table cannot be read: the check-in
// would write that table back without the rows it could not see, so it
// fails (50) and changes nothing; once the table reads again, the part
// keeps its old user and gains the new one.
TEST(trelCheckIn2, AReferencedTableThatCannotBeReadFailsTheCheckInAndKeepsItsRows)
{
    CheckInVault v;
    v.Stage(u"bolt.mbfprt", "bolt");
    ASSERT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann", Revision{u"Default", {}}), 0);
    v.Stage(u"frame.mbfasm", "frame");
    ASSERT_EQ(v.CheckIn(u"frame.mbfasm", u"A-01", u"ann", Revision{u"", {{u"bolt.mbfprt", u"Default"}}}), 0);
    v.Stage(u"gear.mbfasm", "gear");
    const trelFolderSnapshot before = v.Snap();
    const Revision gear{u"", {{u"bolt.mbfprt", u"Default"}}};
    {
        v.Om().GetDataCacheManager()->Clear(); // the table is read from its file
        trelFaultScope faults;
        const int read = faults.Fail(trelFsCall::Any, kWinErrorIoDevice, u"*\\bolt_mbfprt\\A-01\\whereused.trel");
        EXPECT_EQ(v.CheckIn(u"gear.mbfasm", u"A-01", u"ann", gear), 50);
        EXPECT_EQ(faults.Fired(read), 1u);
    }
    EXPECT_TRUE(trel_SameSnapshot(before, v.Snap()));
    EXPECT_FALSE(v.Om().dpExists(u"gear.mbfasm", u""));
    EXPECT_EQ(v.QueueRows(), 0);

    ASSERT_EQ(v.CheckIn(u"gear.mbfasm", u"A-01", u"ann", gear), 0);
    EXPECT_EQ(v.Read(u"projects\\tools\\bolt_mbfprt\\A-01\\whereused.trel"),
              trel_TableFileBytes("#4\r\n#D2\t8\r\n"
                                  "frame.mbfasm\tA-01\t\t1\tDefault\t1\t0\t0\r\n"
                                  "gear.mbfasm\tA-01\t\t1\tDefault\t1\t0\t0\r\n"));
}

// A kind-1 check-in of an assembly with a reference in the vault and one
// waiting, latest folders on.
struct FaultRun {
    CheckInVault v;
    FaultRun()
    {
        v.Stage(u"bolt.mbfprt", "bolt");
        EXPECT_EQ(v.CheckIn(u"bolt.mbfprt", u"A-01", u"ann", Revision{u"Default", {}}), 0);
        v.Stage(u"frame.mbfasm", "frame");
        EXPECT_EQ(v.CheckIn(u"frame.mbfasm", u"A-01", u"ann", Revision{u"", {{u"bolt.mbfprt", u"Default"}}}), 0);
        v.Stage(u"frame.mbfasm", "frame 2");
    }
    int32_t Run()
    {
        return v.CheckIn(u"frame.mbfasm", u"A-02", u"ann",
                         Revision{u"", {{u"bolt.mbfprt", u"Default"}, {u"nut.mbfprt", u"Default"}}});
    }
};

// Each file call of the check-in fails in turn (and, in a second round,
// also the call after it, which lands in the undo): the vault is as before,
// and so are the pool, the memory tree and the queue; or the check-in
// succeeded as a whole.
TEST(trelCheckIn2, EachFailingFileCallLeavesTheVaultAsBeforeOrAsAfter)
{
    for (int secondFault = 0; secondFault < 2; ++secondFault) {
        bool finished = false;
        // The second round, whose extra failure matters only where it lands
        // in an undo, samples every fifth call.
        const uint32_t stride = secondFault ? 5 : 1;
        for (uint32_t n = 1; !finished && n < 400; n += stride) {
            SCOPED_TRACE(testing::Message() << "call " << n << (secondFault ? " and an undo call" : ""));
            FaultRun run;
            // An undone check-in puts the staged file back with the times
            // the second phase gave it.
            trelFolderSnapshot before = run.v.Snap();
            before.SetFile(u"_temp\\frame.mbfasm", "frame 2", trelFolderSnapshot::kAnyTime);
            int32_t code = 0;
            {
                trelFaultScope faults;
                const int first = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, u"", n);
                if (secondFault)
                    (void)faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, u"", n + 1);
                code = run.Run();
                finished = faults.Fired(first) == 0;
            }
            if (code == 0) {
                EXPECT_EQ(run.v.Latest(u"frame.mbfasm"), u"A-02");
                EXPECT_EQ(run.v.Read(u"projects\\tools\\frame_mbfasm\\A-02\\_mbfasm"), "frame 2");
                continue;
            }
            if (secondFault) {
                // A failed undo leaves its journal for the start-up recovery.
                ASSERT_GE(trel_RecoverTransactions(run.v.Root()), 0);
            }
            EXPECT_TRUE(trel_SameSnapshot(before, run.v.Snap()));
            EXPECT_EQ(run.v.Latest(u"frame.mbfasm"), u"A-01");
            EXPECT_EQ(run.v.QueueRows(), 0);
            trelMemTreeItem* frame = trelMemTreeManager::GetInstance()->FindItem(u"frame.mbfasm");
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->GetRevision(), u"A-01");
        }
        EXPECT_TRUE(finished) << "the loop reached the end of the check-in's calls";
    }
}

// The journal fails from each of its calls on in turn (the commit mark
// among them, and its removal): the check-in answers what the next start
// keeps, 0 for a check-in it leaves whole and 50 for one it leaves undone.
TEST(trelCheckIn2, ACheckInWhoseJournalFailsAnswersWhatTheNextStartKeeps)
{
    bool finished = false;
    int failed = 0, done = 0;
    for (uint32_t n = 1; !finished && n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "the journal fails from its call " << n);
        FaultRun run;
        trelFolderSnapshot before = run.v.Snap();
        before.SetFile(u"_temp\\frame.mbfasm", "frame 2", trelFolderSnapshot::kAnyTime);
        int32_t code = 0;
        {
            trelFaultScope faults;
            const int journal = trel_FailJournalFrom(n);
            code = run.Run();
            finished = faults.Fired(journal) == 0;
        }
        ASSERT_GE(trel_RecoverTransactions(run.v.Root()), 0);
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(run.v.Snap()));
        if (code == 0) {
            ++done;
            EXPECT_EQ(run.v.Read(u"projects\\tools\\frame_mbfasm\\A-02\\_mbfasm"), "frame 2");
            continue;
        }
        ++failed;
        EXPECT_EQ(code, 50);
        // The memory tree's undo writes its file as it was, outside the
        // transaction.
        trelFolderSnapshot now = run.v.Snap();
        now.Remove(u"projects\\tools\\tvxrc\\tree.trel");
        EXPECT_TRUE(trel_SameSnapshot(before, now));
        EXPECT_EQ(run.v.Latest(u"frame.mbfasm"), u"A-01");
    }
    EXPECT_TRUE(finished) << "the loop reached the end of the journal's calls";
    EXPECT_GT(failed, 1);
    EXPECT_GT(done, 0);
}

// The process ends at each file call of the check-in in turn, also with
// the journal failing after its first write; the next start's recovery
// leaves the vault as before (the staged file back in "_temp") or as
// after, with no journal, backup or temporary file left.
TEST(trelCheckIn2, ACheckInEndedAtAnyFileCallSettlesAsBeforeOrAsAfter)
{
    for (const bool journalFails : {false, true}) {
        SCOPED_TRACE(journalFails ? "the journal fails after its first write" : "no fault");
        FaultRun run;
        trelObjectManager& om = run.v.Om();
        trelFileData references, extWhereUsed;
        (void)om.GetReferencesQueue()->CopyTable(references); // a snapshot: the count does not matter
        (void)om.GetExtWhereUsedQueue()->CopyTable(extWhereUsed);
        trelString project, latest, number, description, owner;
        ASSERT_TRUE(om.dpGetBasic(u"frame.mbfasm", project, latest, number, description, owner));
        const trelString status = om.dpGetStatus(u"frame.mbfasm");
        const int modified = om.dpGetModifiedTime(u"frame.mbfasm", latest);
        const int created = om.dpGetCreatedTime(u"frame.mbfasm", latest);
        trelCrashTest test;
        test.vault = run.v.Root();
        test.work = [&run] { return run.Run() == 0; };
        // What the process holds, as before the check-in: no cached table, the
        // assembly's pool entry, the queues as they were.
        test.reset = [&] {
            om.GetDataCacheManager()->Clear();
            om.dpAdd(u"frame.mbfasm", project, latest, status, number, description, owner, modified, created);
            om.GetReferencesQueue()->Restore(references);
            om.GetExtWhereUsedQueue()->Restore(extWhereUsed);
        };
        test.start = [&run] { return trel_RecoverTransactions(run.v.Root()) >= 0; };
        // The server's log is no part of the check-in, nor the memory tree's
        // file (its undo writes it as it was); an undone check-in puts the
        // staged file back with the times the second phase gave it.
        test.filter = [](trelFolderSnapshot s) {
            s.Remove(u"server.log");
            s.Remove(u"projects\\tools\\tvxrc\\tree.trel");
            const trelString staged = u"_temp\\frame.mbfasm";
            if (s.Has(staged)) {
                const std::string bytes = s.Entries().at(staged).bytes;
                s.SetFile(staged, bytes, trelFolderSnapshot::kAnyTime);
            }
            return s;
        };
        test.childEvery = 7;
        if (journalFails)
            test.faults = [] { (void)trel_FailJournalFrom(3); };
        const trelCrashTestCounts counts = trel_RunCrashTest(test);
        EXPECT_GT(counts.crashPoints, 20u);
        EXPECT_GT(counts.asBefore, 10u);
        if (!journalFails) {
            EXPECT_GT(counts.asAfter, 0u);
        }
        EXPECT_GT(counts.children, 2u);
    }
}

} // namespace

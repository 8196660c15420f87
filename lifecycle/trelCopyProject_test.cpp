// Copy project on a real temporary vault (trelRevisionVault.h): the copies,
// their references among each other, the new owners, the skipped entries,
// and each file call failing in turn.
#include "datamgr/trelDataManager.h"
#include "datamgr/trelGearcrateUtils.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelStagingNames.h"
#include "foundation/trelTransactionRecovery.h"
#include "lifecycle/trelCopyProject.h"
#include "lifecycle/trelCopyProjectInfo.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelTextConvert.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelPropertyInfo.h"
#include "records/trelVaultStatusInfo.h"
#include "server/trelCheckStructure.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelRevisionVault.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestZqProvider.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using FS = trelFileSystem;

struct Entry {
    trelString oldDoc;
    trelString oldRev;
    trelString newDoc;
    trelString newRev = u"A";
    trelString owner{};
    trelString project = u"copies";
    trelString desc = u"copied";
    trelString number = u"C-1";
    trelString status{};
};

void FillOrder(trelCopyProjectInfo& order, const std::vector<Entry>& entries, trelStringView user)
{
    order.SetUser(user);
    for (const Entry& e : entries) {
        trelCopyDocInfo* entry = order.AddEntry();
        entry->m_strOldDoc = e.oldDoc;
        entry->m_strOldRev = e.oldRev;
        entry->m_strNewDoc = e.newDoc;
        entry->m_strNewRev = e.newRev;
        entry->m_strNewProject = e.project;
        entry->m_strNewDesc = e.desc;
        entry->m_strNewNumber = e.number;
        entry->m_strNewStatus = e.status;
        entry->m_strNewOwner = e.owner;
    }
}

// The files of the restricted project "copies" (adm and ann may write it),
// written into a vault.
void WriteCopiesProject(trelStringView root)
{
    auto write = [&](trelStringView relative, std::string_view text) {
        ASSERT_TRUE(trel_WriteTestFile(trelString(root) + trelString(relative), trel_TableFileBytes(text)));
    };
    write(u"projects\\copies\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\ncopies\r\n\r\n1\r\n\r\n");
    write(u"projects\\copies\\tvxrc\\access_write.trel", "#D2\t3\r\nadm\tU\t+\r\nann\tU\t+\r\n");
}

int64_t CopyClock()
{
    return trelRevisionVault::kNoteTime + 60;
}

// The revision vault with the project "copies" and the users adm, ann and
// bob; copies are checked in a minute after the vault's notes.
class CopyVault {
public:
    CopyVault()
    {
        WriteCopiesProject(v.Root());
        for (const char16_t* user : {u"adm", u"ann", u"bob"})
            EXPECT_EQ(v.Om().GetUserManager()->AddUser(user).GetCode(), 0);
        v.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
        EXPECT_TRUE(v.Om().InitProjects());
        v.Om().InitAccessManager();
        EXPECT_TRUE(v.Om().InitMemTree());
        trelCopyProject::SetClock(&CopyClock);
    }
    ~CopyVault() { trelCopyProject::SetClock(nullptr); }
    CopyVault(const CopyVault&) = delete;
    CopyVault& operator=(const CopyVault&) = delete;

    bool Copy(const std::vector<Entry>& entries, trelStringView user = u"adm")
    {
        trelCopyProjectInfo order;
        FillOrder(order, entries, user);
        return trelCopyProject().Execute(&order);
    }
    std::string Read(trelStringView relative) const { return trel_ReadTestFile(v.Sub(relative)); }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(v.Root()); }

    trelRevisionVault v;
};

// "name rev" of every item of the kind of the document's latest revision,
// sorted.
std::vector<std::string> Items(trelStringView document, int32_t kind)
{
    trelDocumentInfo2 info;
    if (!trelDataManager::InitDocumentInfo2(document, &info, true))
        return {"<not in the pool>"};
    trelDocRevInfo2* revision = info.GetRevInfo(u"");
    if (!revision)
        return {"<no revision>"};
    std::vector<std::string> items;
    revision->ForEachItem(
        [&](trelItemEntry* item, void*) { items.push_back(trel_Utf16ToUtf8(item->GetName() + u" " + item->GetRev())); },
        kind, nullptr);
    std::sort(items.begin(), items.end());
    return items;
}

using Names = std::vector<std::string>;

// The assembly B-01 references p A and q B and is used by w; copied with q,
// the copy references q's copy and still p, and nobody uses it. Inside its
// CAD file the reference to q names q's copy, its check-in date is 0.
TEST(trelCopyProject, ACopyReferencesTheCopiesOfTheOrderAndKeepsItsOtherReferences)
{
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    CopyVault c;
    trelServerLogScope log;
    const trelString staged = c.v.Sub(u"_temp\\asm2.mbfasm");
    provider.PutDocument(staged).references = {u"D:\\cad\\q.mbfprt", u"D:\\cad\\p.mbfprt"};
    // The assembly comes first: the redirection does not wait for the part.
    ASSERT_TRUE(c.Copy({{u"asm.mbfasm", u"B-01", u"asm2.mbfasm", u"A", u"ann", u"copies", u"pump", u"P-2"},
                        {u"Q.MBFPRT", u"b", u"q2.mbfprt"}}))
        << log.Text();

    EXPECT_EQ(c.Read(u"projects\\copies\\asm2_mbfasm\\A\\_mbfasm"), "asm.mbfasm B-01");
    EXPECT_EQ(c.Read(u"projects\\copies\\q2_mbfprt\\A\\_mbfprt"), "q.mbfprt B");
    EXPECT_EQ(Items(u"asm2.mbfasm", 1), (Names{"p.mbfprt A", "q2.mbfprt A"}));
    EXPECT_EQ(Items(u"asm2.mbfasm", 2), Names{}) << "the copy starts unused";
    EXPECT_EQ(Items(u"q2.mbfprt", 2), (Names{"asm2.mbfasm A"})) << "the waiting reference was resolved";
    EXPECT_EQ(Items(u"p.mbfprt", 2), (Names{"asm.mbfasm B-01", "asm2.mbfasm A"}));
    EXPECT_EQ(Items(u"asm.mbfasm", 2), (Names{"w.mbfdrw A"})) << "the source is as it was";
    trelObjectManager& om = c.v.Om();
    EXPECT_EQ(om.GetDocProperty(u"asm2.mbfasm", u"", u"", u"Description"), u"pump");
    EXPECT_EQ(om.GetDocProperty(u"asm2.mbfasm", u"", u"", u"Number"), u"P-2");
    EXPECT_EQ(om.dpGetOwner(u"asm2.mbfasm"), u"ann");
    EXPECT_EQ(om.dpGetOwner(u"q2.mbfprt"), u"") << "no new owner: nobody owns the copy";

    const trelTestZqProvider::Document cad = provider.GetDocument(staged);
    EXPECT_EQ(cad.references, (std::vector<trelString>{u"D:\\cad\\q2.mbfprt", u"D:\\cad\\p.mbfprt"}));
    const trelTestZqProvider::Property* date = cad.properties.Find(TREL_PROP_CHECKED_IN_DATE);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->value, u"0");
    trelVaultStatusInfo status;
    ASSERT_TRUE(om.GetVaultStatus(status));
    EXPECT_EQ(status.GetRequest(), 0) << "the progress is cleared at the end";
}

std::vector<std::string> g_progress;
void RecordProgress(const trelVaultStatusInfo& status)
{
    int32_t pos = 0, max = 0;
    (void)status.GetPos(pos, max);
    g_progress.push_back(std::to_string(status.GetRequest()) + " " + trel_Utf16ToUtf8(status.GetValue()) + " " +
                         std::to_string(pos) + "/" + std::to_string(max));
}

// The edge cases of one order: a document not in the vault is
// skipped silently without progress; two entries naming one document (in
// other letter case) both copy it, and references go to the first one's
// copy; a new owner takes the copy even from the order's user; a failing
// check-in makes the result false and the next entry still runs.
TEST(trelCopyProject, SkippedAndFailedEntriesLeaveTheOthersCopied)
{
    CopyVault c;
    trelServerLogScope log;
    g_progress.clear();
    trelCopyProject::SetProgressHookForTests(&RecordProgress);
    const bool result = c.Copy({{u"missing.mbfprt", u"", u"m2.mbfprt"},
                                {u"q.mbfprt", u"A", u"qa.mbfprt", u"A", u"bob"},
                                {u"Q.mbfprt", u"B", u"qb.mbfprt"},
                                {u"p.mbfprt", u"", u"p2.mbfprt", u"7"},
                                {u"asm.mbfasm", u"A-01", u"asm2.mbfasm", u"B", u"adm"}});
    trelCopyProject::SetProgressHookForTests(nullptr);
    EXPECT_FALSE(result) << "revision 7 is outside the scheme";
    EXPECT_EQ(g_progress, (std::vector<std::string>{"1064  0/0", "1064 qa.mbfprt 0/5", "1064 qb.mbfprt 1/5",
                                                    "1064 p2.mbfprt 2/5", "1064 asm2.mbfasm 3/5"}));
    trelObjectManager& om = c.v.Om();
    EXPECT_FALSE(om.dpExists(u"m2.mbfprt", u""));
    EXPECT_FALSE(om.dpExists(u"p2.mbfprt", u""));
    EXPECT_EQ(c.Read(u"_temp\\p2.mbfprt"), "p.mbfprt A") << "the check-in leaves its staged file";
    EXPECT_EQ(c.Read(u"projects\\copies\\qa_mbfprt\\A\\_mbfprt"), "q.mbfprt A");
    EXPECT_EQ(c.Read(u"projects\\copies\\qb_mbfprt\\A\\_mbfprt"), "q.mbfprt B");
    EXPECT_EQ(Items(u"asm2.mbfasm", 1), (Names{"qa.mbfprt A"}));
    EXPECT_EQ(om.dpGetOwner(u"qa.mbfprt"), u"bob");
    EXPECT_EQ(om.dpGetOwner(u"asm2.mbfasm"), u"adm");
    EXPECT_FALSE(log.Contains("missing.mbfprt")) << "a missing document is skipped silently";
}

TEST(trelCopyProject, AnOrderWithoutEntriesOrWithoutAnOrderCopiesNothing)
{
    CopyVault c;
    const trelFolderSnapshot before = c.Snap();
    EXPECT_TRUE(trelCopyProject().Execute(nullptr));
    EXPECT_TRUE(c.Copy({}));
    EXPECT_TRUE(trel_SameSnapshot(before, c.Snap()));
}

// New names that cannot name a document and its folder, unsafe source
// names and labels, and a staged name an upload holds: each entry is
// skipped (the refused new names and the failed copy logged at ErrorA),
// the result stays true and the vault is as it was.
TEST(trelCopyProject, HostileNamesSkipTheirEntryAndLeaveTheVaultAsItWas)
{
    struct Case {
        const char* what;
        Entry entry;
        const char* logged; // null: nothing logged
    };
    const trelString longName = trelString(251, u'x') + u".prt";
    const Case cases[] = {
        {"empty new name", {u"p.mbfprt", u"", u""}, "cannot name a document"},
        {"dot dot", {u"p.mbfprt", u"", u".."}, "cannot name a document"},
        {"backslash", {u"p.mbfprt", u"", u"a\\b.prt"}, "cannot name a document"},
        {"drive", {u"p.mbfprt", u"", u"c:x"}, "cannot name a document"},
        {"device", {u"p.mbfprt", u"", u"CON.prt"}, "cannot name a document"},
        {"latest folder", {u"p.mbfprt", u"", u"Latest"}, "cannot name a document"},
        {"obsolete folder", {u"p.mbfprt", u"", u"Obsolete"}, "cannot name a document"},
        {"project tables folder", {u"p.mbfprt", u"", u"TVXRC"}, "cannot name a document"},
        {"lone surrogate", {u"p.mbfprt", u"", trelString(u"s") + char16_t(0xD800) + u".prt"}, "cannot name a document"},
        {"256 units", {u"p.mbfprt", u"", longName + u"x"}, "cannot name a document"},
        {"another's folder", {u"p.mbfprt", u"", u"taken.mbfprt"}, "cannot name a document"},
        {"source climbs out", {u"..", u"", u"x.mbfprt"}, nullptr},
        {"label climbs out", {u"p.mbfprt", u"A/../../x", u"x.mbfprt"}, nullptr},
        {"revision not held", {u"p.mbfprt", u"Z", u"x.mbfprt"}, nullptr},
        {"staged name being uploaded", {u"p.mbfprt", u"", u"busy.mbfprt"}, "Could not copy file"},
    };
    ASSERT_EQ(longName.size(), 255u);
    CopyVault c;
    // A folder of the name in the target project that no document owns.
    ASSERT_EQ(FS::CreateDirectories(c.v.Sub(u"projects\\copies\\taken_mbfprt")), 0u);
    ASSERT_TRUE(trel_ClaimStagingName(u"BUSY.mbfprt"));
    const trelFolderSnapshot before = c.Snap();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        trelServerLogScope log;
        EXPECT_TRUE(c.Copy({k.entry}));
        EXPECT_TRUE(trel_SameSnapshot(before, c.Snap()));
        EXPECT_FALSE(c.v.Om().dpExists(k.entry.newDoc, u""));
        if (k.logged)
            EXPECT_EQ(log.Count(k.logged), 1u) << log.Text();
        else
            EXPECT_EQ(log.Text().find("trelCopyProject"), std::string::npos) << log.Text();
    }
    trel_ReleaseStagingName(u"busy.mbfprt");
}

// Each file call of a one-entry copy fails in turn: the copy is whole with
// its new owner, whole with the owner its check-in gave it (the ownership
// change failed), or absent (its staged file aside); the pool agrees.
TEST(trelCopyProject, EachFailingFileCallLeavesTheCopyWholeOrAbsent)
{
    const std::vector<Entry> order = {{u"q.mbfprt", u"B", u"q2.mbfprt", u"A", u"ann"}};
    auto anyTimes = [](trelFolderSnapshot s) {
        trelFolderSnapshot out;
        for (const auto& [path, entry] : s.Entries()) {
            // What a check-in that failed leaves for another attempt, and the
            // settings file, which carries the vault's change stamp.
            // The copy's revisions row holds the file's times: when the
            // check-in cannot set them (a failure it ignores), the source
            // file's.
            if (path == u"_temp\\q2.mbfprt" || path == u"tvxrc\\globals.trel" ||
                path == u"projects\\copies\\q2_mbfprt\\revisions.trel")
                continue;
            if (entry.isDirectory)
                out.AddFolder(path);
            else
                out.SetFile(path, entry.bytes);
        }
        return out;
    };
    trelFolderSnapshot before, after, checkedIn;
    {
        CopyVault c;
        before = anyTimes(c.Snap());
        ASSERT_TRUE(c.Copy(order));
        after = anyTimes(c.Snap());
    }
    {
        CopyVault c;
        std::vector<Entry> noSuchOwner = order;
        noSuchOwner[0].owner = u"nobody"; // refused before anything is written
        ASSERT_TRUE(c.Copy(noSuchOwner));
        checkedIn = anyTimes(c.Snap());
    }
    bool finished = false;
    int wholes = 0, absents = 0;
    // Every third call: the copy makes some 150.
    for (uint32_t n = 1; !finished && n < 600; n += 3) {
        SCOPED_TRACE(testing::Message() << "call " << n);
        CopyVault c;
        bool result = false;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, u"", n);
            result = c.Copy(order);
            finished = faults.Fired(id) == 0;
        }
        // A journal whose clean-up failed after its commit is the next
        // start's to finish.
        ASSERT_GE(trel_RecoverTransactions(c.v.Root()), 0);
        const trelFolderSnapshot now = anyTimes(c.Snap());
        trelObjectManager& om = c.v.Om();
        if (om.dpExists(u"q2.mbfprt", u"")) {
            ++wholes;
            EXPECT_TRUE(result);
            const bool asAfter = trel_SameSnapshot(after, now);
            EXPECT_TRUE(asAfter || trel_SameSnapshot(checkedIn, now)) << trel_SameSnapshot(after, now).message();
            EXPECT_EQ(om.dpGetOwner(u"q2.mbfprt"), asAfter ? u"ann" : u"adm");
        } else {
            ++absents;
            EXPECT_TRUE(trel_SameSnapshot(before, now));
            EXPECT_EQ(trelMemTreeManager::GetInstance()->FindItem(u"q2.mbfprt"), nullptr);
            EXPECT_EQ(om.GetReferencesQueue()->GetRowCount(), 0);
        }
    }
    EXPECT_TRUE(finished) << "the loop reached the end of the copy's calls";
    EXPECT_GT(wholes, 0);
    EXPECT_GE(absents, 10);
}

// Bytes alone: the comparisons below leave times out (the start's table
// writes and the copies' check-ins date what they write).
trelFolderSnapshot BytesOnly(const trelFolderSnapshot& s)
{
    trelFolderSnapshot out;
    for (const auto& [path, entry] : s.Entries()) {
        if (entry.isDirectory)
            out.AddFolder(path);
        else
            out.SetFile(path, entry.bytes);
    }
    return out;
}

uint32_t g_countingRule = 0;
std::vector<uint32_t> g_checkInEnds;
// The number of file calls made when each entry's check-in had ended.
void RecordCheckInEnd(const trelVaultStatusInfo& status)
{
    if (!status.GetValue().empty())
        g_checkInEnds.push_back(trel_FaultSeen(static_cast<int>(g_countingRule)));
}

// A three-entry order (an assembly, then the two parts it references) run
// in a child process that ends at a file call of the copy; then the next
// start on what it left: the recovery, the structure check (which then finds
// nothing to make or move) and the load of the pool. Every copy is whole
// (its folder as the uncut order leaves it, its owner the new one or, cut
// between its check-in and its owner change, the order's user) or absent,
// the copies made are the order's first ones, the sources are untouched and
// no journal, backup or temporary file is left.
// Kept whole: one crash scenario, its uncut run, its prefix states and its crash points told in order.
TEST(trelCopyProject, AThreeEntryOrderEndedAtAFileCallLeavesEachCopyWholeOrAbsentAfterTheNextStart)
{
    CopyVault c;
    trelObjectManager& om = c.v.Om();
    const trelString root = c.v.Root();
    trelCheckStructure().Run(root); // what a first start leaves
    const trelFolderSnapshot initial = trelFolderSnapshot::Take(root);
    const std::vector<Entry> entries = {{u"asm.mbfasm", u"B-01", u"asm2.mbfasm", u"A", u"ann"},
                                        {u"q.mbfprt", u"B", u"q2.mbfprt"},
                                        {u"p.mbfprt", u"A", u"p2.mbfprt", u"A", u"bob"}};
    trelCopyProjectInfo order;
    FillOrder(order, entries, u"adm");
    struct Copy {
        trelString doc, folder, owner;
    };
    const Copy copies[] = {{u"asm2.mbfasm", u"projects\\copies\\asm2_mbfasm", u"ann"},
                           {u"q2.mbfprt", u"projects\\copies\\q2_mbfprt", u""},
                           {u"p2.mbfprt", u"projects\\copies\\p2_mbfprt", u"bob"}};
    auto work = [&order] { return trelCopyProject().Execute(&order); };
    // The parts of a vault compared: without the copies' staged files, which
    // a check-in cut short leaves for another attempt, and the settings file,
    // whose change stamp a check-in moves before its commit.
    auto comparable = [&copies](const trelFolderSnapshot& s) {
        trelFolderSnapshot out = BytesOnly(s);
        for (const Copy& copy : copies)
            out.Remove(u"_temp\\" + copy.doc);
        out.Remove(u"tvxrc\\globals.trel");
        return out;
    };
    auto folderOf = [](const trelFolderSnapshot& s, const trelString& folder) {
        trelFolderSnapshot out = BytesOnly(s.Below(folder));
        out.Remove(u"owner.trel");
        return out;
    };

    // The uncut order in this process, its file calls counted.
    uint32_t calls = 0;
    {
        trelFaultScope faults;
        g_countingRule = static_cast<uint32_t>(faults.Fail(trelFsCall::Any, kWinErrorAccessDenied, u"", 1u << 30));
        g_checkInEnds.clear();
        trelCopyProject::SetProgressHookForTests(&RecordCheckInEnd);
        EXPECT_TRUE(work());
        trelCopyProject::SetProgressHookForTests(nullptr);
        calls = trel_FaultSeen(static_cast<int>(g_countingRule));
    }
    ASSERT_EQ(g_checkInEnds.size(), 3u);
    const trelFolderSnapshot whole = trelFolderSnapshot::Take(root);
    ASSERT_TRUE(trel_NothingOfAnOperationLeft(whole));
    for (const Copy& copy : copies)
        ASSERT_TRUE(whole.Has(copy.folder + u"\\A")) << trel_Utf16ToUtf8(copy.doc);
    EXPECT_TRUE(trel_SameSnapshot(BytesOnly(initial.Below(u"projects\\prj")), BytesOnly(whole.Below(u"projects\\prj"))))
        << "the references among the copies leave the sources alone";

    // What the process holds, loaded again as a start loads it (with the
    // tests' revision scheme).
    auto load = [&om] {
        om.GetDataCacheManager()->Clear();
        EXPECT_TRUE(om.Init(false));
        om.SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
    };
    // The next start; the vault as it then is.
    auto start = [&] {
        EXPECT_GE(trel_RecoverTransactions(root), 0);
        const trelFolderSnapshot recovered = trelFolderSnapshot::Take(root);
        trelCheckStructure().Run(root);
        const trelFolderSnapshot checked = trelFolderSnapshot::Take(root);
        EXPECT_TRUE(trel_SameSnapshot(BytesOnly(recovered), BytesOnly(checked))) << "the structure check finds work";
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(checked));
        load();
        return checked;
    };
    auto layInitial = [&] {
        const trelFolderSnapshot current = trelFolderSnapshot::Take(root);
        trel_LaySnapshot(root, initial, &current);
        load();
    };
    layInitial();
    for (const Copy& copy : copies)
        ASSERT_FALSE(om.dpExists(copy.doc, u"")) << "the pool loads again from the files";
    // The vault after the order's first k entries: the order ended at the
    // first call after the kth entry's owner change. A later copy resolves
    // the waiting references of an earlier one, so each count of copies
    // made has its own state, which every other point that made as many
    // must meet; the copies' stored files and tables other than their item
    // lists are the uncut order's.
    std::vector<trelFolderSnapshot> prefix = {initial};
    for (size_t k = 1; k < 3; ++k) {
        layInitial();
        ASSERT_EQ(trel_RunChildEndedAt(g_checkInEnds[k - 1] + 1, work), kTrelFaultExitCode);
        ASSERT_GE(trel_RecoverTransactions(root), 0);
        prefix.push_back(trelFolderSnapshot::Take(root));
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(trel_Utf16ToUtf8(copies[i].doc));
            ASSERT_EQ(prefix[k].Has(copies[i].folder), i < k);
            if (i >= k)
                continue;
            trelFolderSnapshot made = folderOf(prefix[k], copies[i].folder), uncut = folderOf(whole, copies[i].folder);
            for (trelFolderSnapshot* s : {&made, &uncut}) {
                s->Remove(u"A\\references.trel");
                s->Remove(u"A\\whereused.trel");
            }
            EXPECT_TRUE(trel_SameSnapshot(uncut, made));
        }
    }
    prefix.push_back(whole);

    int wholes[3] = {0, 0, 0};
    int checkInOwners = 0, points = 0;
    // A point costs a fork, a start and a load (about a CPU-second with the
    // sanitizers): every 90th call, and the last three calls of each entry,
    // its owner change, where a cut leaves the check-in's owner.
    std::set<uint32_t> crashPoints;
    for (uint32_t n = 1; n <= calls; n += 90)
        crashPoints.insert(n);
    for (uint32_t end : g_checkInEnds)
        for (uint32_t n = end > 2 ? end - 2 : 1; n <= end; ++n)
            crashPoints.insert(n);
    for (const uint32_t n : crashPoints) {
        SCOPED_TRACE(testing::Message() << "ended at call " << n << " of " << calls);
        if (::testing::Test::HasFailure())
            break; // a broken recovery fails at most points: the first tells it
        layInitial();
        ASSERT_EQ(trel_RunChildEndedAt(n, work), kTrelFaultExitCode);
        ++points;
        const trelFolderSnapshot now = start();
        size_t made = 0;
        while (made < 3 && now.Has(copies[made].folder))
            ++made;
        const trelFolderSnapshot& expected = prefix[made];
        bool previous = true;
        for (size_t i = 0; i < 3; ++i) {
            const Copy& copy = copies[i];
            SCOPED_TRACE(trel_Utf16ToUtf8(copy.doc));
            const bool present = now.Has(copy.folder);
            EXPECT_TRUE(previous || !present) << "the copies made are the order's first ones";
            previous = present;
            EXPECT_EQ(om.dpExists(copy.doc, u""), present) << "the pool agrees with the folders";
            EXPECT_EQ(trelMemTreeManager::GetInstance()->FindItem(copy.doc) != nullptr, present);
            if (!present)
                continue;
            ++wholes[i];
            EXPECT_TRUE(trel_SameSnapshot(folderOf(expected, copy.folder), folderOf(now, copy.folder)));
            const trelString owner = om.dpGetOwner(copy.doc);
            EXPECT_TRUE(owner == copy.owner || owner == u"adm") << trel_Utf16ToUtf8(owner);
            checkInOwners += owner != copy.owner;
        }
        EXPECT_TRUE(
            trel_SameSnapshot(BytesOnly(initial.Below(u"projects\\prj")), BytesOnly(now.Below(u"projects\\prj"))));
        // With the last copy's new owner set, the vault is the uncut
        // order's first entries, file for file.
        if (made == 0 || om.dpGetOwner(copies[made - 1].doc) == copies[made - 1].owner) {
            EXPECT_TRUE(trel_SameSnapshot(comparable(expected), comparable(now)));
        }
    }
    EXPECT_EQ(points, static_cast<int>(crashPoints.size()));
    EXPECT_GT(wholes[2], 0);
    EXPECT_GT(checkInOwners, 0) << "some points fall between a check-in and its owner change";
    EXPECT_LT(wholes[0], points) << "some points end before the first copy";
}

} // namespace

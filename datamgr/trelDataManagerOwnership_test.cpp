// Taking a single document and writing history notes, on a small vault
// written by hand.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelUserManager.h"
#include "foundation/trelError.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "records/trelHistoryData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kGearRow[] = "gear.mbfprt\tN-1\tGear\tC\t\t\t0\t0\t0\t0\r\n";
constexpr char kShaftRow[] = "shaft.mbfprt\tN-2\tShaft\tA\tann\t\t0\t0\t0\t0\r\n";
constexpr char16_t kGear[] = u"gear.mbfprt";

// The restricted project Alpha (ann, bob and root may write, carl may read;
// root administers it) with the free document gear.mbfprt and shaft.mbfprt
// owned by ann, the unrestricted project Open with free.pdf, the users, and
// an object manager and memory tree loaded from them.
struct OwnershipVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    trelMemTreeManager tree;
    trelMemTreeManager* previousTree = nullptr;

    OwnershipVault()
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        Write("tvxrc\\users.trel", "#D4\t2\r\nann\tpw\r\nbob\tpw\r\ncarl\tpw\r\nroot\tpw\r\n");
        Write("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Alpha\\tvxrc\\access_write.trel", "#D3\t3\r\nann\tU\t+\r\nbob\tU\t+\r\nroot\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\access_read.trel", "#D1\t3\r\ncarl\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nroot\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\treeinfo.trel", std::string("#D2\t10\r\n") + kGearRow + kShaftRow);
        Write("projects\\Alpha\\shaft_mbfprt\\owner.trel", "#D1\t1\r\nann\r\n");
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Alpha\\gear_mbfprt\\C")));
        Write("projects\\Open\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nOpen desc\r\n\r\n0\r\n\r\n");
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        previousTree = trelMemTreeManager::SetInstance(&tree);
        om.InitGlobalSettings();
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        EXPECT_TRUE(om.dpAdd(u"gear.mbfprt", u"Alpha", u"C", u"", u"N-1", u"Gear", u"", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"shaft.mbfprt", u"Alpha", u"A", u"", u"N-2", u"Shaft", u"ann", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"free.pdf", u"Open", u"A", u"", u"", u"", u"", 0, 0));
        std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
        EXPECT_EQ(tree.LoadProjects(projects.get()), 1);
        std::unique_ptr<trelFileData> treeInfo(om.GetProjectObject(u"Alpha", u"treeinfo.trel"));
        EXPECT_EQ(tree.LoadProjectDocuments(u"Alpha", treeInfo.get()), 1);
        om.SetLastChangeTimeForTest(0);
    }
    ~OwnershipVault()
    {
        trelMemTreeManager::SetInstance(previousTree);
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(trel_WriteTestFile(Sub(relative), trel_TableFileBytes(text)));
    }
    trelString Sub(const std::string& relative) const { return vault.Sub(trelString(relative.begin(), relative.end())); }
    std::string Read(const std::string& relative) const { return trel_ReadTestFile(Sub(relative)); }
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
    trelString TreeOwner(trelStringView document) const
    {
        const trelMemTreeItem* item = tree.FindItem(document);
        return item ? item->GetOwner() : u"<no item>";
    }
};

std::string TreeInfoWithGearOwner(const std::string& owner)
{
    return trel_TableFileBytes("#D2\t10\r\ngear.mbfprt\tN-1\tGear\tC\t" + owner + "\t\t0\t0\t0\t0\r\n" + kShaftRow);
}

} // namespace

TEST(SetOwnership, TakingAFreeDocumentWritesBothTablesThenThePoolAndTheTree)
{
    OwnershipVault v;
    const trelError result = trelDataManager().SetOwnership(kGear, u"bob", u"", false);
    EXPECT_EQ(result.GetCode(), 0);
    // "#D1\t1\r\nbob\r\n": one row of one column, no key column.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\owner.trel"),
              std::string("\xFF\xFE\x23\x00\x44\x00\x31\x00\x09\x00\x31\x00\x0D\x00\x0A\x00"
                          "\x62\x00\x6F\x00\x62\x00\x0D\x00\x0A\x00",
                          26));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), TreeInfoWithGearOwner("bob"));
    EXPECT_EQ(v.om.dpGetOwner(kGear), u"bob");
    EXPECT_EQ(v.TreeOwner(kGear), u"bob");
    EXPECT_TRUE(v.om.IsChangedSince(0));
    // No history row, and no transaction left behind.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt\\history.trel")));
    std::vector<trelFileInfo> journal;
    EXPECT_TRUE(trel_DoneOrMissing(trelFileSystem::ListDirectory(v.vault.Sub(u"_temp\\_transactions"), journal)));
    EXPECT_TRUE(journal.empty());
}

TEST(SetOwnership, RefusalsChangeNothing)
{
    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* owner;
        const char16_t* requester;
        bool force;
        int code;
    } cases[] = {
        {"the owner takes it again", u"shaft.mbfprt", u"ann", u"", false, 103},
        {"another user's document, no administrator", u"shaft.mbfprt", u"bob", u"", false, 103},
        {"an owner in another letter case counts as the requester", u"shaft.mbfprt", u"ANN", u"", false, 103},
        {"a reader cannot take it", kGear, u"carl", u"", false, 102},
        {"a reader on another user's behalf", kGear, u"ann", u"carl", false, 102},
        {"empty owner and requester, free document", kGear, u"", u"", false, 102},
        {"empty owner and requester, owned document", u"shaft.mbfprt", u"", u"", false, 103},
        {"no such user", kGear, u"nobody", u"", false, 23},
        {"no such user, forced", kGear, u"nobody", u"root", true, 23},
        {"not in the pool", u"none.mbfprt", u"bob", u"", false, 22},
        {"an empty name", u"", u"bob", u"", false, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetOwnership(c.document, c.owner, c.requester, c.force).GetCode(), c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
        EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"ann");
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
}

TEST(SetOwnership, AdministratorsForceAndUnrestrictedDocuments)
{
    {
        // A project administrator takes another user's document.
        OwnershipVault v;
        EXPECT_EQ(trelDataManager().SetOwnership(u"shaft.mbfprt", u"root", u"", false).GetCode(), 0);
        EXPECT_EQ(v.Read("projects\\Alpha\\shaft_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nroot\r\n"));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"root");
    }
    {
        // Forced, an empty owner frees the document everywhere: the owner
        // file goes.
        OwnershipVault v;
        EXPECT_EQ(trelDataManager().SetOwnership(u"shaft.mbfprt", u"", u"carl", true).GetCode(), 0);
        EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\shaft_mbfprt\\owner.trel")));
        EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
                  trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow +
                                      "shaft.mbfprt\tN-2\tShaft\tA\t\t\t0\t0\t0\t0\r\n"));
        EXPECT_EQ(v.om.dpGetOwner(u"shaft.mbfprt"), u"");
        EXPECT_EQ(v.TreeOwner(u"shaft.mbfprt"), u"");
    }
    {
        // A document without access control is left alone.
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetOwnership(u"free.pdf", u"bob", u"", false).GetCode(), 0);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(u"free.pdf"), u"");
    }
    {
        OwnershipVault v;
        v.om.RefuseServerLockForTest(true);
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 10);
        v.om.RefuseServerLockForTest(false);
    }
}

TEST(SetOwnership, MissingTablesAndRowsAreRefusedBeforeAnyWrite)
{
    {
        // The document's row is missing from the project's table.
        OwnershipVault v;
        v.Write("projects\\Alpha\\tvxrc\\treeinfo.trel", std::string("#D1\t10\r\n") + kShaftRow);
        v.om.GetDataCacheManager()->Clear();
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 22);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    }
    {
        // An owner table that cannot be read: 50, and the tree-info table,
        // read first, is not written either.
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, u"*\\owner.trel");
        EXPECT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 50);
        trel_FaultClearAll();
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
    }
}

// Every file-system call of a take failing in turn: both tables as before
// (and pool and tree unchanged) or both as after.
TEST(SetOwnership, EachFailingFileCallLeavesBothTablesBeforeOrAfter)
{
    const std::string ownerAfter = trel_TableFileBytes("#D1\t1\r\nbob\r\n");
    const std::string treeInfoBefore = trel_TableFileBytes(std::string("#D2\t10\r\n") + kGearRow + kShaftRow);
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        OwnershipVault v;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode();
            fired = faults.Fired(id);
        }
        if (code == 0) {
            EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\owner.trel"), ownerAfter);
            EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), TreeInfoWithGearOwner("bob"));
            EXPECT_EQ(v.om.dpGetOwner(kGear), u"bob");
            EXPECT_EQ(v.TreeOwner(kGear), u"bob");
        } else {
            EXPECT_TRUE(code == 50 || code == 53) << code;
            EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
            EXPECT_EQ(v.om.dpGetOwner(kGear), u"");
            EXPECT_EQ(v.TreeOwner(kGear), u"");
            EXPECT_FALSE(v.om.IsChangedSince(0));
            // Nothing is left for the recovery at the next start.
            std::vector<trelFileInfo> journal;
            EXPECT_TRUE(
                trel_DoneOrMissing(trelFileSystem::ListDirectory(v.vault.Sub(u"_temp\\_transactions"), journal)));
            EXPECT_TRUE(journal.empty());
        }
        if (fired == 0)
            break; // the whole take ran without reaching the nth call
        ASSERT_LT(nth, 200u);
    }
}

TEST(AddNote, AppendsToTheHistoryOfTheDocumentInItsPoolProject)
{
    OwnershipVault v;
    trelHistoryData::SetClock([]() -> int64_t { return 1500000000; }); // 07/14/2017 02:40:00 UTC
    int code = -1;
    EXPECT_TRUE(trelDataManager::AddNote(kGear, u"", u"", u"first", u"bob", code));
    EXPECT_EQ(code, 0);
    // A project named by the caller does not move the note elsewhere.
    EXPECT_TRUE(trelDataManager::AddNote(kGear, u"Open", u"Own", u"", u"ann", code));
    EXPECT_EQ(code, 0);
    trelHistoryData::SetClock(nullptr);
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes("#D2\t4\r\n07/14/2017 02:40:00\tbob\tAdd Note\tfirst\r\n"
                                  "07/14/2017 02:40:00\tann\tOwn\t\r\n"));
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Open\\gear_mbfprt")));
}

TEST(AddNote, RefusalsAndDocumentsWithoutHistory)
{
    OwnershipVault v;
    const trelFolderSnapshot before = v.Projects();
    int code = -1;
    EXPECT_FALSE(trelDataManager::AddNote(u"none.mbfprt", u"Alpha", u"", u"x", u"bob", code));
    EXPECT_EQ(code, 22);
    code = -1;
    EXPECT_FALSE(trelDataManager::AddNote(u"", u"Alpha", u"", u"x", u"bob", code));
    EXPECT_EQ(code, 22);
    // A document of a project without revision management: nothing
    // written, the code left as it was.
    code = 77;
    EXPECT_TRUE(trelDataManager::AddNote(u"loose.pdf", u"Open", u"", u"x", u"bob", code));
    EXPECT_EQ(code, 77);
    v.om.RefuseServerLockForTest(true);
    EXPECT_FALSE(trelDataManager::AddNote(kGear, u"", u"", u"x", u"bob", code));
    EXPECT_EQ(code, 10);
    v.om.RefuseServerLockForTest(false);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));

    // A write that fails leaves the history as it was.
    ASSERT_TRUE(trelDataManager::AddNote(kGear, u"", u"", u"kept", u"bob", code));
    const std::string history = v.Read("projects\\Alpha\\gear_mbfprt\\history.trel");
    {
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull);
        code = -1;
        EXPECT_FALSE(trelDataManager::AddNote(kGear, u"", u"", u"lost", u"bob", code));
        EXPECT_EQ(code, 50);
    }
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"), history);
}

/*
 * Tests of the data manager's project operations, each on a vault built for that test. They cover
 * project creation: the files written, rights copied from the parent, refusals by code, and any
 * failing file call leaving the vault as before or as after. They also cover attribute reads and
 * writes with their refusals, the project list filtered by access, exclusions and parents, direct
 * sub-projects, administrator checks, document paths below an unrestricted project's folder,
 * deleting all projects, change notifications, and concurrent creations. ProjectVault writes the
 * files, installs the object manager and a memory tree, and restores both when destroyed. Tests
 * that write files by hand call Reload so the manager and tree read them again.
 */
#include "datamgr/trelDataManager.h"
#include "datamgr/trelNotificationInfo.h"
#include "datamgr/trelUserManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelStringSet.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMessageQueue.h"
#include "platform/trelTextConvert.h"
#include "records/trelProjectInfo.h"
#include "records/trelProjects.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One-row access tables naming bob and carl; a new child of Alpha must get byte copies of them.
const std::string kAlphaRead = trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n");
const std::string kAlphaWrite = trel_TableFileBytes("#D1\t3\r\ncarl\tU\t+\r\n");

// A vault with a journal folder and the restricted project Alpha ("Alpha
// desc"; bob may read, carl may write), an installed object manager with
// its projects, settings and rights loaded, and a memory tree of its own.
struct ProjectVault {
    // Members are built in this order and destroyed in reverse, so the object manager and tree go
    // before the vault and folders.
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    trelMemTreeManager tree;
    // The tree instance in place before the test, put back in the destructor so later tests do not
    // keep this one.
    trelMemTreeManager* previousTree = nullptr;

    // latestFolders writes USE_LATEST_FOLDER as 1 or 0 into globals.trel; the creation cases show
    // a latest folder appears only when it is 1 and the project is restricted.
    explicit ProjectVault(bool latestFolders = false)
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        // The journal folder that creations and deletions use; the fault tests check that it is
        // left empty after a refusal.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        trel_WriteTestFile(
            vault.Sub(u"tvxrc\\globals.trel"),
            trel_TableFileBytes(std::string("#D1\t2\r\nUSE_LATEST_FOLDER\t") + (latestFolders ? "1" : "0") + "\r\n"));
        trel_WriteTestFile(vault.Sub(u"tvxrc\\users.trel"),
                           trel_TableFileBytes("#D4\t2\r\nann\tpw\r\nbob\tpw\r\ncarl\tpw\r\nroot\tpw\r\n"));
        // Alpha is top-level with flag "1" and both access tables.
        MakeProject("Alpha", "Alpha desc", "", "1", kAlphaRead, kAlphaWrite);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        // SetInstance returns the tree it replaces, which the destructor restores.
        previousTree = trelMemTreeManager::SetInstance(&tree);
        Reload();
    }
    ~ProjectVault()
    {
        trelMemTreeManager::SetInstance(previousTree);
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    // Loads what the files hold (the data cache forgets tables written by
    // hand behind it).
    void Reload()
    {
        // The cache is cleared first so that each init below reads the files as they are now.
        om.GetDataCacheManager()->Clear();
        om.InitGlobalSettings();
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        tree.Reset();
        std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
        // The memory tree is rebuilt from projects.trel as the object manager now holds it.
        EXPECT_EQ(tree.LoadProjects(projects.get()), 1);
    }
    // A project written by hand: its attributes and the access tables given.
    void MakeProject(const std::string& name, const std::string& description, const std::string& parent,
                     const std::string& flag, const std::string& read = {}, const std::string& write = {})
    {
        const std::string folder = "projects\\" + name + "\\";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(Sub(folder + "obsolete")));
        // The attributes file holds four one-column rows: description, parent, flag and an empty
        // attribute text.
        trel_WriteTestFile(
            Sub(folder + "tvxrc\\attributes.trel"),
            trel_TableFileBytes("#2\r\n#D4\t1\r\n" + description + "\r\n" + parent + "\r\n" + flag + "\r\n\r\n"));
        // Access tables are written only when given, so a project made without them has none to
        // copy to its children.
        if (!read.empty())
            trel_WriteTestFile(Sub(folder + "tvxrc\\access_read.trel"), read);
        if (!write.empty())
            trel_WriteTestFile(Sub(folder + "tvxrc\\access_write.trel"), write);
    }
    // Each byte is widened to one UTF-16 unit, so relative paths must be ASCII.
    trelString Sub(const std::string& relative) const
    {
        return vault.Sub(trelString(relative.begin(), relative.end()));
    }
    std::string Read(const std::string& relative) const { return trel_ReadTestFile(Sub(relative)); }
    bool Exists(const std::string& relative) const { return trelFileSystem::Exists(Sub(relative)); }
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    // A snapshot of the whole projects folder, compared before and after a call to show that a
    // refusal changed nothing.
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
};

// restricted becomes the attribute flag (1 by default); folder becomes the attribute text that an
// unrestricted project uses as its folder.
trelProjectInfo Info(trelStringView description, trelStringView parent, int restricted = 1, trelStringView folder = u"")
{
    trelProjectInfo info;
    info.SetDescription(description);
    info.SetParentProject(parent);
    info.SetAttributeFlag(restricted);
    info.SetAttributeText(folder);
    return info;
}

// The tree files that the memory tree writes for a new project are its own
// business; the comparisons below leave them out.
trelFolderSnapshot WithoutTreeFiles(trelFolderSnapshot snapshot)
{
    // Paths are collected first and removed after the loop, so the entries being iterated are not
    // changed under it.
    std::vector<trelString> trees;
    for (const auto& [path, entry] : snapshot.Entries()) {
        // "tree.trel" is 9 characters long; shorter paths are skipped so that the compare offset,
        // size minus 9, cannot wrap below zero.
        if (path.size() >= 9 && path.compare(path.size() - 9, 9, u"tree.trel") == 0)
            trees.push_back(path);
    }
    for (const trelString& path : trees)
        snapshot.Remove(path);
    return snapshot;
}

TEST(CreateProject, WritesTheFoldersTablesAndAccessCopiesAndReloads)
{
    ProjectVault v;
    EXPECT_EQ(0, trelDataManager().CreateProject(u"Beta", Info(u"Beta desc", u"Alpha"), u"ann"));

    // attributes.trel: index column 2, four rows of one column.
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\attributes.trel"), std::string("\xFF\xFE"
                                                                            "#\0"
                                                                            "2\0\r\0\n\0"
                                                                            "#\0D\0"
                                                                            "4\0\t\0"
                                                                            "1\0\r\0\n\0"
                                                                            "B\0e\0t\0a\0 \0d\0e\0s\0c\0\r\0\n\0"
                                                                            "A\0l\0p\0h\0a\0\r\0\n\0"
                                                                            "1\0\r\0\n\0"
                                                                            "\r\0\n\0",
                                                                            2 + 2 * 34));
    // admin.trel: no index column, one row (administrator, "U", "+").
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\admin.trel"), std::string("\xFF\xFE"
                                                                       "#\0D\0"
                                                                       "1\0\t\0"
                                                                       "3\0\r\0\n\0"
                                                                       "a\0n\0n\0\t\0U\0\t\0+\0\r\0\n\0",
                                                                       2 + 2 * 16));
    // The rights are copied from the parent byte for byte.
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\access_read.trel"), kAlphaRead);
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\access_write.trel"), kAlphaWrite);
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub("projects\\Beta\\obsolete")));
    EXPECT_FALSE(v.Exists("projects\\Beta\\latest")) << "latest folders are off";
    EXPECT_NE(v.Log().find("Created project: Beta"), std::string::npos);

    // Reloaded: the project list, projects.trel, the rights (copied from the
    // parent) and the memory tree.
    EXPECT_TRUE(v.om.ProjectExists(u"beta"));
    // After the reload, Beta is listed at depth 1 right after Alpha at depth 0, and the header
    // counts two rows.
    EXPECT_EQ(v.Read("tvxrc\\projects.trel"),
              trel_TableFileBytes("#D2\t3\r\n0\tAlpha\tAlpha desc\r\n1\tBeta\tBeta desc\r\n"));
    // bob, in the copied read table, gets code 2; carl, in the copied write table, gets code 1.
    EXPECT_EQ(v.om.GetProjectAccessPermissions(u"Beta", u"bob"), 2);
    EXPECT_EQ(v.om.GetProjectAccessPermissions(u"Beta", u"carl"), 1);
    trelMemTreeItem* item = v.tree.FindItem(u"Beta");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsProject());
    // The administrator check ignores case ("ANN"). Alpha has no admin table naming ann, so ann is
    // not Alpha's administrator.
    EXPECT_TRUE(trelDataManager().IsProjectAdmin(u"Beta", u"ANN"));
    EXPECT_FALSE(trelDataManager().IsProjectAdmin(u"Alpha", u"ann"));
}

// Each case runs in a fresh vault that also holds Plain, a project without access tables, and the
// document part.prt in Alpha's pool. A refused case must leave the whole vault as it was. A made
// case must show the project, its folders and its stored attributes.
TEST(CreateProject, CasesOfNameDescriptionParentAndFolders)
{
    struct Case {
        const char* what;
        const char16_t* name;
        const char16_t* description;
        const char16_t* parent;
        int restricted;
        bool latestFolders;
        const char16_t* administrator;
        int code;
        const char* made; // the folder made, relative to projects\ (none on refusal)
    };
    const Case cases[] = {
        {"trimmed name", u"  Gamma\t", u"G", u"", 1, false, u"", 0, "Gamma"},
        {"description of another project in other case", u"Gamma", u"ALPHA DESC", u"", 1, false, u"", 1003, nullptr},
        {"existing project in other case", u"alpha", u"new", u"", 1, false, u"", 1004, nullptr},
        {"a document's name", u"part.prt", u"new", u"", 1, false, u"", 1009, nullptr},
        {"unknown parent", u"Gamma", u"G", u"Nope", 1, false, u"", 1010, nullptr},
        {"parent without access tables", u"Gamma", u"G", u"Plain", 1, false, u"", 0, "Gamma"},
        {"restricted with latest folders", u"Gamma", u"G", u"", 1, true, u"", 0, "Gamma"},
        {"unrestricted with latest folders", u"Gamma", u"G", u"", 0, true, u"", 0, "Gamma"},
        {"empty name", u"   ", u"G", u"", 1, false, u"", 50, nullptr},
        {"dot dot", u"..", u"G", u"", 1, false, u"", 50, nullptr},
        {"separator", u"a\\..\\..\\x", u"G", u"", 1, false, u"", 50, nullptr},
        {"slash", u"a/b", u"G", u"", 1, false, u"", 50, nullptr},
        {"drive", u"C:", u"G", u"", 1, false, u"", 50, nullptr},
        {"device name", u"com1.txt", u"G", u"", 1, false, u"", 50, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectVault v(c.latestFolders);
        v.MakeProject("Plain", "Plain desc", "", "1");
        v.Reload();
        // With part.prt in the pool, its name counts as a document's name, which the "a document's
        // name" case must refuse with 1009.
        ASSERT_TRUE(v.om.dpAdd(u"part.prt", u"Alpha", u"A", u"", u"", u"", u"", 1, 1));
        const trelFolderSnapshot before = v.Projects();
        // The root snapshot also covers tvxrc and _temp, so a refusal may not leave a journal or a
        // changed server table behind.
        const trelFolderSnapshot rootBefore = trelFolderSnapshot::Take(v.vault.Root());
        EXPECT_EQ(c.code, trelDataManager().CreateProject(c.name, Info(c.description, c.parent, c.restricted),
                                                          c.administrator));
        if (!c.made) {
            EXPECT_TRUE(trel_SameSnapshot(rootBefore, trelFolderSnapshot::Take(v.vault.Root())));
            continue;
        }
        const std::string folder = std::string("projects\\") + c.made;
        EXPECT_TRUE(v.om.ProjectExists(trelString(c.made, c.made + std::string(c.made).size())));
        EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(folder + "\\tvxrc")));
        EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub(folder + "\\obsolete")));
        // The latest folder appears only when latest folders are on and the project is restricted.
        EXPECT_EQ(c.latestFolders && c.restricted == 1, v.Exists(folder + "\\latest"));
        // An empty administrator writes no admin table. Access tables are not written either:
        // Plain has none and a top-level project has no parent to copy from.
        EXPECT_FALSE(v.Exists(folder + "\\tvxrc\\admin.trel")) << "no administrator, no table";
        EXPECT_FALSE(v.Exists(folder + "\\tvxrc\\access_read.trel"));
        EXPECT_FALSE(v.Exists(folder + "\\tvxrc\\access_write.trel"));
        trelProjectInfo info;
        int code = -1;
        // Every made case is named Gamma once trimmed, so its attributes are read back under that
        // name.
        ASSERT_TRUE(trel_ResultParts(trelDataManager().GetProjectInfo(trelString(u"Gamma"), u"", info), code));
        EXPECT_EQ(info.GetParentProject(), trelString(c.parent));
        EXPECT_EQ(info.GetAttributeFlag(), c.restricted);
    }
}

// Every file-system call of a creation failing in turn: the vault is as
// before (code 50, the project unknown) or as after (code 0).
TEST(CreateProject, EachFailingFileCallLeavesTheVaultAsBeforeOrAfter)
{
    // The reference result of a creation with no faults, leaving out the tree files.
    trelFolderSnapshot after;
    {
        ProjectVault v;
        ASSERT_EQ(0, trelDataManager().CreateProject(u"Beta", Info(u"Beta desc", u"Alpha"), u"ann"));
        after = WithoutTreeFiles(v.Projects());
    }
    // Run nth fails only the nth file-system call. The loop ends at the first run where that fault
    // never fired, meaning the whole creation made fewer than nth calls.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        ProjectVault v;
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = trelDataManager().CreateProject(u"Beta", Info(u"Beta desc", u"Alpha"), u"ann");
            // The count is read before the fault scope closes.
            fired = faults.Fired(id);
        }
        const trelFolderSnapshot now = WithoutTreeFiles(v.Projects());
        // Code 0 is accepted even when the fault fired, as long as the file contents match the
        // fault-free run.
        if (code == 0) {
            // Contents compared; the times of the new files differ.
            ASSERT_EQ(after.Entries().size(), now.Entries().size());
            for (const auto& [path, entry] : after.Entries()) {
                ASSERT_TRUE(now.Has(path)) << trelString(path).size();
                EXPECT_EQ(entry.bytes, now.Entries().at(path).bytes);
            }
        } else {
            EXPECT_EQ(code, 50);
            EXPECT_TRUE(trel_SameSnapshot(before, now));
            EXPECT_FALSE(v.om.ProjectExists(u"Beta"));
        }
        // No transaction is left for the recovery at the next start.
        // (After a commit, a journal whose removal failed stays marked
        // committed; the recovery only removes it.)
        if (code != 0) {
            EXPECT_TRUE(trel_NoJournalLeft(v.vault.Sub(u"_temp\\_transactions")));
        }
        if (fired == 0)
            break; // the whole creation ran without reaching the nth call
        // The bound ends the test if the fault keeps firing on every run.
        ASSERT_LT(nth, 400u);
    }
}

TEST(ProjectInfo, ReadAndWrittenWithTheirRefusals)
{
    ProjectVault v;
    v.MakeProject("Beta", "Beta desc", "Alpha", "1");
    // Child sits below Beta with flag 0; it is used to build a parent cycle and as the project
    // that gets written.
    v.MakeProject("Child", "Child desc", "Beta", "0");
    v.Reload();

    trelProjectInfo info;
    int code = -1;
    ASSERT_TRUE(trel_ResultParts(trelDataManager().GetProjectInfo(u"Alpha", u"bob", info), code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(info.GetDescription(), u"Alpha desc");
    EXPECT_EQ(info.GetParentProject(), u"");
    EXPECT_EQ(info.GetAttributeFlag(), 1);
    // bob gets code 2 on Alpha from its read table.
    EXPECT_EQ(info.GetAccess(), 2);
    // A name that leads out of the projects folder finds no attributes file; the call fails with
    // 50 and logs the name it was given.
    EXPECT_FALSE(trel_ResultParts(trelDataManager().GetProjectInfo(u"..\\tvxrc", u"", info), code));
    EXPECT_EQ(code, 50);
    EXPECT_NE(v.Log().find("trelDataManager::GetProjectInfo() -- Unable to open attributes.trel file for project "
                           "..\\tvxrc"),
              std::string::npos);

    struct Case {
        const char* what;
        const char16_t* project;
        const char16_t* description;
        const char16_t* parent;
        int code;
    };
    // The parent check walks up from the new parent. For Beta with parent Child, Child's parent is
    // Beta, which is refused at the first step. For Alpha with parent Child, the walk goes Child,
    // then Beta, then Alpha, and is refused at the third step. The description check skips the
    // project itself, so Beta may keep "Beta desc".
    const Case refused[] = {
        {"another project's description", u"Beta", u"ALPHA DESC", u"Alpha", 1003},
        {"the project as its own parent", u"Beta", u"Beta desc", u"beta", 1010},
        {"its sub-project as parent", u"Beta", u"Beta desc", u"Child", 1010},
        {"its sub-project as parent, from the top", u"Alpha", u"Alpha desc", u"Child", 1010},
        {"unsafe project name", u"..", u"x", u"", 50},
    };
    const trelFolderSnapshot before = v.Projects();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            trel_ResultParts(trelDataManager().SetProjectInfo(c.project, Info(c.description, c.parent), u"ann"), code));
        EXPECT_EQ(code, c.code);
    }
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));

    // A write that fails is reported and leaves the file.
    {
        trelFaultScope faults;
        // Only the replace step of writing Child's attributes fails; the call returns 50 and the
        // snapshot below shows the old file still in place.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*Child*attributes.trel*");
        EXPECT_FALSE(
            trel_ResultParts(trelDataManager().SetProjectInfo(u"Child", Info(u"Moved", u"Alpha", 0), u"ann"), code));
        EXPECT_EQ(code, 50);
    }
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));

    // Its own description again, the parent changed: written, the list
    // reloaded with Child under Alpha.
    ASSERT_TRUE(trel_ResultParts(
        trelDataManager().SetProjectInfo(u"Child", Info(u"child DESC", u"Alpha", 0, u"/srv/x"), u"ann"), code));
    EXPECT_EQ(code, 0);
    // The new flag 0 and the folder text "/srv/x" fill the third and fourth rows.
    EXPECT_EQ(v.Read("projects\\Child\\tvxrc\\attributes.trel"),
              trel_TableFileBytes("#2\r\n#D4\t1\r\nchild DESC\r\nAlpha\r\n0\r\n/srv/x\r\n"));
    // Child moves from depth 2 under Beta to depth 1 under Alpha, and keeps its place as the last
    // row.
    EXPECT_EQ(v.Read("tvxrc\\projects.trel"),
              trel_TableFileBytes("#D3\t3\r\n0\tAlpha\tAlpha desc\r\n1\tBeta\tBeta desc\r\n1\tChild\tchild DESC\r\n"));
    EXPECT_EQ(v.om.GetProjectDescription(u"Child"), u"child DESC");
}

// projects.trel written by hand: rows, depths and the rights of bob.
struct ListVault : ProjectVault {
    ListVault()
    {
        // Alpha (bob reads) > A1 (none) > A11 (bob reads); Beta (none) > B1
        // (none); Open (unrestricted) > O1 (bob writes).
        MakeProject("A1", "a1", "Alpha", "1");
        MakeProject("A11", "a11", "A1", "1", kAlphaRead);
        MakeProject("Beta", "b", "", "1");
        MakeProject("B1", "b1", "Beta", "1");
        MakeProject("Open", "o", "", "0");
        // O1's write table names bob, unlike kAlphaWrite, which names carl.
        MakeProject("O1", "o1", "Open", "1", {}, trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n"));
        Reload();
    }
};

// Each node is rendered as name(depth,access,prev=...,parent=...), following GetNext to the end,
// so a whole list can be compared as one string.
std::string Chain(const trelProjects* node)
{
    std::string text;
    for (; node; node = node->GetNext()) {
        auto narrow = [](const trelString& s) { return std::string(s.begin(), s.end()); };
        text += narrow(node->GetName()) + "(" + std::to_string(node->GetDepth()) + "," +
                std::to_string(node->GetAccess()) + ",prev=" + narrow(node->GetPrevName()) +
                ",parent=" + narrow(node->GetParentName()) + ") ";
    }
    return text;
}

TEST(ProjectList, AccessFiltersExclusionsAndParents)
{
    ListVault v;
    // The rows must be in tree order with their depths, as GetProjects reads them.
    ASSERT_EQ(v.Read("tvxrc\\projects.trel"),
              trel_TableFileBytes("#D7\t3\r\n0\tAlpha\tAlpha desc\r\n1\tA1\ta1\r\n2\tA11\ta11\r\n0\tBeta\tb\r\n"
                                  "1\tB1\tb1\r\n0\tOpen\to\r\n1\tO1\to1\r\n"));
    struct Case {
        const char* what;
        bool accessibleOnly;
        bool includeUnrestricted;
        std::vector<const char16_t*> excluded;
        const char* chain;
    };
    // In the full list, A1, Beta and B1 have code 3 (no table names bob) and Open has 4
    // (unrestricted). In the exclusion case, a1 and OPEN match regardless of case and take A11 and
    // O1 with them, so Beta's prev becomes Alpha.
    const Case cases[] = {
        {"everything",
         false,
         true,
         {},
         "Alpha(0,2,prev=,parent=) A1(1,3,prev=Alpha,parent=Alpha) A11(2,2,prev=A1,parent=A1) "
         "Beta(0,3,prev=A11,parent=) B1(1,3,prev=Beta,parent=Beta) Open(0,4,prev=B1,parent=) "
         "O1(1,1,prev=Open,parent=Open) "},
        // A1 stays for its readable sub-project; Beta and B1 go; Open (4)
        // counts as no access but stays for O1.
        {"accessible only",
         true,
         true,
         {},
         "Alpha(0,2,prev=,parent=) A1(1,3,prev=Alpha,parent=Alpha) A11(2,2,prev=A1,parent=A1) "
         "Open(0,4,prev=A11,parent=) O1(1,1,prev=Open,parent=Open) "},
        // Without unrestricted projects O1 names no parent of another branch.
        {"no unrestricted",
         true,
         false,
         {},
         "Alpha(0,2,prev=,parent=) A1(1,3,prev=Alpha,parent=Alpha) A11(2,2,prev=A1,parent=A1) "
         "O1(1,1,prev=A11,parent=) "},
        {"excluded with its sub-projects",
         false,
         true,
         {u"a1", u"OPEN"},
         "Alpha(0,2,prev=,parent=) Beta(0,3,prev=Alpha,parent=) B1(1,3,prev=Beta,parent=Beta) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelStringSet exclusions(false, 17);
        for (const char16_t* name : c.excluded)
            exclusions.Add(name, 1);
        std::unique_ptr<trelProjects> first;
        int code = -1;
        ASSERT_TRUE(trel_ResultParts(
            trelDataManager().GetProjects(u"bob", first, c.accessibleOnly, c.includeUnrestricted, &exclusions), code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Chain(first.get()), c.chain);
    }
    // Nobody sees anything: 304.
    std::unique_ptr<trelProjects> first;
    int code = -1;
    EXPECT_FALSE(trel_ResultParts(trelDataManager().GetProjects(u"zed", first, true, false, nullptr), code));
    EXPECT_EQ(code, 304);
    EXPECT_EQ(first, nullptr);
}

TEST(ProjectList, SubProjectsAreTheDirectChildrenOnly)
{
    ListVault v;
    struct Case {
        const char16_t* project;
        std::vector<const char16_t*> excluded;
        bool ok;
        int code;
        trelStringArray names;
        std::vector<int32_t> access;
    };
    // Only depth-1 rows below the project count: alpha gives A1 but not A11. Open's sub-tree runs
    // to the last row. The exclusion o1 matches regardless of case. An empty project gives success
    // with nothing, and a project not in the pool gives 21.
    const Case cases[] = {
        {u"alpha", {}, true, 0, {u"A1"}, {3}}, {u"Open", {}, true, 0, {u"O1"}, {1}}, // the last top-level project
        {u"Open", {u"o1"}, true, 0, {}, {}},   {u"A11", {}, true, 0, {}, {}},        {u"", {}, true, 0, {}, {}},
        {u"Nope", {}, false, 21, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.project, c.project + trelStringView(c.project).size()));
        trelStringSet exclusions(false, 17);
        for (const char16_t* name : c.excluded)
            exclusions.Add(name, 1);
        trelStringArray names, descriptions;
        std::vector<int32_t> access;
        int code = -1;
        EXPECT_EQ(c.ok, trel_ResultParts(trelDataManager().GetSubProjects(c.project, u"bob", &exclusions, names,
                                                                          descriptions, access),
                                         code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(access, c.access);
    }
}

// A user is an administrator if named in the project's admin table, in the vault's admin table, or
// recognised by the object manager.
TEST(ProjectAdmin, ProjectTableVaultTableOrVaultAdministrator)
{
    ProjectVault v;
    trel_WriteTestFile(v.Sub("projects\\Alpha\\tvxrc\\admin.trel"), trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n"));
    trel_WriteTestFile(v.Sub("tvxrc\\admin.trel"), trel_TableFileBytes("#D1\t3\r\nroot\tU\t+\r\n"));
    v.Reload();
    trelDataManager dm;
    EXPECT_TRUE(dm.IsProjectAdmin(u"Alpha", u"Ann"));
    EXPECT_TRUE(dm.IsProjectAdmin(u"Alpha", u"root"));
    EXPECT_FALSE(dm.IsProjectAdmin(u"Alpha", u"bob"));
    // ".." is refused as a project name, so only the vault table is consulted, and it does not
    // name ann.
    EXPECT_FALSE(dm.IsProjectAdmin(u"..", u"ann"));
    EXPECT_FALSE(dm.IsProjectAdmin(u"Alpha", u""));
}

TEST(NonRevManagedDocPath, OnlyBelowTheUnrestrictedFolder)
{
    ProjectVault v;
    trelTempFolder outside;
    // The unrestricted folder lies outside the vault; the escape file sits at its top, one level
    // above the sub folder.
    const std::string folder = outside.NativePath();
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(outside.Sub(u"sub")));
    trel_WriteTestFile(outside.Sub(u"sub\\bolt.prt"), "x");
    trel_WriteTestFile(outside.Sub(u"escape.prt"), "x");
    v.MakeProject("Open", "o", "", "0");
    // The folder row: written through the project's attributes.
    trelProjectInfo info = Info(u"o", u"", 0, trelString(folder.begin(), folder.end()));
    v.Reload();
    int code = 0;
    ASSERT_TRUE(trel_ResultParts(trelDataManager().SetProjectInfo(u"Open", info, u""), code));
    // Each document folder gets a referenceonlyattributes.trel with two rows, 0 and the sub-path
    // under test.
    auto refAttributes = [&](const std::string& document, const std::string& subPath) {
        trel_WriteTestFile(v.Sub("projects\\Open\\" + document + "\\referenceonlyattributes.trel"),
                           trel_TableFileBytes("#1\r\n#D2\t1\r\n0\r\n" + subPath + "\r\n"));
    };
    refAttributes("bolt_prt", "sub\\");
    refAttributes("escape_prt", "..\\");
    refAttributes("nosub_prt", "");
    trelDataManager dm;
    // The path joins folder, '\', the sub-path "sub\" and the document name, and is returned only
    // because that file exists.
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"bolt.prt", u"Open"),
              trelString(folder.begin(), folder.end()) + u"\\sub\\bolt.prt");
    // The ".." component is refused even though escape.prt exists at that place.
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"escape.prt", u"Open"), u"") << "a sub-path that leaves the folder";
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"nosub.prt", u"Open"), u"");
    // Alpha's flag is 1, so it has no unrestricted folder.
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"bolt.prt", u"Alpha"), u"") << "restricted project";
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"bolt.prt", u""), u"");
    EXPECT_EQ(dm.GetNonRevManagedDocPath(u"..\\bolt.prt", u"Open"), u"");
}

// After deleting, the projects folder is still there but empty, _temp holds only the journal
// folder, and neither the pool nor the memory tree knows Alpha. The list then fails with 304.
TEST(DeleteAllProjects, EmptiesTheProjectsAndTheQueues)
{
    ProjectVault v;
    ASSERT_EQ(0, trelDataManager().CreateProject(u"Beta", Info(u"Beta desc", u"Alpha"), u"ann"));
    EXPECT_EQ(0, trelDataManager().DeleteAllProjects());
    EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub("projects")));
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(v.Sub("projects"), entries));
    EXPECT_TRUE(entries.empty());
    entries.clear();
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(v.Sub("_temp"), entries));
    // A second entry here would mean the old project folders were moved into _temp and left there.
    EXPECT_EQ(entries.size(), 1u) << "only the journal folder; the old projects are gone";
    EXPECT_FALSE(v.om.ProjectExists(u"Alpha"));
    EXPECT_EQ(v.tree.FindItem(u"Alpha"), nullptr);
    int code = -1;
    std::unique_ptr<trelProjects> first;
    EXPECT_FALSE(trel_ResultParts(trelDataManager().GetProjects(u"", first, false, true, nullptr), code));
    EXPECT_EQ(code, 304);
}

// Each failing call: every project where it was, or every project gone.
TEST(DeleteAllProjects, EachFailingFileCallLeavesTheProjectsAsBeforeOrGone)
{
    // The same nth-call loop as for creation, with a larger bound since deletion makes more calls.
    // Any failure must leave every project file in place; success must leave the projects folder
    // empty.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        ProjectVault v;
        // Beta, with its own read table, gives the deletion more files to remove.
        v.MakeProject("Beta", "Beta desc", "Alpha", "1", kAlphaRead);
        v.Reload();
        const trelFolderSnapshot before = v.Projects();
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = trelDataManager().DeleteAllProjects();
            fired = faults.Fired(id);
        }
        const trelFolderSnapshot now = v.Projects();
        if (code == 0) {
            EXPECT_TRUE(now.Entries().empty());
            EXPECT_TRUE(trelFileSystem::IsDirectory(v.Sub("projects")));
        } else {
            EXPECT_EQ(code, 50);
            EXPECT_TRUE(trel_SameSnapshot(before, now));
        }
        if (fired == 0)
            break;
        ASSERT_LT(nth, 2000u);
    }
}

} // namespace

namespace {

// With notifications allowed and a queue: a creation sends "createproject";
// an attribute write sends the two project-change events only when the
// description, the parent or the permissions flag changed.
TEST(ProjectNotifications, SentForACreationAndForRealChangesOnly)
{
    ProjectVault v;
    trelTempFolder queueRoot;
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\globals.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nALLOW_NOTIFICATIONS\t1\r\n")));
    v.Reload();
    // The queue folder and the format name read from the registry; the matching folder is created
    // under the queue root before any message is sent.
    trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, trel_Utf8ToUtf16(queueRoot.NativePath()));
    trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\events");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(queueRoot.Sub(u"private$\\events")));
    // Each call returns every message waiting so far; since the expected lists grow, reading does
    // not take messages out of the queue.
    auto labels = [&] {
        std::vector<trelQueueMessage> messages;
        EXPECT_TRUE(trelMessageQueue::ReadWaiting(queueRoot.Sub(u"private$\\events\\"), messages));
        trelStringArray result;
        for (const trelQueueMessage& m : messages)
            result.push_back(m.label);
        return result;
    };

    ASSERT_EQ(0, trelDataManager().CreateProject(u"Beta", Info(u"Beta desc", u""), u"ann"));
    EXPECT_EQ(labels(), trelStringArray{u"createproject"});
    int code = -1;
    // The same attributes (description in other case): nothing sent.
    ASSERT_TRUE(trel_ResultParts(trelDataManager().SetProjectInfo(u"Beta", Info(u"BETA DESC", u""), u"ann"), code));
    EXPECT_EQ(labels(), trelStringArray{u"createproject"});
    ASSERT_TRUE(
        trel_ResultParts(trelDataManager().SetProjectInfo(u"Beta", Info(u"Beta desc", u"Alpha"), u"ann"), code));
    EXPECT_EQ(labels(), (trelStringArray{u"createproject", u"modifyproject", u"detailedmodifyproject"}));
    trelProjectInfo permissions = Info(u"Beta desc", u"Alpha");
    // A non-zero number counts as a change by itself, so the same description and parent still
    // send two more events, five in total.
    permissions.SetNumber(1);
    ASSERT_TRUE(trel_ResultParts(trelDataManager().SetProjectInfo(u"Beta", permissions, u"ann"), code));
    EXPECT_EQ(labels().size(), 5u);
}

} // namespace

namespace {

// Eight threads create projects at once, each its own and all the same one,
// while two others list the projects: every own project is made, the shared
// name exactly once, and the list on disk holds them all.
TEST(ProjectConcurrency, CreationsAtOnceMakeEachNameOnce)
{
    // Eight threads each create their own project under Alpha and then try the shared name; two
    // more threads list projects until the creators are done.
    ProjectVault v;
    constexpr int kThreads = 8;
    std::vector<int> ownCodes(kThreads, -1);
    std::vector<int> sharedCodes(kThreads, -1);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}; // listings that did not start with Alpha
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread points the memory tree at the vault's tree before using the data
            // manager.
            trelMemTreeManager::SetInstance(&v.tree);
            const trelString name = trel_Utf8ToUtf16("Own" + std::to_string(i));
            ownCodes[i] = trelDataManager().CreateProject(name, Info(name, u"Alpha"), u"");
            // The descriptions differ, so the only refusal expected for the losers is 1004,
            // project already there, not a description clash.
            sharedCodes[i] = trelDataManager().CreateProject(u"Shared", Info(name + u" shared", u""), u"");
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            trelMemTreeManager::SetInstance(&v.tree);
            while (!done.load()) {
                std::unique_ptr<trelProjects> first;
                int code = -1;
                // A listing counts as torn if it fails, comes back empty, or does not start with
                // Alpha.
                if (!trel_ResultParts(trelDataManager().GetProjects(u"", first, false, true, nullptr), code) ||
                    !first || first->GetName() != u"Alpha")
                    torn.fetch_add(1);
            }
        });
    }
    // The creators are joined before done is set, so the listers run for the whole span of the
    // creations.
    for (int i = 0; i < kThreads; ++i)
        threads[i].join();
    done = true;
    for (size_t i = kThreads; i < threads.size(); ++i)
        threads[i].join();

    int made = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(ownCodes[i], 0) << i;
        EXPECT_TRUE(sharedCodes[i] == 0 || sharedCodes[i] == 1004) << sharedCodes[i];
        made += sharedCodes[i] == 0 ? 1 : 0;
    }
    EXPECT_EQ(made, 1);
    std::unique_ptr<trelFileData> table(v.om.GetServerObject(u"projects.trel"));
    ASSERT_NE(table, nullptr);
    // 1 + 8 + 1 = 10 rows: Alpha, the eight own projects, and Shared once.
    EXPECT_EQ(table->GetRowCount(), 1 + kThreads + 1);
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(v.om.ProjectExists(trel_Utf8ToUtf16("Own" + std::to_string(i))));
    EXPECT_EQ(torn.load(), 0);
}

} // namespace

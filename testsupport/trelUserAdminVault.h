#pragma once
// A small vault of users, groups, projects, access lists and owned
// documents for the tests of user and group administration, written below a
// vault root and loaded into an installed object manager and a memory tree
// as the start-up loads them. Header only, for the test programs that link
// the core library.
//
// What it holds (every table file as the server writes it):
//   users: admin (password "secret"), ann, bob, carl (password "pw")
//   groups: design (ann U, bob U, staff G), staff (carl U, and a stale
//           "ann" G row)
//   tvxrc\admin.trel: admin U +, staff G +   (so carl is an administrator)
//   Alpha (restricted): admin.trel ann U +; access_read.trel ann U +,
//           design G +; access_write.trel ann U +, staff G +; documents
//           a.sldprt (owner ann), b.sldprt (tree-info owner ann, but its
//           owner.trel says carl), c.sldprt (owner bob)
//   Beta (restricted, below Alpha): access_read.trel staff G +; document
//           d.sldasm (owner ann)
//   the journal folder "_temp\_transactions".
#include "datamgr/trelUserManager.h"
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelUserAdminVault {

inline const char* const kDocuments[] = {"a.sldprt", "b.sldprt", "c.sldprt", "d.sldasm"};
inline const char* const kProjects[] = {"Alpha", "Beta"};

// The tree-info row of a document: ten columns, the owner in column 4.
inline std::string TreeInfoRow(const std::string& name, const std::string& owner)
{
    return name + "\t\t\tA\t" + owner + "\t\t0\t0\t0\t0\r\n";
}

// Writes the vault below root (which must be empty or hold only what an
// earlier Write left: everything is replaced).
inline void Write(trelStringView root)
{
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(root, entries) == 0) {
        for (const trelFileInfo& entry : entries) {
            ASSERT_EQ(0u, trelFileSystem::DeleteTree(trelString(root) + entry.name));
        }
    }
    auto file = [&](const std::string& relative, const std::string& text) {
        ASSERT_TRUE(trel_WriteTestFile(trelString(root) + trelString(relative.begin(), relative.end()),
                                       trel_TableFileBytes(text)));
    };
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelString(root) + u"_temp\\_transactions"));
    file("tvxrc\\users.trel", "#D4\t2\r\nadmin\tsecret\r\nann\tpw\r\nbob\tpw\r\ncarl\tpw\r\n");
    file("tvxrc\\groups.trel", "#D2\t1\r\ndesign\r\nstaff\r\n");
    file("tvxrc\\groups\\design.trel", "#D3\t2\r\nann\tU\r\nbob\tU\r\nstaff\tG\r\n");
    file("tvxrc\\groups\\staff.trel", "#D2\t2\r\ncarl\tU\r\nann\tG\r\n");
    file("tvxrc\\admin.trel", "#D2\t3\r\nadmin\tU\t+\r\nstaff\tG\t+\r\n");
    file("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
    file("projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nann\tU\t+\r\n");
    file("projects\\Alpha\\tvxrc\\access_read.trel", "#D2\t3\r\nann\tU\t+\r\ndesign\tG\t+\r\n");
    file("projects\\Alpha\\tvxrc\\access_write.trel", "#D2\t3\r\nann\tU\t+\r\nstaff\tG\t+\r\n");
    file("projects\\Alpha\\tvxrc\\treeinfo.trel", "#D3\t10\r\n" + TreeInfoRow("a.sldprt", "ann") +
                                                      TreeInfoRow("b.sldprt", "ann") + TreeInfoRow("c.sldprt", "bob"));
    file("projects\\Alpha\\a_sldprt\\owner.trel", "#D1\t1\r\nann\r\n");
    file("projects\\Alpha\\b_sldprt\\owner.trel", "#D1\t1\r\ncarl\r\n");
    file("projects\\Alpha\\c_sldprt\\owner.trel", "#D1\t1\r\nbob\r\n");
    file("projects\\Beta\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nBeta desc\r\nAlpha\r\n1\r\n\r\n");
    file("projects\\Beta\\tvxrc\\access_read.trel", "#D1\t3\r\nstaff\tG\t+\r\n");
    file("projects\\Beta\\tvxrc\\treeinfo.trel", "#D1\t10\r\n" + TreeInfoRow("d.sldasm", "ann"));
    file("projects\\Beta\\d_sldasm\\owner.trel", "#D1\t1\r\nann\r\n");
}

// Loads what the files hold into the object manager and the tree (the
// data cache forgets tables written behind its back).
inline void Load(trelObjectManager& om, trelMemTreeManager& tree)
{
    om.GetDataCacheManager()->Clear();
    om.InitProjects();
    om.GetUserManager()->Init();
    om.InitAccessManager();
    om.dpInitialize();
    tree.Reset();
    std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
    // What the server would load; what it holds is compared by the tests.
    (void)tree.LoadProjects(projects.get());
    for (const char* project : kProjects) {
        const trelString name(project, project + std::char_traits<char>::length(project));
        std::unique_ptr<trelFileData> treeInfo(om.GetProjectObject(name, u"treeinfo.trel"));
        (void)tree.LoadProjectDocuments(name, treeInfo.get()); // none without a treeinfo table
    }
}

// What the server holds in memory about users, groups, rights and owners,
// as text, to compare before and after an operation.
inline std::string Memory(trelObjectManager& om, trelMemTreeManager& tree)
{
    std::string out;
    auto add = [&](trelStringView text) {
        for (char16_t c : text)
            out.push_back(static_cast<char>(c));
    };
    trelStringArray names;
    (void)om.GetUserManager()->GetUserNames(names);
    add(u"users:");
    for (const trelString& name : names)
        add(u" " + name);
    names.clear();
    om.GetGroups(names);
    add(u"\ngroups:");
    for (const trelString& name : names)
        add(u" " + name);
    static const char16_t* const kNames[] = {u"admin",  u"ann",  u"bob",    u"carl",  u"ann2",
                                             u"robert", u"dave", u"design", u"staff", u"team"};
    add(u"\nadmins:");
    for (const char16_t* name : kNames)
        if (om.IsAdmin(name))
            add(trelString(u" ") + name);
    add(u"\nrights:");
    for (const char16_t* project : {u"Alpha", u"Beta"})
        for (const char16_t* name : kNames)
            add(trel_Format(u" %s/%s=%d", project, name, om.GetProjectAccessPermissions(project, name)));
    add(u"\nowners:");
    for (const char* document : kDocuments) {
        const trelString name(document, document + std::char_traits<char>::length(document));
        trelMemTreeItem* item = tree.FindItem(name);
        add(trel_Format(u" %s=%s/%s", name, item ? item->GetOwner() : trelString(u"?"), om.dpGetOwner(name)));
    }
    return out + "\n";
}

// The vault's files and folders; the transactions folder must be empty
// again after every operation, so it is part of the picture.
inline trelFolderSnapshot Files(trelStringView root)
{
    return trelFolderSnapshot::Take(root);
}

// The snapshot with every file's time left unchecked (a run that succeeded
// wrote its files at another moment than the reference run).
inline trelFolderSnapshot AnyTimes(const trelFolderSnapshot& snapshot)
{
    trelFolderSnapshot out;
    for (const auto& [path, entry] : snapshot.Entries()) {
        if (entry.isDirectory)
            out.AddFolder(path);
        else
            out.SetFile(path, entry.bytes, trelFolderSnapshot::kAnyTime);
    }
    return out;
}

// The snapshot without what a successful commit may leave for the
// recovery at the next start when deleting it failed: a table's backup
// ("*.trel_") and the journal in the transactions folder.
inline trelFolderSnapshot WithoutLeftovers(const trelFolderSnapshot& snapshot)
{
    trelFolderSnapshot out;
    const trelString journals = u"_temp\\_transactions\\";
    for (const auto& [path, entry] : snapshot.Entries()) {
        const bool backup = path.size() > 6 && path.compare(path.size() - 6, 6, u".trel_") == 0;
        if (backup || path.compare(0, journals.size(), journals) == 0)
            continue;
        if (entry.isDirectory)
            out.AddFolder(path);
        else
            out.SetFile(path, entry.bytes, entry.modifiedTime);
    }
    return out;
}

// Runs an operation once per file call below the vault root, making that
// call fail (disk full), each time on a freshly written and loaded vault:
// the operation either succeeds, leaving the files' contents and the memory
// exactly as a run without faults does (a backup or journal that could not
// be deleted after the commit aside), or fails, leaving both exactly as they
// were. A first run without faults must give the success code.
inline void EachVaultCallFailsInTurn(trelStringView root, trelObjectManager& om, trelMemTreeManager& tree,
                                     const std::function<int()>& run, int success)
{
    Write(root);
    Load(om, tree);
    const trelFolderSnapshot before = AnyTimes(Files(root));
    const std::string memoryBefore = Memory(om, tree);
    ASSERT_EQ(success, run()) << "the run without faults";
    const trelFolderSnapshot after = AnyTimes(Files(root));
    const std::string memoryAfter = Memory(om, tree);
    ASSERT_NE(memoryBefore, memoryAfter) << "the operation changes what the server holds";
    int successes = 0;
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth));
        ASSERT_LT(nth, 3000u) << "the run never ends";
        Write(root);
        Load(om, tree);
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, trelString(root) + u"*", nth);
            code = run();
            fired = faults.Fired(id);
        }
        if (code == success) {
            ++successes;
            EXPECT_TRUE(trel_SameSnapshot(after, WithoutLeftovers(Files(root))));
            EXPECT_EQ(memoryAfter, Memory(om, tree));
        } else {
            EXPECT_TRUE(trel_SameSnapshot(before, Files(root))) << "code " << code;
            EXPECT_EQ(memoryBefore, Memory(om, tree)) << "code " << code;
        }
        if (fired == 0)
            break;
    }
    EXPECT_GT(successes, 0);
}

} // namespace trelUserAdminVault

// The vault above in a temporary folder, with its own object manager and
// memory tree (current for the calling thread), loaded.
class trelUserAdminFixture {
public:
    trelUserAdminFixture()
    {
        trel_InstallObjectManager(&m_om);
        m_pPreviousTree = trelMemTreeManager::SetInstance(&m_tree);
        Reset();
    }
    ~trelUserAdminFixture()
    {
        trelMemTreeManager::SetInstance(m_pPreviousTree);
        trel_UninstallObjectManager(&m_om);
    }
    trelUserAdminFixture(const trelUserAdminFixture&) = delete;
    trelUserAdminFixture& operator=(const trelUserAdminFixture&) = delete;

    // Writes the vault afresh and loads it.
    void Reset()
    {
        trelUserAdminVault::Write(m_vault.Root());
        trelUserAdminVault::Load(m_om, m_tree);
    }
    trelObjectManager& Om() { return m_om; }
    trelMemTreeManager& Tree() { return m_tree; }
    const trelString& Root() const { return m_vault.Root(); }
    // A file of the vault as ASCII text (each UTF-16 unit cut to 8 bits,
    // the mark left out); "-" when there is no such file.
    std::string Text(const std::string& relative) const
    {
        std::string bytes;
        if (trelFileSystem::ReadFile(m_vault.Sub(trelString(relative.begin(), relative.end())), bytes) != 0)
            return "-";
        std::string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(bytes[i]);
        return text;
    }
    std::string Memory() { return trelUserAdminVault::Memory(m_om, m_tree); }
    trelFolderSnapshot Files() const { return trelUserAdminVault::Files(m_vault.Root()); }

private:
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_pPreviousTree = nullptr;
};

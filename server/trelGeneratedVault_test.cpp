// The generated test vault, loaded by the server's own start-up: every table
// it writes is byte for byte what the table writer writes for the same rows,
// and the pool, the definitions and the memory tree hold what its model says.
#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelDataCacheItem.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTree.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Each item's children in the memory tree, for every project and every item
// named in a tree file.
using trelChildMap = std::map<trelString, std::set<trelString>>;

// The children each item has by the project tree files as they are now on
// disk (sub-projects below their parents).
trelChildMap ChildrenByTreeFiles(const trelTestVaultModel& model)
{
    trelChildMap expected;
    for (const trelGenProject& project : model.projects) {
        std::set<trelString>& top = expected[trel_FoldCase(project.name)];
        for (size_t child : project.children)
            top.insert(trel_FoldCase(model.projects[child].name));
        trelFileData table;
        const trelString path = trelDataManager::GetProjectTablePath(project.name, u"tree.trel");
        // A tree without rows has no file.
        if (trelFileSystem::Exists(path)) {
            EXPECT_TRUE(table.Use(path, trelUse::Rows));
        }
        std::vector<trelString> parents{trel_FoldCase(project.name)};
        for (int row = 0; row < table.GetRowCount(); ++row) {
            const trelString name = trel_FoldCase(table.GetCellString(row, 1));
            parents.resize(static_cast<size_t>(table.GetCellInt(row, 0)) + 1);
            expected[parents.back()].insert(name);
            expected.try_emplace(name);
            parents.push_back(name);
        }
    }
    return expected;
}

trelChildMap ChildrenInMemory(trelMemTreeManager& tree, const trelTestVaultModel& model)
{
    std::vector<trelString> names;
    for (const trelGenProject& project : model.projects)
        names.push_back(project.name);
    for (const trelGenDocument& doc : model.documents)
        names.push_back(doc.name);
    trelChildMap actual;
    for (const trelString& name : names) {
        trelMemTreeItem* item = tree.FindItem(name);
        if (!item)
            continue;
        trelMemTreeItemList list;
        item->GetChildren(list);
        std::set<trelString>& children = actual[trel_FoldCase(name)];
        for (trelMemTreeItem* child : list)
            children.insert(trel_FoldCase(child->GetName()));
    }
    return actual;
}

// Drops the items without children, so that maps made from the files (which
// name only what they list) and from the memory tree compare.
trelChildMap WithChildren(trelChildMap map)
{
    std::erase_if(map, [](const auto& entry) { return entry.second.empty(); });
    return map;
}

class GeneratedVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_spec.documents = 150;
        m_spec.subProjectDepth = 2;
        m_model = trel_MakeTestVaultModel(m_spec);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        m_before = trelFolderSnapshot::Take(m_vault.Root());
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
    }
    void TearDown() override
    {
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }

    trelTestVaultShape m_spec;
    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelFolderSnapshot m_before;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
};

TEST_F(GeneratedVault, EveryTableIsWhatTheTableWriterWrites)
{
    int tables = 0;
    for (const auto& [relative, entry] : m_before.Entries()) {
        if (entry.isDirectory || relative.size() < 5 || relative.substr(relative.size() - 5) != u".trel")
            continue;
        SCOPED_TRACE(std::string(relative.begin(), relative.end()));
        trelFileData table;
        ASSERT_TRUE(table.Use(m_vault.Sub(relative), trelUse::Rows));
        ASSERT_TRUE(table.Flush(m_vault.Sub(u"rewritten.trel"), true));
        EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"rewritten.trel")), entry.bytes);
        ++tables;
    }
    EXPECT_GT(tables, 150);
}

TEST_F(GeneratedVault, StartUpLoadsWhatTheModelHolds)
{
    ASSERT_TRUE(m_om.Init(false));

    // Definitions: the five custom names; the file stays as written.
    trelStringArray names;
    m_om.GetCustPropDefsManager()->GetNames(names);
    EXPECT_EQ(names, trelStringArray(m_model.customProperties.begin(), m_model.customProperties.end()));
    EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"tvxrc\\cust_prop_defs.trel")),
              m_before.Entries().at(u"tvxrc\\cust_prop_defs.trel").bytes);

    // Projects and the pool.
    trelStringArray projects;
    m_om.GetProjects(projects);
    EXPECT_EQ(projects.size(), m_model.projects.size());
    for (const trelGenDocument& doc : m_model.documents) {
        trelString project, revision;
        ASSERT_TRUE(m_om.dpGetProject(doc.name, project));
        EXPECT_EQ(project, m_model.projects[doc.project].name);
        ASSERT_TRUE(m_om.dpGetLatestRevision(doc.name, revision));
        EXPECT_EQ(revision, doc.LatestRevision());
    }

    // Memory tree: each item's children are the rows below it in the
    // project tree files as the start leaves them (it rewrites those that
    // fail to link, see below); sub-projects hang below their parents.
    EXPECT_EQ(WithChildren(ChildrenInMemory(m_tree, m_model)), WithChildren(ChildrenByTreeFiles(m_model)));
}

// The generated tree files repeat a shared part with its drawings under each
// assembly using it, which the memory tree's load refuses as duplicate links:
// the start rebuilds those projects' tree files from the reference tables.
// The memory tree then holds what the rebuilt files say, every document of a
// project stands in its project's file (a drawing referencing only another
// project's part included), and a later start gives the same tree.
TEST(GeneratedVaultStarts, MemoryTreeFollowsTheTreeFilesTheFirstStartRewrites)
{
    trelTestVaultShape shape;
    shape.documents = 150;
    shape.subProjectDepth = 2;
    const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
    trelTempVault vault;
    ASSERT_TRUE(trel_WriteTestVault(model, vault.Root()));
    std::map<trelString, std::string> writtenTrees;

    trelChildMap first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        trelObjectManager om;
        trelMemTreeManager tree;
        ASSERT_TRUE(trel_InstallObjectManager(&om));
        trelMemTreeManager* previous = trelMemTreeManager::SetInstance(&tree);
        if (start == 0)
            for (const trelGenProject& project : model.projects)
                writtenTrees[project.name] =
                    trel_ReadTestFile(trelDataManager::GetProjectTablePath(project.name, u"tree.trel"));
        EXPECT_TRUE(om.Init(false));

        const trelChildMap inMemory = WithChildren(ChildrenInMemory(tree, model));
        EXPECT_EQ(inMemory, WithChildren(ChildrenByTreeFiles(model)));
        for (const trelGenProject& project : model.projects)
            EXPECT_EQ(trelTree().CheckProject(project.name, false), 1)
                << std::string(project.name.begin(), project.name.end());
        if (start == 0) {
            first = inMemory;
            // The case above is met: some tree file was rewritten.
            bool rewritten = false;
            for (const trelGenProject& project : model.projects)
                rewritten |= trel_ReadTestFile(trelDataManager::GetProjectTablePath(project.name, u"tree.trel")) !=
                             writtenTrees[project.name];
            EXPECT_TRUE(rewritten);
        } else {
            EXPECT_EQ(inMemory, first);
        }
        trelMemTreeManager::SetInstance(previous);
        trel_UninstallObjectManager(&om);
    }
}

// What one start loaded: every item's children in the memory tree, the
// pool's answers for every document, and the table cache's entries (key and
// archive bytes; not the modification time, since every start writes the
// global settings anew, in whatever second it runs).
struct LoadedState {
    trelChildMap tree;
    std::map<trelString, trelString> pool;
    std::map<trelString, std::string> cache;
    int32_t misses = 0;
};

// One start (not validating) of the server's managers on the vault; shutDown
// writes the snapshot as the server's shutdown does.
LoadedState StartAndLook(const trelTestVaultModel& model, bool shutDown)
{
    LoadedState state;
    trelObjectManager om;
    trelMemTreeManager tree;
    EXPECT_TRUE(trel_InstallObjectManager(&om));
    trelMemTreeManager* previous = trelMemTreeManager::SetInstance(&tree);
    EXPECT_TRUE(om.Init(false));
    state.tree = ChildrenInMemory(tree, model);
    for (const trelGenDocument& doc : model.documents) {
        trelString project, revision, number, description, owner;
        EXPECT_TRUE(om.dpGetBasic(doc.name, project, revision, number, description, owner));
        state.pool[doc.name] = project + u"|" + revision + u"|" + number + u"|" + description + u"|" + owner + u"|" +
                               trel_Utf8ToUtf16(std::to_string(om.dpGetModifiedTime(doc.name, u""))) + u"|" +
                               trel_Utf8ToUtf16(std::to_string(om.dpGetCreatedTime(doc.name, u"")));
    }
    trelDataCacheManager& cache = *om.GetDataCacheManager();
    trelDataCacheManager::ItemMap items;
    uint32_t build = 0;
    bool mismatch = false;
    EXPECT_TRUE(trelDataCacheManager::DecodeSnapshot(cache.EncodeSnapshot(), items, build, mismatch));
    for (const auto& [key, item] : items)
        state.cache[key] = std::string(reinterpret_cast<const char*>(item->GetArchiveData()), item->GetArchiveBytes());
    state.misses = cache.GetMisses();
    if (shutDown)
        cache.DumpCache();
    trelMemTreeManager::SetInstance(previous);
    trel_UninstallObjectManager(&om);
    return state;
}

// The tree files as they stand: their bytes, file ids and times (a rewrite
// to the same bytes shows in the id).
std::map<trelString, std::string> TreeFiles(const trelTestVaultModel& model)
{
    std::map<trelString, std::string> files;
    for (const trelGenProject& project : model.projects) {
        const trelString path = trelDataManager::GetProjectTablePath(project.name, u"tree.trel");
        trelFileInfo info;
        if (trelFileSystem::GetInfo(path, info) == kWinErrorSuccess)
            files[project.name] =
                trel_ReadTestFile(path) + "|" + std::to_string(info.fileId) + "|" + std::to_string(info.modifiedTimeNs);
    }
    return files;
}

// A restart finds the table cache's snapshot of the shutdown before it and
// loads what a first start (no snapshot) loads: the same memory tree, pool
// answers and cache entries, with no table read from its file again. A start
// that rebuilds a tree file to the bytes it holds leaves the file alone.
// Where a table changed after the snapshot was written, the restart reads
// the file: it again loads what a first start loads on the changed vault.
TEST(GeneratedVaultStarts, ARestartFromTheSnapshotLoadsWhatAFirstStartLoads)
{
    trelTestVaultShape shape;
    shape.documents = 150;
    shape.subProjectDepth = 2;
    const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
    trelTempVault vault;
    ASSERT_TRUE(trel_WriteTestVault(model, vault.Root()));
    const trelString snapshot = vault.Sub(u"data\\cache.store");

    (void)StartAndLook(model, false); // rewrites the generated tree files that do not link
    const auto settled = TreeFiles(model);
    const LoadedState first = StartAndLook(model, true);
    EXPECT_EQ(TreeFiles(model), settled) << "a rebuild to the same bytes writes nothing";
    EXPECT_GT(first.misses, 0);
    ASSERT_TRUE(trelFileSystem::Exists(snapshot));

    const LoadedState restart = StartAndLook(model, true);
    EXPECT_FALSE(first.tree.empty());
    EXPECT_EQ(restart.tree, first.tree);
    EXPECT_EQ(restart.pool, first.pool);
    EXPECT_EQ(restart.cache, first.cache);
    EXPECT_EQ(restart.misses, 0) << "every table the start reads comes from the snapshot";
    EXPECT_EQ(TreeFiles(model), settled);
    ASSERT_TRUE(trelFileSystem::Exists(snapshot));

    // A treeinfo table changed after the snapshot: another description for
    // a document, and a later modification time.
    const trelGenDocument& doc = model.documents.front();
    const trelString treeInfo =
        trelDataManager::GetProjectTablePath(model.projects[doc.project].name, u"treeinfo.trel");
    trelFileData table;
    ASSERT_TRUE(table.Use(treeInfo, trelUse::Rows));
    int row = 0;
    while (row < table.GetRowCount() && trel_FoldCase(table.GetCellString(row, 0)) != trel_FoldCase(doc.name))
        ++row;
    ASSERT_LT(row, table.GetRowCount());
    ASSERT_TRUE(table.SetCell(row, 2, u"changed after the snapshot"));
    ASSERT_TRUE(table.Flush(treeInfo, true));
    trelFileInfo info;
    ASSERT_EQ(trelFileSystem::GetInfo(treeInfo, info), kWinErrorSuccess);
    ASSERT_EQ(trelFileSystem::SetModifiedTime(treeInfo, info.modifiedTime + 10), kWinErrorSuccess);

    const LoadedState stale = StartAndLook(model, false);
    EXPECT_NE(stale.pool.at(doc.name), restart.pool.at(doc.name));
    EXPECT_NE(stale.pool.at(doc.name).find(u"changed after the snapshot"), trelString::npos);
    EXPECT_GT(stale.misses, 0);
    EXPECT_FALSE(trelFileSystem::Exists(snapshot)) << "a start deletes the snapshot it read";
    const LoadedState changedFirst = StartAndLook(model, false);
    EXPECT_EQ(stale.tree, changedFirst.tree);
    EXPECT_EQ(stale.pool, changedFirst.pool);
    EXPECT_EQ(stale.cache, changedFirst.cache);
}

} // namespace

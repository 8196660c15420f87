// The generated test vault, loaded by the server's own start-up: every table
// it writes is byte for byte what the table writer writes for the same rows,
// and the pool, the definitions and the memory tree hold what its model says.
#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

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
        ASSERT_TRUE(table.Use(m_vault.Sub(relative), false, true, false));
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
    // model's tree files; sub-projects hang below their parents.
    std::map<trelString, std::set<trelString>> expected;
    for (const trelGenProject& project : m_model.projects) {
        std::set<trelString>& top = expected[trel_FoldCase(project.name)];
        for (size_t child : project.children)
            top.insert(trel_FoldCase(m_model.projects[child].name));
        std::vector<trelString> parents{trel_FoldCase(project.name)};
        for (const trelGenTreeRow& row : project.tree) {
            const trelString name = trel_FoldCase(m_model.documents[row.document].name);
            parents.resize(static_cast<size_t>(row.depth) + 1);
            expected[parents.back()].insert(name);
            expected.try_emplace(name);
            parents.push_back(name);
        }
    }
    for (const auto& [name, children] : expected) {
        trelMemTreeItem* item = m_tree.FindItem(name);
        ASSERT_NE(item, nullptr) << std::string(name.begin(), name.end());
        trelMemTreeItemList list;
        item->GetChildren(list);
        std::set<trelString> actual;
        for (trelMemTreeItem* child : list)
            actual.insert(trel_FoldCase(child->GetName()));
        EXPECT_EQ(actual, children) << std::string(name.begin(), name.end());
    }
}

} // namespace

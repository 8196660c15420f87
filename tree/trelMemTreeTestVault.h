#pragma once
// Test fixture of the memory tree tests: a temporary vault with an
// installed object manager and a memory tree of the test's own, current
// for the test's thread. Header only.
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class trelMemTreeTestVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"projects")));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        m_tree.InitExtensionTypeMap();
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
    }
    void TearDown() override
    {
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }

    trelString ProjectTable(trelStringView project, trelStringView file)
    {
        return m_vault.Sub(u"projects\\") + trelString(project) + u"\\tvxrc\\" + trelString(file);
    }
    void MakeProjectFolder(trelStringView project)
    {
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\") + trelString(project) + u"\\tvxrc"), 0u);
    }
    // Writes a table file of the project from ASCII rows (cells joined by
    // TAB) with the given column count (and index-column header value).
    void WriteProjectTable(trelStringView project, trelStringView file, const std::vector<std::string>& rows,
                           int columns, int indexColumn = -1)
    {
        std::string text = indexColumn >= 0 ? "#" + std::to_string(indexColumn) + "\r\n" : std::string();
        text += "#D" + std::to_string(rows.size()) + "\t" + std::to_string(columns) + "\r\n";
        for (const std::string& row : rows)
            text += row + "\r\n";
        ASSERT_TRUE(trel_WriteTestFile(ProjectTable(project, file), trel_TableFileBytes(text)));
        m_om.GetDataCacheManager()->UpdateItem(ProjectTable(project, file));
    }
    std::string ReadProjectTable(trelStringView project, trelStringView file)
    {
        return trel_ReadTestFile(ProjectTable(project, file));
    }
    // A project item under the root, with its folder.
    trelMemTreeItem* Project(trelStringView name, trelStringView parent = {})
    {
        MakeProjectFolder(name);
        return m_tree.AddItem(name, TREL_ITEM_PROJECT, parent);
    }
    // A document item linked under its project.
    trelMemTreeItem* Doc(trelStringView name, trelStringView project)
    {
        return m_tree.AddItem(name, TREL_ITEM_FROM_NAME, project);
    }
    trelMemTreeItem* Item(trelStringView name) { return m_tree.FindItem(name); }
    // Names of the sorted children.
    std::vector<trelString> ChildNames(trelStringView name)
    {
        std::vector<trelString> names;
        trelMemTreeItemList children;
        if (trelMemTreeItem* item = m_tree.FindItem(name))
            item->GetChildren(children);
        for (trelMemTreeItem* child : children)
            names.push_back(child->GetName());
        return names;
    }
    static std::string Ascii(trelStringView text) { return std::string(text.begin(), text.end()); }

    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
};

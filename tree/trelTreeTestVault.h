#pragma once
// Test fixture of the tree rebuild tests: a temporary vault whose documents
// are written as their folders and tables (revisions, properties, owner,
// references and where-used of the latest revision) and whose projects'
// treeinfo tables list them; Commit loads the project list, the document
// types and the document pool from it. Header only.
#include "foundation/trelFileNames.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "tree/trelMemTreeTestVault.h"

#include <map>
#include <string>
#include <vector>

class trelTreeTestVault : public trelMemTreeTestVault {
protected:
    struct Link {
        std::string name;
        std::string revision = "A";
        int state = 1;
    };

    static trelString W(const std::string& text) { return trelString(text.begin(), text.end()); }
    static std::string Folder(const std::string& name)
    {
        const size_t dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(0, dot) + "_" + name.substr(dot + 1);
    }
    trelString DocPath(const std::string& project, const std::string& name, const std::string& file)
    {
        return m_vault.Sub(W("projects\\" + project + "\\" + Folder(name) + "\\" + file));
    }
    trelString RevPath(const std::string& project, const std::string& name, const std::string& revision,
                       const std::string& file)
    {
        return DocPath(project, name, revision + "\\" + file);
    }
    // Writes a table file (ASCII rows, cells joined by TAB) and tells the
    // data cache.
    void WriteTable(const trelString& path, const std::vector<std::string>& rows, int columns, int indexColumn = -1)
    {
        std::string text = indexColumn >= 0 ? "#" + std::to_string(indexColumn) + "\r\n" : std::string();
        text += "#D" + std::to_string(rows.size()) + "\t" + std::to_string(columns) + "\r\n";
        for (const std::string& row : rows)
            text += row + "\r\n";
        ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes(text)));
        m_om.GetDataCacheManager()->UpdateItem(path);
    }
    static std::string ItemRow(const Link& link)
    {
        return link.name + "\t" + link.revision + "\t\t1\t\t" + std::to_string(link.state) + "\t0\t0";
    }
    // A document of the project at its latest revision with its references
    // (and the where-used rows given).
    void AddDoc(const std::string& project, const std::string& name, const std::vector<Link>& references = {},
                const std::vector<Link>& whereUsed = {}, const std::string& revision = "A", bool lean = false)
    {
        if (m_docs.find(project) == m_docs.end())
            MakeProjectFolder(W(project));
        if (!lean) {
            WriteTable(DocPath(project, name, "revisions.trel"), {revision + "\t\t-1\t-1"}, 4);
            WriteTable(RevPath(project, name, revision, "properties.trel"),
                       {"Number\tN-" + name + "\t", "Description\tD-" + name + "\t", "Status\tWIP\t"}, 3);
        }
        std::vector<std::string> rows;
        for (const Link& link : references)
            rows.push_back(ItemRow(link));
        WriteTable(RevPath(project, name, revision, "references.trel"), rows, 8, 4);
        rows.clear();
        for (const Link& link : whereUsed)
            rows.push_back(ItemRow(link));
        if (!lean)
            WriteTable(RevPath(project, name, revision, "whereused.trel"), rows, 8, 4);
        m_docs[project].push_back(name + "\t\t\t" + revision + "\t\t\t0\t0\t0\t0");
    }
    // Writes every project's treeinfo table and loads the project list, the
    // document types and the document pool.
    void Commit()
    {
        for (const auto& [project, rows] : m_docs)
            WriteProjectTable(W(project), u"treeinfo.trel", rows, 10);
        ASSERT_TRUE(m_om.InitProjects());
        m_om.InitDocTypes();
        ASSERT_TRUE(m_om.dpInitialize());
    }
    std::string ReadTree(const std::string& project) { return ReadProjectTable(W(project), u"tree.trel"); }
    // The bytes of a tree file of depth/name rows.
    static std::string TreeBytes(const std::vector<std::pair<int, std::string>>& rows)
    {
        if (rows.empty())
            return std::string();
        std::string text = "#D" + std::to_string(rows.size()) + "\t3\r\n";
        for (const auto& [depth, name] : rows)
            text += std::to_string(depth) + "\t" + name + "\t1\r\n";
        return trel_TableFileBytes(text);
    }

    std::map<std::string, std::vector<std::string>> m_docs;
};

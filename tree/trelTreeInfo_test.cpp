/*
 * Tests the treeinfo rebuild against a test vault. It checks the rows made from the document
 * folders, a document that appears in two projects, the library type of a not-revision-managed
 * document that has no attributes, a project keeping its table when listing or copying fails, and
 * the document pool seeing the new table. Rows reads a table back through the object manager.
 */
#include "tree/trelTreeInfo.h"

#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "tree/trelTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

class TreeInfoTest : public trelTreeTestVault {
protected:
    // The rows of a project's treeinfo table, cells joined by TAB.
    std::vector<std::string> Rows(const std::string& project)
    {
        std::unique_ptr<trelFileData> table(trelObjectManager::OpenProjectObject(W(project), u"treeinfo.trel"));
        std::vector<std::string> rows;
        // A table that cannot be opened or reloaded gives no rows, the same as an empty table.
        if (!table || !table->Reload())
            return rows;
        for (int row = 0; row < table->GetRowCount(); ++row) {
            std::string text;
            for (int column = 0; column < table->GetColCount(); ++column) {
                const trelString cell = table->GetCellString(row, column);
                text += (column ? "\t" : "") + std::string(cell.begin(), cell.end());
            }
            rows.push_back(text);
        }
        return rows;
    }
};

TEST_F(TreeInfoTest, EveryProjectTableIsWrittenFromTheDocumentFolders)
{
    AddDoc("P", "A.mbfprt");
    // The owner of A.mbfprt in P comes from this owner table; noext has none, so its owner cell is
    // empty.
    WriteTable(DocPath("P", "A.mbfprt", "owner.trel"), {"", "joe"}, 1);
    AddDoc("P", "noext");
    AddDoc("Q", "A.mbfprt");
    AddDoc("Q", "b.mbfasm", {}, {}, "C");
    // A project of reserved folders only keeps its old table aside.
    MakeProjectFolder(u"R");
    // R holds only reserved folders, so its listing yields no document.
    for (const char16_t* folder : {u"obsolete", u"latest"})
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\R\\") + folder), 0u);
    Commit();
    WriteProjectTable(u"R", u"treeinfo.trel", {"old.mbfprt\t\t\tA\t\t\t0\t0\t0\t0"}, 10);
    const std::string oldR = ReadProjectTable(u"R", u"treeinfo.trel");

    trelServerLogScope log;
    EXPECT_EQ(trelTreeInfo().Build(), 1);
    // Created and modified times come from the document pool (-1: unknown).
    const std::string times = "\t" + std::to_string(m_om.dpGetCreatedTime(u"A.mbfprt", u"A")) + "\t" +
                              std::to_string(m_om.dpGetModifiedTime(u"A.mbfprt", u"A"));
    // The cells follow the row layout: name, number, description, revision A, owner, status, the
    // two pool times, library type 0 and managed marker 0.
    EXPECT_EQ(Rows("P"),
              (std::vector<std::string>{"A.mbfprt\tN-A.mbfprt\tD-A.mbfprt\tA\tjoe\tWIP" + times + "\t0\t0",
                                        "noext\tN-noext\tD-noext\tA\t\tWIP" + std::string("\t") +
                                            std::to_string(m_om.dpGetCreatedTime(u"noext", u"A")) + "\t" +
                                            std::to_string(m_om.dpGetModifiedTime(u"noext", u"A")) + "\t0\t0"}));
    // The document met in P first is left out of Q, with the error line.
    ASSERT_EQ(Rows("Q").size(), 1u);
    // Only the start of the row is checked: the name and the first letters of its number.
    EXPECT_EQ(Rows("Q")[0].substr(0, 11), "b.mbfasm\tN-");
    EXPECT_TRUE(log.Contains("ERROR: Document A.mbfprt in project Q already exists in another project."));
    // After the rebuild R has no treeinfo table, and its old bytes survive only in the copy set
    // aside.
    EXPECT_FALSE(trelFileSystem::Exists(ProjectTable(u"R", u"treeinfo.trel")));
    EXPECT_EQ(ReadProjectTable(u"R", u"treeinfo.old.trel"), oldR);
}

TEST_F(TreeInfoTest, NotRevisionManagedDocumentWithoutAttributesIsLibraryTypeOne)
{
    AddDoc("P", "lib.mbfprt", {}, {}, "Not Revision Managed");
    Commit();
    ASSERT_TRUE(m_om.IsNotRevisionManaged(u"lib.mbfprt", u"P"));
    EXPECT_EQ(trelTreeInfo().Build(), 1);
    const std::vector<std::string> rows = Rows("P");
    ASSERT_EQ(rows.size(), 1u);
    // The last two cells are library type 1 and the not-revision-managed marker 1.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 4), "\t1\t1");
}

TEST_F(TreeInfoTest, ProjectKeepsItsTableWhenItsFolderCannotBeListedOrCopied)
{
    AddDoc("P", "a.mbfprt");
    Commit();
    WriteProjectTable(u"P", u"treeinfo.trel", {"kept.mbfprt\t\t\tA\t\t\t0\t0\t0\t0"}, 10);
    const std::string before = ReadProjectTable(u"P", u"treeinfo.trel");
    for (trelFsCall call : {trelFsCall::List, trelFsCall::Copy}) {
        trelFaultScope faults;
        // Each call is failed every time it is made; each failure must give 0 and leave the
        // table's bytes unchanged.
        faults.FailAlways(call, kWinErrorAccessDenied);
        EXPECT_EQ(trelTreeInfo().Build(), 0);
        EXPECT_EQ(ReadProjectTable(u"P", u"treeinfo.trel"), before);
    }
}

TEST_F(TreeInfoTest, DocumentPoolLoadedAfterTheRebuildSeesTheNewTable)
{
    AddDoc("P", "a.mbfprt");
    Commit(); // reads the old table through the data cache
    AddDoc("P", "b.mbfprt");
    // b was added after the pool's first load, so the pool does not know it yet.
    EXPECT_FALSE(m_om.dpExists(u"b.mbfprt", u""));
    EXPECT_EQ(trelTreeInfo().Build(), 1);
    // A pool started after the rebuild finds b, so it reads the new table rather than the copy
    // that was cached before.
    ASSERT_TRUE(m_om.dpInitialize());
    EXPECT_TRUE(m_om.dpExists(u"a.mbfprt", u""));
    EXPECT_TRUE(m_om.dpExists(u"b.mbfprt", u""));
}

} // namespace

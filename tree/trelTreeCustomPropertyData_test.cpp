/*
 * Tests the custom-property table in two ways. Through the vault, each load of the definitions
 * rewrites the projects' tables to follow the defined names and order. Directly, one table's
 * document rows are set, moved into a second table, renamed and removed. The fixture writes the
 * definitions table and reloads its manager, then reads a project's table file back as bytes.
 */
#include "tree/trelTreeCustomPropertyData.h"

#include "datamgr/trelDataManager.h"
#include "records/trelTreeInfoData.h"
#include "testsupport/trelServerLogScope.h"
#include "tree/trelTreeTestVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TreeCustomPropertyTest : public trelTreeTestVault {
protected:
    // Writes one seven-cell definitions row per name, with every cell but the name empty or 0,
    // then loads the definitions manager; the test below relies on that load to rewrite every
    // project's custom-property table.
    void Definitions(const std::vector<std::string>& names)
    {
        std::vector<std::string> rows;
        for (const std::string& name : names)
            rows.push_back(name + "\t\t0\t0\t\t0\t");
        WriteTable(m_vault.Sub(u"tvxrc\\cust_prop_defs.trel"), rows, 7);
        m_om.GetCustPropDefsManager()->Load(0);
    }
    std::string Table(const std::string& project) { return ReadProjectTable(W(project), u"custom_properties.trel"); }
};

TEST_F(TreeCustomPropertyTest, TableFollowsTheDefinitionsAfterEveryLoad)
{
    AddDoc("P", "A.mbfprt");
    // A.mbfprt has two Cost rows, one with a configuration in its third cell, plus a Secret that
    // is never defined; the expected tables show only 10 for Cost, the document-level value, and
    // no Secret column.
    WriteTable(RevPath("P", "A.mbfprt", "A", "properties.trel"),
               {"Cost\t10\t", "Maker\tacme\t", "Secret\tx\t", "Cost\t99\tConfig1"}, 3);
    AddDoc("P", "b.mbfprt");
    AddDoc("Q", "q.mbfprt");
    MakeProjectFolder(u"Empty");
    Commit();
    struct Case {
        const char* what;
        std::vector<std::string> definitions;
        std::string expected; // table of P, "" = as before
    };
    // The cases run in order, and each one starts from the table the previous case left behind.
    const Case cases[] = {
        {"two definitions", {"Cost", "Maker"}, "#D3\t3\r\n\tCost\tMaker\r\nA.mbfprt\t10\tacme\r\nb.mbfprt\t\t\r\n"},
        {"one more",
         {"Cost", "Maker", "Weight"},
         "#D3\t4\r\n\tCost\tMaker\tWeight\r\nA.mbfprt\t10\tacme\t\r\nb.mbfprt\t\t\t\r\n"},
        {"reordered",
         {"Maker", "Cost", "Weight"},
         "#D3\t4\r\n\tMaker\tCost\tWeight\r\nA.mbfprt\tacme\t10\t\r\nb.mbfprt\t\t\t\r\n"},
        {"only the case changed", {"maker", "COST", "weight"}, ""},
    };
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelServerLogScope log;
        Definitions(c.definitions);
        // An empty expectation reuses the previous bytes, so a change of case alone must leave P's
        // file exactly as the reordered case wrote it.
        const std::string expected = c.expected.empty() ? previous : trel_TableFileBytes(c.expected);
        EXPECT_EQ(Table("P"), expected);
        previous = expected;
        // A project without documents gets the header only, without the
        // start and finish lines.
        EXPECT_EQ(log.Count("Starting tree custom property rebuild on project: "), c.expected.empty() ? 0u : 2u);
    }
    // The project without documents still ends with a header in the last defined order, Maker,
    // Cost, Weight, and no document rows.
    EXPECT_EQ(Table("Empty"), trel_TableFileBytes("#D1\t4\r\n\tMaker\tCost\tWeight\r\n"));
}

TEST_F(TreeCustomPropertyTest, DocumentRowsAreUpdatedMovedRenamedAndRemoved)
{
    trelTreeCustomPropertyData table;
    // Cost sits at position 0 and Maker at position 1, so their columns are 1 and 2.
    trelStringSet names(false, 257);
    names.Add(u"Cost", 0);
    names.Add(u"Maker", 1);
    // An empty table first takes the header, so no row stands in its place.
    EXPECT_EQ(table.SetDocumentValues(u"Part.MBFPRT", {u"Maker", u"Secret", u"cost"}, {u"acme", u"x", u"5"}, names), 2);
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetCellString(1, 0), u"part.mbfprt");
    EXPECT_EQ(table.GetCellString(1, 1), u"5");
    EXPECT_EQ(table.GetCellString(1, 2), u"acme");
    // The second call finds the existing row by name without regard to case, so the row count
    // stays 2 and only column 1 changes.
    EXPECT_EQ(table.SetDocumentValues(u"part.mbfprt", {u"Cost"}, {u"6"}, names), 1);
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetCellString(1, 1), u"6");
    // Refused: lists of two lengths, and an empty name (the header's cell).
    EXPECT_EQ(table.SetDocumentValues(u"x.mbfprt", {u"Cost"}, {}, names), 0);
    EXPECT_EQ(table.SetDocumentValues(u"", {u"Cost"}, {u"7"}, names), 0);
    EXPECT_EQ(table.GetCellString(0, 1), u"cost"); // from the name set: no definitions are loaded here

    trelTreeCustomPropertyData target;
    ASSERT_TRUE(target.SetHeader({u"Cost", u"Maker"}));
    // "a" and "A" are equal without regard to case, so this header is refused.
    EXPECT_FALSE(target.SetHeader({u"a", u"A"}));
    EXPECT_TRUE(table.MoveDocument(u"PART.mbfprt", target));
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_TRUE(target.RenameDocument(u"part.MBFPRT", u"new.mbfprt"));
    // After the rename, the old name no longer matches any row.
    EXPECT_FALSE(target.RenameDocument(u"part.mbfprt", u"x"));
    EXPECT_EQ(target.GetCellString(1, 0), u"new.mbfprt");
    EXPECT_TRUE(target.RemoveDocument(u"NEW.mbfprt"));
    EXPECT_FALSE(target.RemoveDocument(u"new.mbfprt"));
    // The table has no row of that name, so nothing reaches the target.
    EXPECT_FALSE(table.MoveDocument(u"none", target));
    trelStringArray header;
    EXPECT_EQ(target.GetHeader(header), 2);
    EXPECT_EQ(header, (trelStringArray{u"Cost", u"Maker"}));
}

} // namespace

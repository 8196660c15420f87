#include "records/trelProjectAttributesData.h"

#include "datamgr/trelDataManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

struct AttributesCase {
    const char* name;
    const char* stored;   // the file's text before
    const char* expected; // the file's text after validation
};

void PrintTo(const AttributesCase& c, std::ostream* os)
{
    *os << c.name;
}

class trelProjectAttributesDataTest : public ::testing::TestWithParam<AttributesCase> {
protected:
    trelString Path() const { return m_vault.Sub(u"projects\\Tools\\tvxrc\\attributes.trel"); }

    trelTempVault m_vault;
};

// Each layout of the file is brought to the current one (four rows, "#2")
// when the data manager hands the table out, keeping description and parent.
TEST_P(trelProjectAttributesDataTest, ValidateBringsTheFileToTheCurrentLayout)
{
    const AttributesCase& c = GetParam();
    ASSERT_TRUE(trel_WriteTestFile(Path(), trel_TableFileBytes(c.stored)));

    trelDataManager dm;
    std::unique_ptr<trelProjectAttributesData> table(dm.GetProjectAttributesData(u"Tools"));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->IsValid());
    EXPECT_EQ(table->GetIndexColumn(), 2);
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(Path())), trel_BytesToHex(trel_TableFileBytes(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, trelProjectAttributesDataTest,
    ::testing::Values(
        // Free rows: the first two non-empty cells are description and parent.
        AttributesCase{"NoLayoutLine", "#D5\t1\r\n\r\nTools\r\n\r\nFixtures\r\nx\r\n",
                       "#2\r\n#D4\t1\r\nTools\r\nFixtures\r\n1\r\n\r\n"},
        AttributesCase{"NoLayoutLineTwoRows", "#D2\t1\r\nTools\r\nPlant\r\n",
                       "#2\r\n#D4\t1\r\nTools\r\nPlant\r\n1\r\n\r\n"},
        AttributesCase{"NoLayoutLineOneRow", "#D1\t1\r\nTools\r\n", "#2\r\n#D4\t1\r\nTools\r\n\r\n1\r\n\r\n"},
        AttributesCase{"LayoutOne", "#1\r\n#D2\t1\r\nTools\r\nPlant\r\n",
                       "#2\r\n#D4\t1\r\nTools\r\nPlant\r\n1\r\n\r\n"},
        // A top-level project: the parent row is empty.
        AttributesCase{"LayoutOneTopLevel", "#1\r\n#D2\t1\r\nTools\r\n\r\n", "#2\r\n#D4\t1\r\nTools\r\n\r\n1\r\n\r\n"},
        // Layout 1 with a row too many keeps description and parent.
        AttributesCase{"LayoutOneExtraRow", "#1\r\n#D3\t1\r\nTools\r\nPlant\r\nold\r\n",
                       "#2\r\n#D4\t1\r\nTools\r\nPlant\r\n1\r\n\r\n"},
        // An unknown header line makes column 0 the index column: layout 0.
        AttributesCase{"UnknownHeaderLine", "#X\r\n#D2\t1\r\nTools\r\nPlant\r\n",
                       "#2\r\n#D4\t1\r\nTools\r\nPlant\r\n1\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(trelProjectAttributesData, AnUpgradeThatCannotBeWrittenIsLoggedAndServedUpgraded)
{
    trelTempVault vault;
    trelServerLogScope log;
    const trelString path = vault.Sub(u"projects\\Tools\\tvxrc\\attributes.trel");
    const std::string stored = trel_TableFileBytes("#1\r\n#D2\t1\r\nTools\r\nPlant\r\n");
    ASSERT_TRUE(trel_WriteTestFile(path, stored));

    trelFaultScope faults;
    const int id = faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*attributes.trel");
    trelDataManager dm;
    std::unique_ptr<trelProjectAttributesData> table(dm.GetProjectAttributesData(u"Tools"));
    EXPECT_GE(faults.Fired(id), 1u);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetIndexColumn(), 2);
    EXPECT_EQ(table->GetParent(), u"Plant");
    EXPECT_EQ(trel_ReadTestFile(path), stored);
    EXPECT_TRUE(log.Contains("Cannot write the upgraded")) << log.Text();
}

TEST(trelProjectAttributesData, CurrentLayoutIsNeitherChangedNorRewritten)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Tools\\tvxrc\\attributes.trel");
    // LF-only line ends: any rewrite would show as CR LF.
    const std::string stored = trel_TableFileBytes("#2\n#D4\t1\nTools\nPlant\n0\nnote\n");
    ASSERT_TRUE(trel_WriteTestFile(path, stored));

    trelDataManager dm;
    std::unique_ptr<trelProjectAttributesData> table(dm.GetProjectAttributesData(u"tools"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetDescription(), u"Tools");
    EXPECT_EQ(table->GetParent(), u"Plant");
    EXPECT_EQ(table->GetCellInt(2, 0), 0);
    EXPECT_EQ(table->GetExtraText(), u"note");
    EXPECT_EQ(trel_ReadTestFile(path), stored);
}

TEST(trelProjectAttributesData, EmptyRowsSurviveALoadAsRows)
{
    // A top-level project's parent row and the empty text row are empty
    // lines in the file; reading the file as rows keeps all four.
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\Tools\\tvxrc\\attributes.trel");
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#1\r\n#D2\t1\r\nTools\r\n\r\n")));
    {
        trelDataManager dm;
        std::unique_ptr<trelProjectAttributesData> table(dm.GetProjectAttributesData(u"Tools"));
        ASSERT_TRUE(table);
    }
    trelProjectAttributesData rows;
    ASSERT_TRUE(rows.Use(path, trelUse::Rows));
    EXPECT_EQ(rows.GetRowCount(), 4);
    EXPECT_EQ(rows.GetDescription(), u"Tools");
    EXPECT_EQ(rows.GetParent(), u"");
    EXPECT_EQ(rows.GetCellString(2, 0), u"1");
    EXPECT_EQ(rows.GetIndexColumn(), 2);
}

TEST(trelProjectAttributesData, RowsAreReadOnlyFromAWellFormedTable)
{
    trelProjectAttributesData table;
    EXPECT_EQ(table.GetIndexColumn(), 1);
    EXPECT_EQ(table.GetDescription(), u"");
    EXPECT_FALSE(table.IsValid());

    // A setter on a table without four rows starts from four empty rows.
    ASSERT_TRUE(table.AddRow(1));
    table.SetCell(0, 0, u"old");
    EXPECT_EQ(table.GetDescription(), u"");
    EXPECT_TRUE(table.SetParent(u"Plant"));
    EXPECT_EQ(table.GetRowCount(), 4);
    EXPECT_EQ(table.GetDescription(), u"");
    EXPECT_EQ(table.GetParent(), u"Plant");
    EXPECT_TRUE(table.SetExtraText(u"x"));
    EXPECT_EQ(table.GetExtraText(), u"x");
}

} // namespace

/*
 * Tests the three-column property table in memory and as read from a temporary vault through the
 * data manager, with the server log opened on a vault file so repair messages can be checked. The
 * file tests write a table in the table-file format, open it with GetPropertiesData and compare
 * the bytes on disk afterwards. One test fails the file replacement with disk full to show that an
 * unwritable repair is logged while the table in memory is still repaired.
 */
#include "records/trelPropertyData2.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "platform/trelFaultInjection.h"
#include "records/trelPropertyData.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The server log, open on a file of the test vault while the object lives.
class ServerLogFile {
public:
    explicit ServerLogFile(const trelTempVault& vault) : m_path(vault.Sub(u"server.log"))
    {
        trel_GetServerLog().Open(m_path, TREL_LOG_ERRORB);
    }
    ~ServerLogFile() { trel_GetServerLog().Close(); }
    std::string Text() const { return trel_ReadTestFile(m_path); }

private:
    trelString m_path;
};

TEST(trelPropertyData2, RowsAreFoundByNameAndConfiguration)
{
    trelPropertyData2 table;
    ASSERT_TRUE(table.AddProperty(u"Number", u"10", u""));
    ASSERT_TRUE(table.AddProperty(u"Number", u"11", u"Default"));
    ASSERT_TRUE(table.AddProperty(u"Material", u"Steel", u"Default"));

    // Name and configuration both match without regard to case, so row 1 ("Number", "Default") is
    // found; Material exists only for Default, so its document-level lookup is empty.
    EXPECT_EQ(table.FindRow(u"number", u"DEFAULT"), 1);
    EXPECT_EQ(table.GetProperty(u"NUMBER", u""), u"10");
    EXPECT_EQ(table.GetProperty(u"Material", u""), u"");

    // Without add, a missing row fails; with add, Mass is appended as row 3, and updating the
    // existing Default row leaves the count at 4.
    EXPECT_FALSE(table.SetProperty(u"Mass", u"", u"2 kg", false));
    EXPECT_TRUE(table.SetProperty(u"Mass", u"", u"2 kg", true));
    EXPECT_TRUE(table.SetProperty(u"number", u"default", u"12", false));
    EXPECT_EQ(table.GetProperty(u"Number", u"Default"), u"12");
    EXPECT_EQ(table.GetRowCount(), 4);

    trelString name, value;
    // From the first row, rows 1 and 2 match "default", and the scan then runs past Mass to the
    // end.
    ASSERT_TRUE(table.GetNextProperty(u"default", name, value));
    EXPECT_EQ(name + u"=" + value, u"Number=12");
    ASSERT_TRUE(table.GetNextProperty(u"default", name, value));
    EXPECT_EQ(name + u"=" + value, u"Material=Steel");
    EXPECT_FALSE(table.GetNextProperty(u"default", name, value));

    // The conversion keeps the document-level rows Number(10) and Mass in table order; GetProperty
    // answers only after SetIndex(0) builds the name index.
    std::unique_ptr<trelPropertyData> document(table.ToPropertyData());
    ASSERT_EQ(document->GetRowCount(), 2);
    EXPECT_EQ(document->GetCellString(1, 0), u"Mass");
    ASSERT_TRUE(document->SetIndex(0));
    EXPECT_EQ(document->GetProperty(u"number"), u"10");

    EXPECT_TRUE(table.RemoveProperty(u"Number", u""));
    EXPECT_FALSE(table.RemoveProperty(u"Number", u""));
    EXPECT_TRUE(table.IsValid());
}

TEST(trelPropertyData2, RepairMergesDuplicateDocumentPropertiesIntoTheFirst)
{
    trelTempVault vault;
    ServerLogFile log(vault);
    const trelString path = vault.Sub(u"projects\\P\\bracket_mbfprt\\A\\properties.trel");
    // After the header, four rows follow: three document-level spellings of Author and one Author
    // row for Default.
    ASSERT_TRUE(trel_WriteTestFile(
        path, trel_TableFileBytes("#D4\t3\r\nAuthor\t\t\r\nauthor\tx\t\r\nAuthor\ty\tDefault\r\nAUTHOR\tz\t\r\n")));

    trelDataManager dm;
    std::unique_ptr<trelPropertyData2> table(dm.GetPropertiesData(u"bracket.mbfprt", u"A", u"P"));
    ASSERT_TRUE(table);
    // The file now holds Author with x, taken from the first duplicate, plus the untouched Default
    // row; z is dropped because the first value was already filled.
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(path)),
              trel_BytesToHex(trel_TableFileBytes("#D2\t3\r\nAuthor\tx\t\r\nAuthor\ty\tDefault\r\n")));
    EXPECT_NE(log.Text().find("Fixed: "), std::string::npos);
    EXPECT_NE(log.Text().find("properties.trel. Duplicate or blank properties found."), std::string::npos);
}

TEST(trelPropertyData2, RepairGivesTheTwoColumnLayoutAConfigurationColumn)
{
    trelTempVault vault;
    ServerLogFile log(vault);
    const trelString path = vault.Sub(u"projects\\P\\bracket_mbfprt\\A\\properties.trel");
    // A two-column file: the read widens it, keeps the values and logs no "Fixed" message, which
    // is written only when duplicates are merged.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#D2\t2\r\nAuthor\tann\r\nNumber\t7\r\n")));

    trelDataManager dm;
    std::unique_ptr<trelPropertyData2> table(dm.GetPropertiesData(u"bracket.mbfprt", u"A", u"P"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetProperty(u"Number", u""), u"7");
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(path)),
              trel_BytesToHex(trel_TableFileBytes("#D2\t3\r\nAuthor\tann\t\r\nNumber\t7\t\r\n")));
    EXPECT_EQ(log.Text().find("Fixed"), std::string::npos);

    // A clean table is not written again.
    const std::string clean = trel_ReadTestFile(path);
    // A second Repair finds three columns and no duplicates, so no Flush happens and the bytes
    // stay the same.
    table->Repair();
    EXPECT_EQ(trel_ReadTestFile(path), clean);
}

TEST(trelPropertyData2, ARepairThatCannotBeWrittenIsLoggedAndServedRepaired)
{
    struct Case {
        const char* what;
        const char* stored;
    };
    for (const Case& c : {Case{"two columns", "#D2\t2\r\nAuthor\tann\r\nNumber\t7\r\n"},
                          Case{"duplicates", "#D2\t3\r\nAuthor\tann\t\r\nauthor\tx\t\r\nNumber\t7\t\r\n"}}) {
        SCOPED_TRACE(c.what);
        trelTempVault vault;
        ServerLogFile log(vault);
        const trelString path = vault.Sub(u"projects\\P\\bracket_mbfprt\\A\\properties.trel");
        ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes(c.stored)));

        // Replace calls on a path ending in properties.trel fail with disk full, so the repaired
        // table cannot be written back.
        trelFaultRule full;
        full.call = trelFsCall::Replace;
        full.times = 0;
        full.error = kWinErrorDiskFull;
        full.pathPattern = u"*properties.trel";
        const int rule = trel_FaultArm(full);
        trelDataManager dm;
        std::unique_ptr<trelPropertyData2> table(dm.GetPropertiesData(u"bracket.mbfprt", u"A", u"P"));
        EXPECT_GE(trel_FaultFired(rule), 1u);
        trel_FaultClearAll();

        ASSERT_TRUE(table);
        // The table is served repaired from memory while the stored bytes stay as first written,
        // and the log names the failed write.
        EXPECT_TRUE(table->IsValid());
        EXPECT_EQ(table->GetProperty(u"Number", u""), u"7");
        EXPECT_EQ(trel_ReadTestFile(path), trel_TableFileBytes(c.stored));
        EXPECT_NE(log.Text().find("Cannot write the repaired"), std::string::npos) << log.Text();
    }
}

TEST(trelPropertyData2, ConfigDescNumbersPairEachConfigurationsValues)
{
    trelPropertyData2 table;
    table.AddProperty(u"Description", u"Housing", u"Default");
    table.AddProperty(u"Number", u"42", u"default");
    table.AddProperty(u"number", u"7", u"");
    table.AddProperty(u"Material", u"Steel", u"Blue");
    table.AddProperty(u"DESCRIPTION", u"Cover", u"Alt");
    table.AddProperty(u"Description", u"Lid", u"ALT");

    trelStringArray configurations, values;
    // Folded configurations sort as "", "alt", "default"; Alt's later Description "Lid" replaces
    // "Cover", and the Material row is ignored.
    EXPECT_EQ(table.GetConfigDescNumbers(configurations, values), 3);
    EXPECT_EQ(configurations, (trelStringArray{u"", u"alt", u"default"}));
    EXPECT_EQ(values, (trelStringArray{u"\v7", u"Lid\v", u"Housing\v42"}));
}

} // namespace

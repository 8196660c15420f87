#include "records/trelHistoryInfo.h"

#include "datamgr/trelDataManager.h"
#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

#include <memory>

TEST(trelHistoryEntry, SettersAndDateParts)
{
    trelHistoryEntry e;
    EXPECT_FALSE(e.SetDate(u""));
    EXPECT_FALSE(e.SetUser(u""));
    EXPECT_FALSE(e.SetAction(u""));
    EXPECT_FALSE(e.SetNote(u""));
    EXPECT_TRUE(e.SetInfo(u"03/05/2006 14:07:09", u"", u"", u""));
    EXPECT_EQ(e.GetUser(), u"");
    // Each case cuts count characters from start in "03/05/2006 14:07:09". For example, 6,4 gives
    // 2006, and 17,9 runs past the end yet still gives 9. 30,2 starts past the end and 2,3 reads
    // "/05", so both give 0. The case -1,2 is expected to read like 0,2.
    struct {
        int start, count, expected;
    } cases[] = {{0, 2, 3},  {3, 2, 5},  {6, 4, 2006}, {11, 2, 14}, {14, 2, 7},
                 {17, 2, 9}, {17, 9, 9}, {30, 2, 0},   {2, 3, 0},   {-1, 2, 3}};
    for (auto& c : cases)
        EXPECT_EQ(e.GetDatePart(c.start, c.count), c.expected) << c.start << "," << c.count;
    e.SetDate(u"-5/01");
    EXPECT_EQ(e.GetDatePart(0, 2), 0); // negative gives 0
}

TEST(trelHistoryInfo, ListFromAClient)
{
    trelHistoryInfo list;
    list.AddEntry()->SetInfo(u"d", u"u", u"a", u"n");
    // The entry was added by a client, so loading is expected to succeed without the list counting
    // as loaded.
    EXPECT_TRUE(list.LoadFileData());
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.GetCount(), 1);
    list.ResetCursor();
    EXPECT_EQ(list.GetNext()->GetNote(), u"n");
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_FALSE(list.SaveFileData(nullptr));
}

#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "records/trelHistoryData.h"
#include "testsupport/trelTempFolder.h"

namespace {

// The document record above a history list: answers its name and project.
class DocumentStandIn : public QueryInfo {
public:
    DocumentStandIn(trelString name, trelString project) : m_name(std::move(name)), m_project(std::move(project)) {}
    trelString Query(QueryParams p) override
    {
        // Any other level or mode gets an empty answer, as does any field besides name and
        // project.
        if (p.m_nLevel != TREL_QUERY_LEVEL_DOCUMENT || p.m_nMode != TREL_QUERY_MODE_VALUE)
            return trelString();
        return p.m_nField == TREL_QUERY_FIELD_NAME      ? m_name
               : p.m_nField == TREL_QUERY_FIELD_PROJECT ? m_project
                                                        : trelString();
    }
    QueryInfo* SetQueryParent(QueryInfo*) override { return nullptr; }
    QueryInfo* GetQueryParent() override { return nullptr; }

private:
    trelString m_name, m_project;
};

// Installed as the history clock, so every entry written in a fixture test carries the same time.
int64_t March5th2006()
{
    return 1141567629;
} // 14:07:09 UTC; the tests run with TZ=UTC

class HistoryVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        trel_SetVaultRoot(m_vault.Path());
        // The folder for bracket.prt in p1 must exist before its table is asked for. The dot of
        // the name becomes an underscore in the folder name.
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\p1\\bracket_prt")), 0u);
        trelHistoryData::SetClock(March5th2006);
    }
    void TearDown() override
    {
        // Both are reset, so later tests see neither the fixed clock nor this temporary vault.
        trelHistoryData::SetClock(nullptr);
        trel_SetVaultRoot(u"");
    }
    trelTempFolder m_vault;
};

} // namespace

TEST_F(HistoryVault, AddEntryWritesTheLocalTime)
{
    std::unique_ptr<trelHistoryData> table(trelDataManager().GetHistoryData(u"bracket.prt", u"p1"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetFilePath(), m_vault.Sub(u"projects\\p1\\bracket_prt\\history.trel"));
    EXPECT_TRUE(table->AddEntry(u"ann", u"Checked In", u"first"));
    EXPECT_EQ(table->GetDate(0), u"03/05/2006 14:07:09");
    EXPECT_EQ(table->GetUser(0), u"ann");
    EXPECT_EQ(table->GetAction(0), u"Checked In");
    EXPECT_EQ(table->GetNote(0), u"first");

    trelHistoryData wrongWidth;
    // A table built by hand with AddRow(2) is expected to refuse AddEntry.
    wrongWidth.AddRow(2);
    EXPECT_FALSE(wrongWidth.AddEntry(u"u", u"a", u"n"));
}

TEST_F(HistoryVault, ListLoadsFromTheTableOnce)
{
    {
        // The inner scope destroys the table after Flush and before the list reads the file.
        std::unique_ptr<trelHistoryData> table(trelDataManager().GetHistoryData(u"bracket.prt", u"p1"));
        ASSERT_NE(table, nullptr);
        table->AddEntry(u"ann", u"Checked In", u"");
        table->AddEntry(u"bob", u"Status Change", u"Released");
        ASSERT_TRUE(table->Flush());
    }
    // With the name in upper case, the list is still expected to find the table written for
    // bracket.prt.
    DocumentStandIn document(u"BRACKET.PRT", u"p1");
    trelHistoryInfo list(&document);
    // With file data enabled, GetCount loads from the table on first use.
    list.EnableFileData(true);
    ASSERT_EQ(list.GetCount(), 2);
    list.ResetCursor();
    trelHistoryEntry* first = list.GetNext();
    EXPECT_EQ(first->GetUser(), u"ann");
    EXPECT_EQ(first->GetDate(), u"03/05/2006 14:07:09");
    EXPECT_EQ(list.GetNext()->GetNote(), u"Released");
    EXPECT_TRUE(list.IsLoaded());
    list.AddEntry();
    EXPECT_EQ(list.GetCount(), 3); // loaded once, never again
}

TEST_F(HistoryVault, MissingOrUnsafeDocuments)
{
    // other.prt has no folder yet still gets an empty table. Names or projects that are "..", that
    // hold a ".." segment, or that are empty get no table.
    struct Case {
        const char16_t* document;
        const char16_t* project;
        bool table; // an empty table bound to the path, or none at all
    } cases[] = {{u"other.prt", u"p1", true},
                 {u"..", u"p1", false},
                 {u"a\\..\\x.prt", u"p1", false},
                 {u"bracket.prt", u"..", false},
                 {u"bracket.prt", u"", false}};
    for (const auto& c : cases) {
        std::unique_ptr<trelHistoryData> table(trelDataManager().GetHistoryData(c.document, c.project));
        EXPECT_EQ(table != nullptr, c.table) << trel_Utf16ToUtf8(c.document) << " " << trel_Utf16ToUtf8(c.project);
        if (table) {
            EXPECT_EQ(table->GetRowCount(), 0);
        }
        DocumentStandIn document(c.document, c.project);
        trelHistoryInfo list(&document);
        list.EnableFileData(true);
        EXPECT_EQ(list.LoadFileData(), c.table);
        EXPECT_TRUE(list.IsLoaded()); // loaded and empty: not asked again
        EXPECT_EQ(list.GetCount(), 0);
    }
}

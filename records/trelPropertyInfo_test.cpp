/*
 * Tests the property list in memory, then against a temporary vault where a table written through
 * the data manager is loaded by lists whose query chain is a fixed map. Labels walks the cursor
 * from the start and renders each entry as label=value, so each check shows order, spelling and
 * value together.
 */
#include "records/trelPropertyInfo.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Labels(trelPropertyInfo& list)
{
    std::vector<std::string> out;
    // ResetCursor also triggers the load, so Labels sees the table rows on a list with file data
    // enabled.
    list.ResetCursor();
    while (trelPropertyEntry* e = list.GetNext())
        out.push_back(trel_Utf16ToUtf8(e->GetLabel()) + "=" + trel_Utf16ToUtf8(e->GetValue()));
    return out;
}

} // namespace

TEST(trelPropertyInfo, SetValueFindsLabelsWithoutCase)
{
    trelPropertyInfo list;
    EXPECT_TRUE(list.SetValue(u"Material", u"steel"));
    EXPECT_TRUE(list.SetValue(u"MATERIAL", u"brass"));
    // The second SetValue finds "Material" without regard to case and keeps the first spelling, so
    // one entry remains.
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Material=brass"}));
    EXPECT_EQ(list.GetValue(u"material"), u"brass");
    EXPECT_EQ(list.GetValue(u"absent"), u"");
    EXPECT_EQ(list.Find(u"absent"), nullptr);
    // An empty label is refused by the entry: the new entry keeps it empty.
    list.SetValue(u"", u"orphan");
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Material=brass", "=orphan"}));
}

TEST(trelPropertyInfo, RemoveDuplicatesKeepsTheLastOfEachLabel)
{
    trelPropertyInfo list;
    list.AddEntry()->Set(u"A", u"1");
    list.AddEntry()->Set(u"B", u"2");
    list.AddEntry()->Set(u"a", u"3");
    list.AddEntry(); // empty label
    EXPECT_TRUE(list.RemoveDuplicates());
    // The empty-label entry is dropped and "a" outlasts "A" as the later one; the second call
    // finds nothing and returns false.
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"B=2", "a=3"}));
    EXPECT_FALSE(list.RemoveDuplicates());
    EXPECT_EQ(list.GetNext()->GetLabel(), u"B"); // cursor back at the start
}

TEST(trelPropertyInfo, EntriesAndCopies)
{
    trelPropertyEntry e;
    EXPECT_FALSE(e.SetLabel(u""));
    EXPECT_FALSE(e.Set(u"", u"v"));
    EXPECT_EQ(e.GetValue(), u"");
    EXPECT_TRUE(e.Set(u"l", u"v"));
    EXPECT_FALSE(e.CopyFrom(nullptr));
    trelPropertyEntry copy;
    EXPECT_TRUE(copy.CopyFrom(&e));
    EXPECT_TRUE(trel_FieldsEqual(copy, e));

    trelPropertyInfo from, to;
    from.SetValue(u"x", u"1");
    from.SetValue(u"y", u"2");
    to.SetValue(u"gone", u"0");
    EXPECT_FALSE(to.CopyFrom(nullptr));
    EXPECT_TRUE(to.CopyFrom(&from));
    EXPECT_EQ(Labels(to), (std::vector<std::string>{"x=1", "y=2"}));
    // Copying into itself returns true before Clear, so both entries survive.
    EXPECT_TRUE(to.CopyFrom(&to));
    EXPECT_EQ(to.GetCount(), 2);
    to.Clear();
    EXPECT_EQ(to.GetNext(), nullptr);
}

TEST(trelPropertyInfo, ListFromAClientIsNeverLoaded)
{
    trelPropertyInfo list;
    list.SetValue(u"k", u"v");
    // A list that was never enabled treats LoadFileData as done without marking itself loaded, and
    // saving is refused.
    EXPECT_TRUE(list.LoadFileData()); // file data disabled: nothing happens
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"k=v"}));
    EXPECT_FALSE(list.SaveFileData(nullptr));
}

#include "datamgr/trelDataManager.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "records/trelPropertyData2.h"
#include "testsupport/trelTempFolder.h"

#include <map>
#include <memory>

namespace {

// The records above a property list: document, revision, project and
// configuration, as the chain would answer them.
class ChainStandIn : public QueryInfo {
public:
    // Answers only value-mode queries, keyed by level and field; any other mode or unknown pair
    // gives an empty string.
    explicit ChainStandIn(std::map<std::pair<int32_t, int32_t>, trelString> values) : m_values(std::move(values)) {}
    trelString Query(QueryParams p) override
    {
        if (p.m_nMode != TREL_QUERY_MODE_VALUE)
            return trelString();
        auto it = m_values.find({p.m_nLevel, p.m_nField});
        return it == m_values.end() ? trelString() : it->second;
    }
    QueryInfo* SetQueryParent(QueryInfo*) override { return nullptr; }
    QueryInfo* GetQueryParent() override { return nullptr; }

private:
    std::map<std::pair<int32_t, int32_t>, trelString> m_values;
};

ChainStandIn Chain(trelString document, trelString configuration)
{
    // Every document gets revision A and project p1, matching the folder SetUp creates.
    return ChainStandIn({{{1, 0}, document}, {{2, 1}, u"A"}, {{1, 2}, u"p1"}, {{3, 3}, configuration}});
}

class PropertyVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        trel_SetVaultRoot(m_vault.Path());
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\p1\\bracket_prt\\A")), 0u);
    }
    // Resets the vault root so it does not outlive this test's temporary folder.
    void TearDown() override { trel_SetVaultRoot(u""); }
    void WriteProperties()
    {
        std::unique_ptr<trelPropertyData2> table(trelDataManager().GetPropertiesData(u"bracket.prt", u"A", u"p1"));
        ASSERT_NE(table, nullptr);
        // Two document-level rows and one row each for Default and Large; Flush writes them so
        // later reads find the file.
        table->AddProperty(u"Material", u"steel", u"");
        table->AddProperty(u"Mass", u"5", u"Default");
        table->AddProperty(u"Number", u"B-1", u"");
        table->AddProperty(u"Mass", u"7", u"Large");
        ASSERT_TRUE(table->Flush());
    }
    trelTempFolder m_vault;
};

} // namespace

TEST_F(PropertyVault, LoadsTheRowsOfItsConfiguration)
{
    WriteProperties();
    struct Case {
        const char16_t* configuration;
        std::vector<std::string> expected;
    } cases[] = {{u"", {"Material=steel", "Number=B-1"}}, {u"default", {"Mass=5"}}, {u"Absent", {}}};
    for (const auto& c : cases) {
        ChainStandIn chain = Chain(u"bracket.prt", c.configuration);
        trelPropertyInfo list(&chain);
        list.EnableFileData(true);
        EXPECT_EQ(Labels(list), c.expected) << trel_Utf16ToUtf8(c.configuration);
        EXPECT_TRUE(list.IsLoaded());
    }
}

TEST_F(PropertyVault, MissingTableIsNotAskedAgain)
{
    ChainStandIn chain = Chain(u"bracket.prt", u"");
    trelPropertyInfo list(&chain);
    list.EnableFileData(true);
    // The first GetCount loads before the file exists; m_bLoaded was set before the failed read,
    // so rows written afterwards are never seen.
    EXPECT_EQ(list.GetCount(), 0);
    WriteProperties();
    EXPECT_EQ(list.GetCount(), 0); // loaded once, before the table existed

    // A document named ".." yields no table, LoadFileData reports false, and the list is still
    // marked loaded and empty.
    ChainStandIn unsafe = Chain(u"..", u"");
    trelPropertyInfo refused(&unsafe);
    refused.EnableFileData(true);
    EXPECT_FALSE(refused.LoadFileData());
    EXPECT_TRUE(refused.IsLoaded());
    EXPECT_EQ(refused.GetCount(), 0);
}

/*
 * Checks the bridge in both directions. Small helper tables carry the eight item columns under a
 * fixed path, and Describe prints a list as name@rev with its library and link values, then each
 * configuration's name, quantity and state. Tests that install record services reset them to
 * defaults, so later tests see none of their answers.
 */
#include "records/trelItemInfoBridge.h"

#include "foundation/trelFileData.h"
#include "platform/trelTextConvert.h"
#include "records/trelConfigInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelRecordServices.h"
#include "records/trelRefDrawingData.h"
#include "records/trelReferenceData.h"
#include "records/trelWhereUsedData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// name, revision, configuration, quantity, parent configuration, state,
// library-document value, link type
std::unique_ptr<trelFileData> Table(std::vector<trelStringArray> rows)
{
    auto table = std::make_unique<trelFileData>();
    // This path is only checked for being carried to the bridge's source path and to the tables it
    // builds.
    table->SetFilePath(u"\\v\\projects\\p\\a_asm\\A\\references.trel");
    for (auto& row : rows)
        EXPECT_TRUE(table->AddRowFromArray(row));
    return table;
}

std::string Describe(trelItemInfo& list)
{
    std::string out;
    list.ResetCursor();
    while (trelItemEntry* item = list.GetNext()) {
        out += trel_Utf16ToUtf8(item->GetName()) + "@" + trel_Utf16ToUtf8(item->GetRev()) + " lib" +
               std::to_string(item->GetIsLibraryDoc()) + " link" + std::to_string(item->GetLinkType()) + " [";
        trelConfigInfo* configs = item->GetConfigInfo();
        configs->ResetCursor();
        while (trelConfigEntry* c = configs->GetNext())
            out += trel_Utf16ToUtf8(c->GetName()) + "x" + std::to_string(c->GetQuantity()) + "s" +
                   std::to_string(c->GetState()) + " ";
        out += "] ";
    }
    return out;
}

} // namespace

TEST(trelItemInfoBridge, Fill)
{
    // A lambda, so each case fills from a fresh table.
    auto rows = [] {
        return std::vector<trelStringArray>{
            {u"bolt.prt", u"A", u"M6", u"4", u"Default", u"1", u"0", u"0"},
            {u"BOLT.PRT", u"B", u"M8", u"2", u"default", u"2", u"0", u"0"},
            {u"nut.prt", u"C", u"", u"1", u"Other", u"1", u"1", u"0"},
            {u"", u"X", u"", u"1", u"Default", u"1", u"0", u"0"},
            {u"sheet.pdf", u"", u"", u"1", u"Default", u"0", u"0", u"1"},
        };
    };
    // Row four has an empty name and is always skipped. "DEFAULT" matches both Default and
    // default, which drops nut.prt. Filter 1 keeps only sheet.pdf, and parent Other with filter 0
    // keeps only nut.prt.
    struct Case {
        const char* what;
        std::optional<trelString> parent;
        std::optional<int32_t> linkFilter;
        const char* expected;
    } cases[] = {
        {"every row", std::nullopt, std::nullopt,
         "bolt.prt@A lib0 link0 [M6x4s1 M8x2s2 ] nut.prt@C lib1 link0 [x1s1 ] sheet.pdf@ lib0 link1 [x1s0 ] "},
        {"one parent configuration", trelString(u"DEFAULT"), std::nullopt,
         "bolt.prt@A lib0 link0 [M6x4s1 M8x2s2 ] sheet.pdf@ lib0 link1 [x1s0 ] "},
        {"attachments only", std::nullopt, 1, "sheet.pdf@ lib0 link1 [x1s0 ] "},
        {"items only, other parent", trelString(u"Other"), 0, "nut.prt@C lib1 link0 [x1s1 ] "},
    };
    for (const auto& c : cases) {
        auto table = Table(rows());
        trelItemInfoBridge bridge;
        bridge.SetLinkTypeFilter(c.linkFilter);
        trelItemInfo list;
        // The stale entry must be gone after Fill, showing that the list is cleared first.
        list.AddEntry()->SetName(u"stale");
        ASSERT_TRUE(bridge.Fill(&list, table.get(), c.parent)) << c.what;
        EXPECT_EQ(Describe(list), c.expected) << c.what;
        // Fill leaves the list unchanged even though it added entries.
        EXPECT_FALSE(list.IsChanged()) << c.what;
        EXPECT_EQ(bridge.GetSourcePath(), table->GetFilePath());
    }
}

TEST(trelItemInfoBridge, ColumnCounts)
{
    // A ninth column is dropped; seven columns are refused.
    auto nine = Table({{u"a.prt", u"A", u"", u"1", u"", u"1", u"0", u"0", u"extra"}});
    trelItemInfoBridge bridge;
    std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(nine.get()));
    ASSERT_NE(list, nullptr);
    // The column is removed from the table itself.
    EXPECT_EQ(nine->GetColCount(), 8);
    EXPECT_EQ(Describe(*list), "a.prt@A lib0 link0 [x1s1 ] ");
    // Lists made by CreateItemInfo answer to no parent.
    EXPECT_EQ(list->GetQueryParent(), nullptr);

    auto seven = Table({{u"a.prt", u"A", u"", u"1", u"", u"1", u"0"}});
    EXPECT_EQ(bridge.CreateItemInfo(seven.get()), nullptr);
    trelItemInfo kept;
    EXPECT_FALSE(bridge.Fill(&kept, nullptr));
    EXPECT_FALSE(bridge.Fill(nullptr, seven.get()));

    // An empty table needs no columns: Fill empties the list and leaves it unchanged.
    trelFileData empty;
    trelItemInfo emptied;
    emptied.AddEntry();
    EXPECT_TRUE(bridge.Fill(&emptied, &empty));
    EXPECT_EQ(emptied.GetCount(), 0);
    EXPECT_FALSE(emptied.IsChanged());
}

TEST(trelItemInfoBridge, LibraryValueFromTheMemoryTree)
{
    trelRecordServices services;
    services.getLibraryDocFlag = [](trelStringView name, int32_t defaultValue) {
        // lib.prt gets 2 whatever its column says; free.prt keeps its column value of 1.
        return name == u"lib.prt" ? 2 : defaultValue;
    };
    trel_SetRecordServices(services);
    auto table = Table(
        {{u"lib.prt", u"A", u"", u"1", u"", u"1", u"0", u"0"}, {u"free.prt", u"A", u"", u"1", u"", u"1", u"1", u"0"}});
    trelItemInfoBridge bridge;
    trelItemInfo list;
    EXPECT_TRUE(bridge.Fill(&list, table.get()));
    // The services are reset right after Fill, since the values are already stored in the list.
    trel_SetRecordServices(trelRecordServices());
    EXPECT_EQ(list.Find(u"lib.prt")->GetIsLibraryDoc(), 2);
    EXPECT_EQ(list.Find(u"free.prt")->GetIsLibraryDoc(), 1);
}

namespace {

// Joins each row's cells with "|" so whole tables compare as strings.
std::vector<std::string> Rows(const trelFileData& table)
{
    std::vector<std::string> out;
    for (int r = 0; r < table.GetRowCount(); ++r) {
        std::string row;
        for (int c = 0; c < table.GetColCount(); ++c)
            row += (c ? "|" : "") + trel_Utf16ToUtf8(table.GetCellString(r, c));
        out.push_back(row);
    }
    return out;
}

} // namespace

TEST(trelItemInfoBridge, TablesFromAList)
{
    trelRecordServices services;
    services.getDocumentBasics = [](trelStringView name, trelDocumentBasics& basics) {
        if (name != u"a.prt")
            return false;
        // The order is description, number, project, as the row strings below show.
        basics = {u"Bolt", u"N1", u"lib"};
        return true;
    };
    // The drawing table's third cell comes from this: 4 for c.drw, 3 otherwise.
    services.getDocType = [](trelStringView name) { return name == u"c.drw" ? 4 : 3; };
    trel_SetRecordServices(services);

    // b.prt has state 3, so its summary state is 3 and it is left out of the reference and drawing
    // tables unless includeAll is set.
    auto table = Table({{u"a.prt", u"A", u"", u"1", u"", u"1", u"0", u"0"},
                        {u"b.prt", u"", u"", u"1", u"", u"3", u"0", u"0"},
                        {u"c.drw", u"C", u"", u"1", u"", u"2", u"0", u"0"}});
    trelItemInfoBridge bridge;
    trelItemInfo list;
    ASSERT_TRUE(bridge.Fill(&list, table.get()));

    std::unique_ptr<trelReferenceData> refs(bridge.CreateReferenceData(&list, false));
    // c.drw is unknown to getDocumentBasics, so its last three cells are empty.
    EXPECT_EQ(Rows(*refs), (std::vector<std::string>{"a.prt|A|1|Bolt|N1|lib", "c.drw|C|1|||"}));
    EXPECT_EQ(refs->GetFilePath(), table->GetFilePath());
    std::unique_ptr<trelReferenceData> all(bridge.CreateReferenceData(&list, true));
    EXPECT_EQ(all->GetRowCount(), 3);
    std::unique_ptr<trelRefDrawingData> drawings(bridge.CreateRefDrawingData(&list, false));
    EXPECT_EQ(Rows(*drawings), (std::vector<std::string>{"a.prt|A|3|Bolt|N1|lib", "c.drw|C|4|||"}));
    std::unique_ptr<trelWhereUsedData> used(bridge.CreateWhereUsedData(&list));
    // Where-used keeps b.prt and puts the number before the description.
    EXPECT_EQ(Rows(*used), (std::vector<std::string>{"a.prt|A|N1|Bolt|lib", "b.prt||||", "c.drw|C|||"}));
    EXPECT_EQ(bridge.CreateWhereUsedData(nullptr), nullptr);
    trel_SetRecordServices(trelRecordServices());
}

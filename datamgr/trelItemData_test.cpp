/*
 * Tests trelDataManager's item and configuration tables over a temporary vault with top.asm at
 * revision B in project tools, without a document pool. They check which file each kind and swap
 * flag opens, and how every older stored format reads back as version 4. They also cover the
 * configuration table and its copy, and how LoadConfigInfo fills configuration entries from the
 * references and where-used tables in its three modes.
 */
#include "datamgr/trelItemData.h"

#include "datamgr/trelDataManager.h"
#include "records/trelConfigData.h"
#include "records/trelConfigInfo.h"
#include "records/trelItemInfo.h"
#include "platform/trelFormat.h"
#include "records/trelPropertyInfo.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ItemVault : public ::testing::Test {
protected:
    trelTempVault m_vault;

    // The files under test all sit in top.asm's revision-B folder.
    trelString RevFile(const char16_t* name) const { return m_vault.Sub(u"projects\\tools\\top_asm\\B\\") + name; }
    void Write(const char16_t* name, const char* text) const
    {
        ASSERT_TRUE(trel_WriteTestFile(RevFile(name), trel_TableFileBytes(text)));
    }
    // Returns a raw table the caller must free, or null when no path can be formed, as for an
    // unknown kind.
    trelItemData* Get(int32_t kind, bool swap = false)
    {
        return trelDataManager().GetItemData(u"top.asm", u"B", kind, u"tools", swap);
    }
};

// Flattens a table into one "cell|cell|" string per row, so a whole table compares in one EXPECT.
std::vector<trelString> Rows(const trelFileData& table)
{
    std::vector<trelString> rows;
    for (int row = 0; row < table.GetRowCount(); ++row) {
        trelString text;
        for (int column = 0; column < table.GetColCount(); ++column)
            text += table.GetCellString(row, column) + u"|";
        rows.push_back(text);
    }
    return rows;
}

} // namespace

TEST_F(ItemVault, KindsAndTheSwapFlagNameTheTables)
{
    // Each table holds one row whose name tells which file was opened.
    Write(u"references.trel", "#4\n#D1\t8\nr\tA\t\t1\t\t1\t0\t0\n");
    Write(u"whereused.trel", "#4\n#D1\t8\nw\tA\t\t1\t\t1\t0\t0\n");
    Write(u"ext_references.trel", "#4\n#D1\t8\nxr\tA\t\t1\t\t1\t0\t0\n");
    Write(u"ext_whereused.trel", "#4\n#D1\t8\nxw\tA\t\t1\t\t1\t0\t0\n");
    struct Case {
        int32_t kind;
        bool swap;
        const char16_t* file;
        const char16_t* first;
    } cases[] = {
        {1, false, u"references.trel", u"r"},     {1, true, u"whereused.trel", u"w"},
        {2, false, u"whereused.trel", u"w"},      {2, true, u"references.trel", u"r"},
        {3, true, u"ext_references.trel", u"xr"}, {4, true, u"ext_whereused.trel", u"xw"},
    };
    // Kinds 3 and 4 ignore swap, so passing true still opens the external tables.
    for (const auto& c : cases) {
        std::unique_ptr<trelItemData> table(Get(c.kind, c.swap));
        ASSERT_TRUE(table) << c.kind << c.swap;
        EXPECT_EQ(table->GetFilePath(), RevFile(c.file)) << c.kind << c.swap;
        EXPECT_EQ(table->GetCellString(0, 0), c.first) << c.kind << c.swap;
    }
    // Kind 5 has no file name, so there is no table.
    EXPECT_EQ(Get(5), nullptr);

    trelDataManager dm;
    // No document folder: an unknown document.
    EXPECT_EQ(dm.GetItemData(u"other.asm", u"B", 1, u"tools", false), nullptr);
    // A revision that would leave the document's folder is no path at all.
    EXPECT_EQ(dm.GetItemData(u"top.asm", u"..", 1, u"tools", false), nullptr);
    // CreateItemData refuses the same unsafe revision.
    EXPECT_EQ(dm.CreateItemData(u"top.asm", u"..", u"tools", 1), nullptr);
    // CreateItemData takes the kind last, after the project, unlike GetItemData's document,
    // revision, kind, project order.
    std::unique_ptr<trelItemData> created(dm.CreateItemData(u"top.asm", u"C", u"tools", 4));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetFilePath(), m_vault.Sub(u"projects\\tools\\top_asm\\C\\ext_whereused.trel"));
    // A created table starts with no rows, because the file is not read.
    EXPECT_EQ(created->GetRowCount(), 0);
    // An empty name is refused and no row is added.
    EXPECT_FALSE(created->AddItem(u"", u"A", u"", 1, u"", 1, 0, 0));
}

TEST_F(ItemVault, OlderFormatsAreReadInTheCurrentOne)
{
    struct Case {
        const char* what;
        const char* stored;
        std::vector<trelString> rows;
    } cases[] = {
        {"current", "#4\n#D1\t8\na\tA\tM6\t2\tBig\t1\t1\t1\n", {u"a|A|M6|2|Big|1|1|1|"}},
        {"version 3", "#3\n#D1\t7\na\tA\tM6\t2\tBig\t1\t1\n", {u"a|A|M6|2|Big|1|1|0|"}},
        {"version 2", "#2\n#D1\t6\na\tA\tM6\t2\tBig\t1\n", {u"a|A|M6|2|Big|1|0|0|"}},
        // Without the document pool no revision is known to be in the vault.
        {"version 1", "#1\n#D2\t5\na\tA\tM6\t2\tBig\nb\t\t\t1\t\n", {u"a|A|M6|2|Big|2|0|0|", u"b|||1||2|0|0|"}},
        {"old reference list", "#D1\t6\na\tA\tdesc\tnum\tproj\tpdesc\n", {u"a|A||1||3|0|0|"}},
        {"old where-used list", "#D1\t5\na\tA\tnum\tdesc\tproj\n", {u"a|A||1||3|0|0|"}},
        {"unknown layout", "#D1\t3\na\tb\tc\n", {}},
    };
    // Each layout goes into the same references file and is read through kind 1. The unversioned
    // rows get state 3, where version-1 rows get 2, from Upgrade's two fallbacks.
    for (const auto& c : cases) {
        const std::string bytes = trel_TableFileBytes(c.stored);
        ASSERT_TRUE(trel_WriteTestFile(RevFile(u"references.trel"), bytes));
        std::unique_ptr<trelItemData> table(Get(1));
        ASSERT_TRUE(table) << c.what;
        EXPECT_EQ(Rows(*table), c.rows) << c.what;
        // The mark is 4 even for the unknown layout, which reads as empty.
        EXPECT_EQ(table->GetIndexColumn(), 4) << c.what;
    }
}

TEST_F(ItemVault, ConfigurationTable)
{
    Write(u"zqconfig.trel", "#D2\t3\nBig\tB1\tlarge\nSmall\t\t\n");
    trelDataManager dm;
    std::unique_ptr<trelConfigData> table(dm.GetConfigData(u"top.asm", u"B", u"tools"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetRowCount(), 2);
    EXPECT_EQ(dm.GetActiveConfiguration(u"top.asm", u"B", u"tools"), u"Big");
    // Revision A has no configuration file, so its active configuration is empty.
    EXPECT_EQ(dm.GetActiveConfiguration(u"top.asm", u"A", u"tools"), u"");
    // Neither the document nor, without the pool, its project is known.
    EXPECT_EQ(dm.GetConfigData(u"other.asm", u"B", u"tools"), nullptr);
    EXPECT_EQ(dm.GetConfigData(u"top.asm", u"B"), nullptr);

    trelFileData target;
    // CopyConfigData binds the target to the configuration file and loads its rows.
    EXPECT_TRUE(dm.CopyConfigData(u"top.asm", u"B", target, u"tools"));
    EXPECT_EQ(target.GetFilePath(), RevFile(u"zqconfig.trel"));
    EXPECT_EQ(target.GetCellString(1, 0), u"Small");
    // An unknown document gives false.
    EXPECT_FALSE(dm.CopyConfigData(u"other.asm", u"B", target, u"tools"));
}

TEST_F(ItemVault, LoadConfigInfoModes)
{
    Write(u"zqconfig.trel", "#D1\t3\nBig\t\t\n");
    // References: two bolt.prt M6 rows under Big (quantities 2 and 3), an M8 row with no revision
    // and state 2, and an attachment manual.pdf under configuration New.
    Write(u"references.trel", "#4\n#D4\t8\n"
                              "bolt.prt\tA\tM6\t2\tBig\t1\t0\t0\n"
                              "bolt.prt\tA\tM6\t3\tBig\t1\t0\t0\n"
                              "bolt.prt\t\tM8\t1\tBig\t2\t0\t0\n"
                              "manual.pdf\tA\t\t1\tNew\t1\t0\t1\n");
    // Where-used: frame.asm Main with no parent configuration, the attachment sheet.doc under Big,
    // and frame.asm Alt under Big.
    Write(u"whereused.trel", "#4\n#D3\t8\n"
                             "frame.asm\tC\tMain\t1\t\t1\t0\t0\n"
                             "sheet.doc\tA\t\t1\tBig\t1\t0\t1\n"
                             "frame.asm\tC\tAlt\t1\tBig\t1\t0\t0\n");
    // Renders a list as "name:config=quantity/state," per item, or "-" for a null list.
    auto Describe = [](trelItemInfo* list) {
        trelString text;
        if (!list)
            return trelString(u"-");
        list->ResetCursor();
        while (trelItemEntry* item = list->GetNext()) {
            text += item->GetName() + u":";
            item->GetConfigInfo()->ResetCursor();
            while (trelConfigEntry* config = item->GetConfigInfo()->GetNext())
                text += config->GetName() + u"=" + trel_Format(u"%d/%d,", config->GetQuantity(), config->GetState());
            text += u" ";
        }
        return text;
    };
    trelDataManager dm;
    // The list starts with Big only, so New must be created by the load.
    trelConfigInfo list(nullptr);
    list.AddEntry()->SetName(u"Big");

    // Mode 2, references: every row; repeated rows add up, a row without a
    // revision marks its configuration as not in the vault; a missing
    // parent configuration becomes an entry.
    dm.LoadConfigInfo(&list, u"top.asm", u"B", 1, 2, u"tools");
    // M6's quantities add up to 2+3=5 with state 1, and M8 shows the state 2 of its row with no
    // revision.
    EXPECT_EQ(Describe(list.Find(u"Big")->GetRef(false)), u"bolt.prt:M6=5/1,M8=1/2, ");
    ASSERT_NE(list.Find(u"New"), nullptr);
    EXPECT_EQ(Describe(list.Find(u"New")->GetRef(false)), u"manual.pdf:=1/1, ");
    // A load does not count as a change to the list.
    EXPECT_FALSE(list.Find(u"Big")->GetRef(false)->IsChanged());
    // The M6 configuration merged from two rows reports a property count of 2.
    EXPECT_EQ(list.Find(u"Big")
                  ->GetRef(false)
                  ->Find(u"bolt.prt")
                  ->GetConfigInfo()
                  ->Find(u"M6")
                  ->GetProperties(false)
                  ->GetCount(),
              2);

    // Mode 1, where-used: the attachment row is left out; a row with no own
    // configuration takes the revision's first configuration.
    dm.LoadConfigInfo(&list, u"top.asm", u"B", 2, 1, u"tools");
    // Main lands under Big through the first-configuration rule, and Alt through its own parent
    // configuration. sheet.doc is left out as an attachment.
    EXPECT_EQ(Describe(list.Find(u"Big")->GetWhereUsed(false)), u"frame.asm:Main=1/1,Alt=1/1, ");

    // Mode 0: attachments from the where-used table, attachment where-used
    // from the references.
    dm.LoadConfigInfo(&list, u"top.asm", u"B", 1, 0, u"tools");
    dm.LoadConfigInfo(&list, u"top.asm", u"B", 2, 0, u"tools");
    EXPECT_EQ(Describe(list.Find(u"Big")->GetAttachments(false)), u"sheet.doc:=1/1, ");
    EXPECT_EQ(Describe(list.Find(u"New")->GetAttachmentWhereUsed(false)), u"manual.pdf:=1/1, ");
    // Big has no attachment where-used, because the only attachment reference, manual.pdf, sits
    // under New.
    EXPECT_EQ(Describe(list.Find(u"Big")->GetAttachmentWhereUsed(false)), u"");
}

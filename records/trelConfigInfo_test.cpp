#include "records/trelConfigInfo.h"

#include "datamgr/trelItemData.h"
#include "foundation/trelChangedFileData.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The revision B of top.asm in the project tools of a fresh vault.
class ConfigVault : public ::testing::Test {
protected:
    trelTempVault m_vault;
    // The query chain above the revision: document, revision and project.
    trelCheckInInfo m_chain{u"top.asm", u"B", u"tools", u"ann", u"", 0, 0, nullptr, 0, 0, u"", false};

    trelString RevFile(const char16_t* name) const { return m_vault.Sub(u"projects\\tools\\top_asm\\B\\") + name; }
    void Write(const char16_t* name, const char* text) const
    {
        ASSERT_TRUE(trel_WriteTestFile(RevFile(name), trel_TableFileBytes(text)));
    }

    // Two configurations, and references, where-used and external
    // where-used tables that hold both ordinary and attachment rows.
    void WriteRevision() const
    {
        Write(u"zqconfig.trel", "#D2\t3\nBig\tB1\tlarge\nSmall\t\tsmall\n");
        Write(u"references.trel", "#4\n#D4\t8\n"
                                  "bolt.prt\tA\tM6\t2\tBig\t1\t0\t0\n"
                                  "bolt.prt\tA\tM8\t1\tbig\t1\t0\t0\n"
                                  "nut.prt\tA\t\t4\tSmall\t1\t1\t0\n"
                                  "manual.pdf\tA\t\t1\tBig\t1\t0\t1\n");
        Write(u"whereused.trel", "#4\n#D2\t8\n"
                                 "frame.asm\tC\tBig\t1\tBig\t1\t0\t0\n"
                                 "sheet.doc\tA\t\t1\tBig\t1\t0\t1\n");
        Write(u"ext_whereused.trel", "#4\n#D2\t8\n"
                                     "far.asm\tA\t\t1\tSmall\t1\t0\t0\n"
                                     "far.pdf\tA\t\t1\tSmall\t1\t0\t1\n");
    }

    // A revision record built on the server, answering to the chain.
    std::unique_ptr<trelDocRevInfo2> ServerRevision(bool preload = false)
    {
        auto revision = std::make_unique<trelDocRevInfo2>(&m_chain);
        revision->SetRev(u"B");
        revision->EnableFileData(true);
        revision->SetPreload(preload);
        return revision;
    }
};

// "name:config=quantity/state,..." for every item of a list, "-" when the
// list is absent.
std::string Describe(trelItemInfo* list)
{
    if (!list)
        return "-";
    std::string text;
    list->ResetCursor();
    while (trelItemEntry* item = list->GetNext()) {
        text += trel_Utf16ToUtf8(item->GetName()) + ":";
        trelConfigInfo* configs = item->GetConfigInfo();
        configs->ResetCursor();
        while (trelConfigEntry* config = configs->GetNext()) {
            text += trel_Utf16ToUtf8(config->GetName()) + "=" + std::to_string(config->GetQuantity()) + "/" +
                    std::to_string(config->GetState()) + ",";
        }
        text += " ";
    }
    return text;
}

std::vector<trelString> EntryNames(trelConfigInfo& list)
{
    std::vector<trelString> names;
    list.ResetCursor();
    while (trelConfigEntry* entry = list.GetNext())
        names.push_back(entry->GetName());
    return names;
}

} // namespace

TEST_F(ConfigVault, ConfigurationListLoadsOnceWithTheUnnamedEntryLast)
{
    WriteRevision();
    auto revision = ServerRevision();
    trelConfigInfo* list = revision->GetConfigInfo();
    EXPECT_FALSE(list->IsLoaded());
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(EntryNames(*list), (std::vector<trelString>{u"Big", u"Small", u""}));
    trelConfigEntry* big = list->Find(u"BIG");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetAlt(), u"B1");
    EXPECT_EQ(big->GetDesc(), u"large");
    EXPECT_EQ(big->GetState(), 0);
    EXPECT_EQ(list->Find(u"")->GetState(), 1);
    EXPECT_TRUE(big->IsFileDataEnabled());

    // Loaded once: a later change of the table is not seen.
    Write(u"zqconfig.trel", "#D1\t3\nOnly\t\t\n");
    EXPECT_EQ(list->GetCount(), 3);

    // Without a configuration table: the unnamed entry alone.
    auto other = std::make_unique<trelDocRevInfo2>(&m_chain);
    other->SetRev(u"Z");
    other->EnableFileData(true);
    EXPECT_EQ(EntryNames(*other->GetConfigInfo()), std::vector<trelString>{u""});
}

TEST_F(ConfigVault, ItemListsLoadTheirRowsOnce)
{
    WriteRevision();
    auto revision = ServerRevision();
    trelConfigInfo* list = revision->GetConfigInfo();
    trelConfigEntry* big = list->Find(u"Big");
    trelConfigEntry* small = list->Find(u"Small");
    ASSERT_TRUE(big && small);

    struct Case {
        const char* what;
        trelConfigEntry* entry;
        trelItemInfo* (trelConfigEntry::*get)(bool);
        const char* expected;
    } cases[] = {
        // Rows of link type 0 of this configuration; one item per name.
        {"references of Big", big, &trelConfigEntry::GetRef, "bolt.prt:M6=2/1,M8=1/1, "},
        {"references of Small", small, &trelConfigEntry::GetRef, "nut.prt:=4/1, "},
        // Every row.
        {"where-used of Big", big, &trelConfigEntry::GetWhereUsed, "frame.asm:Big=1/1, sheet.doc:=1/1, "},
        {"external where-used of Small", small, &trelConfigEntry::GetExtWhereUsed, "far.asm:=1/1, "},
        // Link type 1: from the where-used table and from the references.
        {"attachments of Big", big, &trelConfigEntry::GetAttachments, "sheet.doc:=1/1, "},
        {"attachment where-used of Big", big, &trelConfigEntry::GetAttachmentWhereUsed, "manual.pdf:=1/1, "},
        // No table: the list stays absent.
        {"external references", big, &trelConfigEntry::GetExtRef, "-"},
        // A table without rows of this configuration: an empty list.
        {"where-used of Small", small, &trelConfigEntry::GetWhereUsed, ""},
    };
    for (const auto& c : cases) {
        trelItemInfo* items = (c.entry->*c.get)(false);
        EXPECT_EQ(Describe(items), c.expected) << c.what;
        if (items) {
            EXPECT_TRUE(items->IsFilledFromVault()) << c.what;
            EXPECT_FALSE(items->IsChanged()) << c.what;
        }
    }
    EXPECT_EQ(small->GetRef(false)->Find(u"nut.prt")->GetIsLibraryDoc(), 1);

    // Once loaded, a list is not read again, even when the table changes.
    Write(u"references.trel", "#4\n#D1\t8\nother.prt\tA\t\t1\tBig\t1\t0\t0\n");
    EXPECT_EQ(Describe(big->GetRef(false)), "bolt.prt:M6=2/1,M8=1/1, ");
    // The forced where-used loader reads again.
    Write(u"whereused.trel", "#4\n#D1\t8\nnew.asm\tA\t\t1\tBig\t1\t0\t0\n");
    EXPECT_EQ(Describe(big->GetWhereUsed(false)), "frame.asm:Big=1/1, sheet.doc:=1/1, ");
    big->LoadWhereUsed(true);
    EXPECT_EQ(Describe(big->GetWhereUsed(false)), "new.asm:=1/1, ");

    // A kind outside 1 to 4 gives nothing and makes nothing.
    EXPECT_EQ(big->GetItemInfo(5, true), nullptr);
    // The item's configurations learn the enclosing configuration.
    trelConfigEntry* m6 = big->GetRef(false)->Find(u"bolt.prt")->GetConfigInfo()->Find(u"M6");
    EXPECT_EQ(m6->Query(QueryParams(3, 3, 3)), u"Big");
    EXPECT_EQ(m6->Query(QueryParams(4, 0, 1)), u"bolt.prt");
}

TEST_F(ConfigVault, ListsOfARecordFromAMessageNeverLoad)
{
    WriteRevision();
    trelConfigEntry entry(&m_chain);
    entry.SetName(u"Big");
    EXPECT_EQ(entry.GetRef(false), nullptr);
    EXPECT_EQ(entry.GetProperties(false), nullptr);
    EXPECT_TRUE(entry.LoadFileData());
    EXPECT_EQ(entry.GetRef(false), nullptr);
    trelConfigInfo list(&m_chain);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.HasItems(1));
}

TEST_F(ConfigVault, PropertyListsLoadOnceAndNeverRetry)
{
    Write(u"properties.trel", "#D3\t3\nDescription\tbracket\t\nDescription\tbig one\tBig\nMass\t3\tBig\n");
    auto revision = ServerRevision();
    trelConfigEntry* unnamed = revision->GetConfigInfo()->Find(u"");
    ASSERT_NE(unnamed, nullptr);
    {
        // The table cannot be read: empty lists.
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Open, kWinErrorSharingViolation, u"*\\properties.trel");
        EXPECT_EQ(revision->GetPropertyInfo()->GetCount(), 0);
        trelPropertyInfo* configProperties = unnamed->GetProperties(false);
        ASSERT_NE(configProperties, nullptr);
        EXPECT_EQ(configProperties->GetCount(), 0);
    }
    // Readable again: neither list asks a second time.
    EXPECT_EQ(revision->GetPropertyInfo()->GetCount(), 0);
    EXPECT_EQ(unnamed->GetProperties(false)->GetCount(), 0);

    // A fresh revision reads the rows of each configuration.
    auto fresh = ServerRevision();
    Write(u"zqconfig.trel", "#D1\t3\nBig\t\t\n");
    EXPECT_EQ(fresh->GetPropertyInfo()->GetValue(u"description"), u"bracket");
    EXPECT_EQ(fresh->GetPropertyInfo()->GetCount(), 1);
    trelPropertyInfo* big = fresh->GetConfigInfo()->Find(u"Big")->GetProperties(false);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetCount(), 2);
    EXPECT_EQ(big->GetValue(u"Mass"), u"3");
    // The list built from the table answers to nobody.
    EXPECT_EQ(big->GetQueryParent(), nullptr);
}

TEST_F(ConfigVault, PreloadFillsEveryListInOnePassInTheGivenOrder)
{
    WriteRevision();
    // Each table names one parent configuration that the configuration
    // table does not: the entries made for them show the order of the
    // passes (references, external references, where-used, external
    // where-used).
    Write(u"references.trel", "#4\n#D3\t8\n"
                              "bolt.prt\tA\tM6\t2\tBig\t1\t0\t0\n"
                              "manual.pdf\tA\t\t1\tBig\t1\t0\t1\n"
                              "x.prt\tA\t\t1\tR\t1\t0\t0\n");
    Write(u"ext_references.trel", "#4\n#D1\t8\nx.prt\tA\t\t1\tXR\t1\t0\t0\n");
    Write(u"whereused.trel", "#4\n#D3\t8\n"
                             "frame.asm\tC\tBig\t1\tBig\t1\t0\t0\n"
                             "sheet.doc\tA\t\t1\tBig\t1\t0\t1\n"
                             "x.asm\tA\t\t1\tW\t1\t0\t0\n");
    Write(u"ext_whereused.trel", "#4\n#D1\t8\nx.asm\tA\t\t1\tXW\t1\t0\t0\n");

    auto revision = ServerRevision(true);
    trelConfigInfo* list = revision->GetConfigInfo();
    EXPECT_EQ(EntryNames(*list), (std::vector<trelString>{u"Big", u"Small", u"", u"R", u"XR", u"W", u"XW"}));
    list->ResetCursor();
    while (trelConfigEntry* entry = list->GetNext())
        for (int which = 0; which < trelConfigEntry::kListCount; ++which)
            EXPECT_TRUE(entry->IsListLoaded(static_cast<trelConfigEntry::List>(which)));

    // Files removed now change nothing: everything was read in the pass.
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteTree(m_vault.Sub(u"projects\\tools\\top_asm\\B"))));
    trelConfigEntry* big = list->Find(u"Big");
    // The preload takes every row into the lists of the kind.
    EXPECT_EQ(Describe(big->GetRef(false)), "bolt.prt:M6=2/1, manual.pdf:=1/1, ");
    EXPECT_EQ(Describe(big->GetWhereUsed(false)), "frame.asm:Big=1/1, sheet.doc:=1/1, ");
    EXPECT_EQ(Describe(big->GetAttachments(false)), "sheet.doc:=1/1, ");
    EXPECT_EQ(Describe(big->GetAttachmentWhereUsed(false)), "manual.pdf:=1/1, ");
    EXPECT_EQ(Describe(list->Find(u"XR")->GetExtRef(false)), "x.prt:=1/1, ");
    EXPECT_FALSE(big->GetRef(false)->IsChanged());
}

TEST_F(ConfigVault, RemoveAndSort)
{
    trelConfigInfo list(nullptr);
    for (const char16_t* name : {u"b", u"A", u"c", u"a"})
        list.AddEntry()->SetName(name);
    EXPECT_FALSE(list.Remove(u"zz"));
    EXPECT_FALSE(list.IsChanged());
    // Equal names keep their order.
    list.SortByName();
    EXPECT_EQ(EntryNames(list), (std::vector<trelString>{u"A", u"a", u"b", u"c"}));
    EXPECT_TRUE(list.Remove(u"C"));
    EXPECT_TRUE(list.IsChanged());
    EXPECT_EQ(EntryNames(list), (std::vector<trelString>{u"A", u"a", u"b"}));
}

namespace {

// The rows of a table, one "cell|cell|..." text per row.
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

std::vector<trelFileData*> Tables(trelChangedFileData& set)
{
    std::vector<trelFileData*> tables;
    set.ResetFileCursor();
    while (trelFileData* table = set.GetNextFileData())
        tables.push_back(table);
    return tables;
}

} // namespace

TEST_F(ConfigVault, SavingWritesOnlyTheKindsThatChanged)
{
    WriteRevision();
    auto revision = ServerRevision();
    trelConfigInfo* list = revision->GetConfigInfo();

    // Nothing changed: nothing to write.
    {
        trelChangedFileData set(false);
        EXPECT_TRUE(revision->SaveFileData(&set));
        EXPECT_EQ(set.GetCount(), 0);
    }

    // One item's revision in the where-used list: exactly the where-used
    // table, rebuilt from all entries. The set deletes the table it was
    // handed, and only that one: a table of the caller's in the same set
    // stays the caller's.
    list->Find(u"Big")->GetWhereUsed(false)->Find(u"frame.asm")->SetRev(u"D");
    auto callers = std::make_unique<trelFileData>();
    {
        trelChangedFileData set(false);
        set.AddFileData(callers.get());
        EXPECT_TRUE(revision->SaveFileData(&set));
        std::vector<trelFileData*> tables = Tables(set);
        ASSERT_EQ(tables.size(), 2u);
        EXPECT_EQ(tables[1]->GetFilePath(), RevFile(u"whereused.trel"));
        EXPECT_EQ(Rows(*tables[1]),
                  (std::vector<trelString>{u"frame.asm|D|Big|1|Big|1|0|0|", u"sheet.doc|A||1|Big|1|0|1|"}));
    }
    EXPECT_EQ(callers->GetRowCount(), 0);
}

TEST_F(ConfigVault, SavingTheReferencesKeepsTheAttachmentRows)
{
    WriteRevision();
    auto revision = ServerRevision();
    trelConfigInfo* list = revision->GetConfigInfo();
    trelItemInfo* refs = list->Find(u"Small")->GetRef(false);
    refs->Find(u"nut.prt")->SetRev(u"B");
    // An item without configurations: quantity 1, state 2 without a
    // revision, and its own link type.
    trelItemEntry* added = refs->AddEntry();
    added->SetName(u"sheet.pdf");
    added->SetLinkType(1);
    trelItemEntry* kept = refs->AddEntry();
    kept->SetName(u"washer.prt");
    kept->SetRev(u"A");

    trelChangedFileData set(false);
    EXPECT_TRUE(revision->SaveFileData(&set));
    std::vector<trelFileData*> tables = Tables(set);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->GetFilePath(), RevFile(u"references.trel"));
    EXPECT_EQ(Rows(*tables[0]), (std::vector<trelString>{
                                    u"bolt.prt|A|M6|2|Big|1|0|0|",
                                    u"bolt.prt|A|M8|1|Big|1|0|0|",
                                    u"nut.prt|B||4|Small|1|1|0|",
                                    u"sheet.pdf|||1|Small|2|0|1|",
                                    u"washer.prt|A||1|Small|1|0|0|",
                                    // The stored attachment row, which no list held.
                                    u"manual.pdf|A||1|Big|1|0|1|",
                                }));

    // Written and read back by a fresh record, the lists hold the same.
    ASSERT_TRUE(tables[0]->Flush());
    auto fresh = ServerRevision();
    trelConfigInfo* freshList = fresh->GetConfigInfo();
    EXPECT_EQ(Describe(freshList->Find(u"Small")->GetRef(false)), "nut.prt:=4/1, washer.prt:=1/1, ");
    EXPECT_EQ(freshList->Find(u"Small")->GetRef(false)->Find(u"nut.prt")->GetRev(), u"B");
    EXPECT_EQ(Describe(freshList->Find(u"Small")->GetAttachmentWhereUsed(false)), "sheet.pdf:=1/2, ");
    EXPECT_EQ(Describe(freshList->Find(u"Big")->GetAttachmentWhereUsed(false)), "manual.pdf:=1/1, ");
}

TEST_F(ConfigVault, AStoredRowThatAListHoldsAgainIsWrittenOnce)
{
    WriteRevision();
    auto revision = ServerRevision();
    // The stored attachment row of Big, given again to Big's references: the
    // list's row is written and the stored one is not added a second time
    // (the loaders would count its quantity twice).
    trelItemInfo* refs = revision->GetConfigInfo()->Find(u"Big")->GetRef(false);
    trelItemEntry* again = refs->AddEntry();
    again->SetName(u"MANUAL.pdf");
    again->SetRev(u"B");
    again->SetLinkType(1);

    trelChangedFileData set(false);
    EXPECT_TRUE(revision->SaveFileData(&set));
    std::vector<trelFileData*> tables = Tables(set);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(Rows(*tables[0]), (std::vector<trelString>{
                                    u"bolt.prt|A|M6|2|Big|1|0|0|",
                                    u"bolt.prt|A|M8|1|Big|1|0|0|",
                                    u"MANUAL.pdf|B||1|Big|1|0|1|",
                                    u"nut.prt|A||4|Small|1|1|0|",
                                }));
}

TEST_F(ConfigVault, CreateItemData)
{
    trelDocRevInfo2 revision(&m_chain);
    revision.SetRev(u"B");
    trelConfigInfo* list = revision.GetConfigInfo();
    trelConfigEntry* entry = list->AddEntry();
    entry->SetName(u"Big");
    trelItemInfo* refs = entry->GetRef(true);
    refs->SetItem(u"bolt.prt", u"A", u"M6", 2, 0);
    refs->SetItem(u"loose.prt", u"", u"", 1, 0);
    // An item without configurations gives no row here.
    refs->AddEntry()->SetName(u"bare.prt");
    refs->Find(u"bolt.prt")->GetConfigInfo()->Find(u"M6")->SetState(0);
    refs->Find(u"loose.prt")->GetConfigInfo()->Find(u"")->SetState(0);

    std::unique_ptr<trelItemData> table(list->CreateItemData(1));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetFilePath(), RevFile(u"references.trel"));
    EXPECT_EQ(table->GetIndexColumn(), 4);
    // Without the document pool no revision is known to be in the vault.
    EXPECT_EQ(Rows(*table), (std::vector<trelString>{u"bolt.prt|A|M6|2|Big|2|0|0|", u"loose.prt|||1|Big|2|0|0|"}));
    EXPECT_EQ(refs->Find(u"bolt.prt")->GetConfigInfo()->Find(u"M6")->GetState(), 2);

    std::unique_ptr<trelItemData> none(list->CreateItemData(2));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetRowCount(), 0);
    EXPECT_EQ(none->GetFilePath(), RevFile(u"whereused.trel"));
}

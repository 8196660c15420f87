/*
 * Checks the bridge by flattening records and tables into text. Entries gives "label=value;" and
 * Rows gives "name=value@configuration;", so one string comparison checks content and order
 * together. The first two tests build records and tables by hand and pass the custom names
 * directly. The last one installs a real object manager over a generated vault, so that the custom
 * names come from its definitions.
 */
#include "datamgr/trelPropertyInfoBridge.h"

#include "foundation/trelStringSet.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "datamgr/trelCustPropDefsManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <gtest/gtest.h>

namespace {

// Resets the cursor first so the same record can be flattened more than once.
trelString Entries(trelPropertyInfo& record)
{
    trelString text;
    record.ResetCursor();
    while (trelPropertyEntry* entry = record.GetNext())
        text += entry->GetLabel() + u"=" + entry->GetValue() + u";";
    return text;
}

trelString Rows(const trelPropertyData2& table)
{
    trelString text;
    for (int row = 0; row < table.GetRowCount(); ++row)
        text += table.GetCellString(row, 0) + u"=" + table.GetCellString(row, 1) + u"@" + table.GetCellString(row, 2) +
                u";";
    return text;
}

TEST(trelPropertyInfoBridge, RecordToTable)
{
    trelPropertyInfo record;
    record.SetValue(u"Weight", u"5");
    record.SetValue(u"number", u"N1");
    record.SetValue(u"Colour", u"red");
    trelStringSet skip;
    trelPropertyInfoBridge::GetStandardNames(skip);
    // The set holds six names, one per standard property.
    EXPECT_EQ(skip.GetCount(), 6);

    trelPropertyData2 table;
    ASSERT_TRUE(trelPropertyInfoBridge::ToPropertyData(&record, &table, &skip, u""));
    // The entry "number"=N1 supplies the standard Number row and is then skipped by the case-blind
    // lookup, while Weight and Colour follow in record order.
    EXPECT_EQ(Rows(table), u"Description=@;Number=N1@;Revision=@;Status=@;Author=@;Project=@;Weight=5@;Colour=red@;");

    // A configuration: no standard rows, no skip set.
    trelPropertyData2 configTable;
    ASSERT_TRUE(trelPropertyInfoBridge::ToPropertyData(&record, &configTable, &skip, u"Big"));
    // A configuration gets neither standard rows nor skipping, so "number" keeps its own case.
    EXPECT_EQ(Rows(configTable), u"Weight=5@Big;number=N1@Big;Colour=red@Big;");
    EXPECT_FALSE(trelPropertyInfoBridge::ToPropertyData(nullptr, &table, &skip, u""));
    EXPECT_FALSE(trelPropertyInfoBridge::ToPropertyData(&record, nullptr, &skip, u""));
}

TEST(trelPropertyInfoBridge, TableToRecords)
{
    trelPropertyData2 table;
    table.AddProperty(u"Zeta", u"z", u"");
    table.AddProperty(u"Number", u"N1", u"");
    table.AddProperty(u"Weight", u"5", u"Big");
    table.AddProperty(u"description", u"lower", u""); // differs in case: among the rest
    table.AddProperty(u"Cost", u"3", u"");
    table.AddProperty(u"Number", u"N2", u""); // a later row replaces
    table.AddProperty(u"Alpha", u"a", u"");

    trelPropertyInfo document;
    // Trace: Number takes N2 from the later row, Weight is left out because its configuration is
    // Big, Cost and Missing follow as custom names, and the rest sort by code unit, which puts
    // "description" after Zeta.
    ASSERT_TRUE(trelPropertyInfoBridge::FillDocumentProperties(&table, &document, {u"Cost", u"Missing"}));
    EXPECT_EQ(Entries(document), u"Description=;Number=N2;Revision=;Status=;Author=;Project=;Cost=3;Missing=;"
                                 u"Alpha=a;Zeta=z;description=lower;");

    trelPropertyInfo empty;
    trelPropertyData2 none;
    ASSERT_TRUE(trelPropertyInfoBridge::FillDocumentProperties(&none, &empty, {u"Cost"}));
    // A table without rows still yields the six standard entries and one empty entry per custom
    // name.
    EXPECT_EQ(Entries(empty), u"Description=;Number=;Revision=;Status=;Author=;Project=;Cost=;");

    trelPropertyInfo big;
    ASSERT_TRUE(trelPropertyInfoBridge::FromPropertyData(&table, &big, u"Big"));
    EXPECT_EQ(Entries(big), u"Weight=5;");

    trelPropertyInfo bigToo, other;
    // Unlike the document fill, rows are copied raw in table order, so other receives both Number
    // rows.
    ASSERT_TRUE(trelPropertyInfoBridge::FillConfigurationProperties(&table, {{u"Big", &bigToo}, {u"", &other}}));
    EXPECT_EQ(Entries(bigToo), u"Weight=5;");
    EXPECT_EQ(Entries(other), u"Zeta=z;Number=N1;description=lower;Cost=3;Number=N2;Alpha=a;");
    // A null table is refused even when the map is empty.
    EXPECT_FALSE(trelPropertyInfoBridge::FillConfigurationProperties(nullptr, {}));
    EXPECT_FALSE(trelPropertyInfoBridge::FromPropertyData(&table, nullptr, u""));
}

// Without the names given, the object manager's definitions give them: a
// table without rows shows the six standard entries, then one empty entry
// per defined custom property, in definition order.
TEST(trelPropertyInfoBridge, DefinedCustomNamesComeFromTheDefinitions)
{
    trelTempVault vault;
    trelTestVaultShape shape;
    shape.documents = 1;
    const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
    ASSERT_TRUE(trel_WriteTestVault(model, vault.Root()));
    trelObjectManager om;
    // The two-argument FillDocumentProperties asks trel_GetObjectManager for the definitions, so
    // the manager must be installed before the call.
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    om.GetCustPropDefsManager()->Load(trelCustPropDefsManager::kCustom);
    trelPropertyData2 none;
    none.AddProperty(u"Vendor", u"Ito", u"");
    none.AddProperty(u"Alpha", u"a", u"");
    trelPropertyInfo record;
    ASSERT_TRUE(trelPropertyInfoBridge::FillDocumentProperties(&none, &record));
    // Removed right after the only call that needs it.
    trel_UninstallObjectManager(&om);
    // Vendor takes its value from the row because it is a defined name, and Alpha comes last as a
    // leftover.
    EXPECT_EQ(Entries(record), u"Description=;Number=;Revision=;Status=;Author=;Project=;Material=;Finish=;"
                               u"Vendor=Ito;Mass=;Designer=;Alpha=a;");
}

} // namespace

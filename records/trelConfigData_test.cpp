/*
 * Checks how a configuration record becomes a table: null maps to null, named entries keep their
 * order and unnamed ones are dropped. It also checks that the table's cursor stops at the end,
 * restarts after a reset, and that an empty table gives an empty first name.
 */
#include "records/trelConfigData.h"

#include "records/trelConfigInfo.h"
#include "records/trelConfigInfoBridge.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(trelConfigData, RecordEntriesWithANameBecomeRows)
{
    EXPECT_EQ(trelConfigInfoBridge::CreateConfigData(nullptr), nullptr);

    trelConfigInfo info;
    info.AddEntry()->SetInfo(u"Default", u"Std", u"Standard", 1, 0);
    // An entry with an empty name must not become a row, so only two rows are expected.
    info.AddEntry()->SetInfo(u"", u"x", u"unnamed", 1, 0);
    info.AddEntry()->SetInfo(u"Long", u"", u"Long bolt", 1, 0);
    std::unique_ptr<trelConfigData> table(trelConfigInfoBridge::CreateConfigData(&info));
    ASSERT_TRUE(table);

    EXPECT_EQ(table->GetFirstConfig(), u"Default");
    trelStringArray names;
    EXPECT_EQ(table->GetConfigNames(names), 2);
    EXPECT_EQ(names, (trelStringArray{u"Default", u"Long"}));
    trelString name, alternate, description;
    // Consumes the Default row, so the checked call that follows reads the second row.
    table->GetNextConfig(name, alternate, description);
    ASSERT_TRUE(table->GetNextConfig(name, alternate, description));
    EXPECT_EQ(name + u"|" + alternate + u"|" + description, u"Long||Long bolt");
    EXPECT_FALSE(table->GetNextConfig(name, alternate, description));
    table->ResetCursor();
    ASSERT_TRUE(table->GetNextConfig(name, alternate, description));
    EXPECT_EQ(name, u"Default");

    EXPECT_EQ(trelConfigData().GetFirstConfig(), u"");
}

} // namespace

#include "lifecycle/trelStatusManager.h"

#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct StatusCase {
    const char* name;
    const char* table; // text of status_defs.trel; null: no file
    bool active;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}


class trelStatusManagerTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(trelStatusManagerTest, HeaderRowTellsWhetherStatusesAreInUse)
{
    const StatusCase& c = GetParam();
    trelTempVault vault;
    if (c.table) {
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\status_defs.trel"), trel_TableFileBytes(c.table)));
    }

    trelStatusManager manager;
    EXPECT_FALSE(manager.IsLoaded(false));
    EXPECT_FALSE(manager.IsActive());
    EXPECT_TRUE(manager.IsLoaded(true));
    EXPECT_EQ(manager.IsActive(), c.active);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, trelStatusManagerTest,
    ::testing::Values(StatusCase{"Active", "#D3\t3\r\n\t-1\t211000\r\nDraft\t0\t\r\nReleased\t0\t\r\n", true},
                      StatusCase{"Inactive", "#D2\t3\r\n\t-2\t211000\r\nDraft\t0\t\r\n", false},
                      StatusCase{"NoHeaderRow", "#D1\t3\r\nDraft\t0\t\r\n", false},
                      StatusCase{"NoTable", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

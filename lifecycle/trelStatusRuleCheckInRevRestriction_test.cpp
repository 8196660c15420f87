// The check-in revision restriction against the vault's stock revision
// scheme: which positions a check-in into the status may change.
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A vault whose scheme is the stock one: primary A to Z, "-", secondary 01
// to 99 and, with a tertiary position, "." and 1 to 9; working copies "+".
class RevRestriction : public ::testing::Test {
protected:
    void Build(bool tertiary)
    {
        auto file = [&](const char* name, const std::string& text) {
            ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\revision_def\\") +
                                               trelString(name, name + std::char_traits<char>::length(name)),
                                           trel_TableFileBytes(text)));
        };
        file("primary.trel", "#D1\t2\r\nA\tZ\r\n");
        file("secondary.trel", "#D1\t2\r\n01\t99\r\n");
        if (tertiary)
            file("tertiary.trel", "#D1\t2\r\n1\t9\r\n");
        file("options.trel", std::string("#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t") +
                                 (tertiary ? "." : "") +
                                 "\r\nWORKING_COPY_IDENTIFIER\t+\r\nTRAILING_REV_OPTIONAL_FLAG\t0\r\n"
                                 "USE_SEQUENTIAL_REV\t0\r\n");
        om.GetDataCacheManager()->Clear();
        ASSERT_TRUE(om.InitRevisionManager());
    }
    void SetUp() override { ASSERT_TRUE(trel_InstallObjectManager(&om)); }
    void TearDown() override { trel_UninstallObjectManager(&om); }

    trelTempVault vault;
    trelObjectManager om;
};

struct Case {
    const char* allow;  // the rule's string
    const char* latest; // empty: a new document
    const char* revision;
    int code;
};

void RunCases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.allow) + " " + c.latest + " -> " + c.revision);
        trelStatusRuleCheckInRevRestriction rule;
        ASSERT_TRUE(rule.FromString(trel_Utf8ToUtf16(c.allow)).IsOK());
        trelStatusChangeInstance change;
        change.m_strDocument = u"part.sldprt";
        change.m_strRevision = trel_Utf8ToUtf16(c.revision);
        change.m_strLatestRevision = trel_Utf8ToUtf16(c.latest);
        EXPECT_EQ(rule.ExecuteCheckInCheck(change).GetCode(), c.code);
    }
}

} // namespace

TEST_F(RevRestriction, TwoPositionsAndWorkingCopies)
{
    Build(false);
    const Case cases[] = {
        // The same revision again as a working copy needs Allow[3].
        {"00000", "A-01", "A-01+", 210},
        {"00001", "A-01", "A-01+", 0},
        {"00001", "A-01+", "A-01+", 0},
        {"01000", "A-01", "B-01", 0},
        {"01000", "A-01", "B-02", 210},
        {"00100", "A-01", "A-02", 0},
        {"00100", "A-01", "B-01", 210},
        {"01100", "A-01", "B-01+", 210},
        // A new document: the default revision only, unless its position
        // is allowed.
        {"00000", "", "A-01", 0},
        {"00000", "", "C-07", 210},
        {"00100", "", "C-07", 0},
        {"00100", "", "C-07+", 210},
        {"00101", "", "C-07+", 0},
        {"00001", "", "C-07+", 0},
        {"00000", "", "nonsense", 200},
        // A latest revision the scheme cannot compare: passes.
        {"00000", "nonsense", "A-02", 0},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(RevRestriction, ThreePositionsLetTheLowerPositionsGoBackToTheirFirstValues)
{
    Build(true);
    const Case cases[] = {
        {"01000", "A-05.3", "B-01.1", 0},   {"01000", "A-05.3", "B-02.1", 210}, {"00100", "A-05.3", "A-06.1", 0},
        {"00100", "A-05.3", "B-01.1", 210}, {"00010", "A-05.3", "A-05.4", 0},   {"00010", "A-05.3", "A-06.3", 210},
    };
    RunCases(cases, std::size(cases));
}

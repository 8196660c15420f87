// Next revisions and the validation of a proposed revision over a vault
// written by hand, with a small scheme of the tests' own
// (trelFakeRevScheme.h: "A", "B.3", working copies "B+").
#include "datamgr/trelDataManager.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// In project tools: gear.mbfprt with revisions A, B.2 and C (the latest);
// draft.mbfprt with A and the working copy B+ (the latest).
class NextRevisions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\globals.trel"),
                                       trel_TableFileBytes("#D1\t2\r\nCHECKIN_REV_PROPERTIES\t0\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\gear_mbfprt\\revisions.trel"),
                                       trel_TableFileBytes("#D3\t4\r\nA\t\t0\t0\r\nB.2\t\t0\t0\r\nC\t\t0\t0\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\draft_mbfprt\\revisions.trel"),
                                       trel_TableFileBytes("#D2\t4\r\nA\t\t0\t0\r\nB+\t\t0\t0\r\n")));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        ASSERT_TRUE(m_om.dpAdd(u"gear.mbfprt", u"tools", u"C", u"In Work", u"", u"", u"", 0, 0));
        ASSERT_TRUE(m_om.dpAdd(u"draft.mbfprt", u"tools", u"B+", u"", u"", u"", u"", 0, 0));
        m_om.SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    void SetCheckInSetting(int value)
    {
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        settings.RevCheckInProperties = value;
        ASSERT_TRUE(m_dm.SetGlobalSettings(settings).ok());
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
    trelDataManager m_dm;
};

struct Answer {
    bool ok = false;
    int code = -1;
    trelStringArray next;
    trelString proposed;
};

} // namespace

TEST_F(NextRevisions, ProposedRevisionsUnderEachCheckInSetting)
{
    // status null: request 11's operation; otherwise 119's with that status.
    struct Case {
        int setting;
        const char16_t* document;
        const char16_t* revision;
        const char16_t* status;
        int code;
        trelStringArray next;
        const char16_t* proposed;
    } cases[] = {
        // Nothing proposed: the scheme's default lists, or the status's.
        {0, u"", u"", nullptr, 0, {u"A", u"A.1", u"", u"A+"}, u"A"},
        {0, u"", u"", u"Released", 0, {u"R", u"R.1", u"", u"R+"}, u"R"},
        {0, u"", u"", u"", 0, {u"A", u"A.1", u"", u"A+"}, u"A"},
        // A document without a proposal: the candidates after its latest.
        {0, u"gear.mbfprt", u"", nullptr, 0, {u"D", u"C.1", u"", u"C+"}, u"D"},
        {0, u"gear.mbfprt", u"", u"Released", 0, {u"D", u"C.1", u"", u"C+"}, u"D"},
        // A label alone: its candidates.
        {0, u"", u"B", nullptr, 0, {u"C", u"B.1", u"", u"B+"}, u"C"},
        // A document not in the vault takes any label of the scheme.
        {0, u"new.mbfprt", u"B", nullptr, 0, {}, u""},
        {0, u"new.mbfprt", u"R", u"Released", 0, {}, u""},
        {0, u"new.mbfprt", u"B", u"Released", 0, {}, u""},
        // Not a label of the scheme.
        {0, u"gear.mbfprt", u"c?", nullptr, 200, {}, u""},
        {0, u"new.mbfprt", u"1", u"Released", 200, {}, u""},
        // The latest revision again: refused under 0; under 1 only in the
        // same letter case; under 2 always.
        {0, u"gear.mbfprt", u"C", nullptr, 201, {}, u""},
        {1, u"gear.mbfprt", u"C", nullptr, 0, {u"D", u"C.1", u"", u"C+"}, u"D"},
        {1, u"gear.mbfprt", u"c", nullptr, 201, {}, u""},
        {2, u"gear.mbfprt", u"c", nullptr, 0, {u"D", u"C.1", u"", u"C+"}, u"D"},
        {0, u"gear.mbfprt", u"C", u"Released", 201, {}, u""},
        {1, u"gear.mbfprt", u"C", u"Released", 0, {u"D", u"C.1", u"", u"C+"}, u"D"},
        // An older revision the document has.
        {1, u"gear.mbfprt", u"B.2", nullptr, 201, {}, u""},
        {2, u"gear.mbfprt", u"A", nullptr, 0, {u"B", u"A.1", u"", u"A+"}, u"B"},
        // Earlier than the latest, never had: 207 under 0 and 1.
        {0, u"gear.mbfprt", u"B", nullptr, 207, {}, u""},
        {1, u"gear.mbfprt", u"B.5", u"Released", 207, {}, u""},
        {2, u"gear.mbfprt", u"B", nullptr, 0, {u"C", u"B.1", u"", u"B+"}, u"C"},
        // Later than the latest.
        {0, u"gear.mbfprt", u"C.1", nullptr, 0, {u"D", u"C.2", u"", u"C.1+"}, u"D"},
        // A working copy that is the latest revision: accepted, no
        // candidates, whatever the setting.
        {0, u"draft.mbfprt", u"B+", nullptr, 0, {}, u""},
        {1, u"draft.mbfprt", u"b+", u"Released", 0, {}, u""},
        // Blanks around the names do not count.
        {0, u"  gear.mbfprt\t", u" D ", nullptr, 0, {u"E", u"D.1", u"", u"D+"}, u"E"},
        {0, u" gear.mbfprt ", u"C ", u"", 201, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " document '" << trel_Utf16ToUtf8(c.document)
                                        << "' revision '" << trel_Utf16ToUtf8(c.revision) << "' status "
                                        << (c.status ? trel_Utf16ToUtf8(c.status) : std::string("(11)")));
        SetCheckInSetting(c.setting);
        Answer a;
        a.next = {u"stale"};
        a.proposed = u"stale";
        a.ok = c.status ? trel_ResultParts(m_dm.GetNextRevisionsUsingStatus(c.document, c.revision, c.status, u"bob",
                                                                            a.next, a.proposed),
                                           a.code)
                        : trel_ResultParts(m_dm.GetNextRevisions(c.document, c.revision, u"bob", a.next, a.proposed),
                                           a.code);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.ok, c.code == 0);
        EXPECT_EQ(a.next, c.next);
        EXPECT_EQ(a.proposed, trelString(c.proposed));
    }
}

TEST_F(NextRevisions, WithoutSchemeOrLock)
{
    Answer a;
    m_om.RefuseServerLockForTest(true);
    EXPECT_FALSE(trel_ResultParts(m_dm.GetNextRevisions(u"gear.mbfprt", u"D", u"bob", a.next, a.proposed), a.code));
    EXPECT_EQ(a.code, 10);
    EXPECT_FALSE(trel_ResultParts(m_dm.GetNextRevisionsUsingStatus(u"", u"", u"", u"bob", a.next, a.proposed), a.code));
    EXPECT_EQ(a.code, 10);
    m_om.RefuseServerLockForTest(false);
    m_om.SetRevManagerForTest(nullptr);
    EXPECT_FALSE(trel_ResultParts(m_dm.GetNextRevisions(u"", u"", u"bob", a.next, a.proposed), a.code));
    EXPECT_EQ(a.code, 1);
    EXPECT_FALSE(trel_ResultParts(m_dm.GetNextRevisionsUsingStatus(u"", u"", u"", u"bob", a.next, a.proposed), a.code));
    EXPECT_EQ(a.code, 1);
}

TEST_F(NextRevisions, ADocumentWithoutRevisionsTableIsAccepted)
{
    ASSERT_TRUE(m_om.dpAdd(u"bare.mbfprt", u"tools", u"B", u"", u"", u"", u"", 0, 0));
    Answer a;
    EXPECT_TRUE(trel_ResultParts(m_dm.GetNextRevisions(u"bare.mbfprt", u"A", u"bob", a.next, a.proposed), a.code));
    EXPECT_EQ(a.code, 0);
    EXPECT_TRUE(a.next.empty());
}

#include "datamgr/trelActionUpdateMBFRef.h"

#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

namespace {

class UpdateRefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_provider.PutDocument(u"C:\\V\\frame.mbfasm").references = {
            u"C:\\Parts\\bolt.mbfprt", u"C:\\bolt.mbfprt\\nut.mbfprt", u"C:\\Other\\BOLT.MBFPRT", u"bolt-a.mbfprt"};
    }
    std::vector<trelString> Refs() { return m_provider.GetDocument(u"C:\\V\\frame.mbfasm").references; }

    trelTestZqProvider m_provider;
    trelTestZqScope m_scope{&m_provider};
};

TEST_F(UpdateRefTest, MatchingFileNamesGetTheNewNameInTheirFolder)
{
    trelActionUpdateMBFRef action(u"C:\\V\\frame.mbfasm", u"BOLT.MBFPRT", u"screw.mbfprt");
    ASSERT_TRUE(action.Perform());
    EXPECT_TRUE(action.IsPerformed());
    EXPECT_EQ(Refs(), (std::vector<trelString>{u"C:\\Parts\\screw.mbfprt", u"C:\\bolt.mbfprt\\nut.mbfprt",
                                               u"C:\\Other\\screw.mbfprt", u"bolt-a.mbfprt"}));
    EXPECT_EQ(m_provider.GetDocument(u"C:\\V\\frame.mbfasm").saves, 1);
    ASSERT_TRUE(action.Undo());
    EXPECT_EQ(Refs(), (std::vector<trelString>{u"C:\\Parts\\bolt.mbfprt", u"C:\\bolt.mbfprt\\nut.mbfprt",
                                               u"C:\\Other\\BOLT.MBFPRT", u"bolt-a.mbfprt"}));
    EXPECT_EQ(m_provider.LiveObjects(), 0);
}

TEST_F(UpdateRefTest, NothingToChangeMeansNoSave)
{
    // "bolta" is not "bolt-a": names are compared through the case fold.
    trelActionUpdateMBFRef action(u"C:\\V\\frame.mbfasm", u"bolta.mbfprt", u"x.mbfprt");
    EXPECT_TRUE(action.Perform());
    EXPECT_EQ(m_provider.GetDocument(u"C:\\V\\frame.mbfasm").saves, 0);
    EXPECT_TRUE(trel_IsSameFileName(u"C:\\a\\B.mbfprt", u"b.MBFPRT"));
    EXPECT_FALSE(trel_IsSameFileName(u"C:\\a\\b.mbfprt", u"a\\b.mbfprt"));
}

TEST_F(UpdateRefTest, FilesThatCannotBeHandledCountAsDone)
{
    struct Case {
        const char* what;
        const char16_t* path;
        const char* failing;
    } cases[] = {
        {"no CAD type", u"C:\\V\\notes.txt", nullptr},
        {"missing file", u"C:\\V\\missing.mbfasm", nullptr},
        {"no library", u"C:\\V\\frame.mbfasm", "CreateFactory"},
        {"cannot open", u"C:\\V\\frame.mbfasm", "OpenDocument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failing)
            m_provider.Fail(c.failing);
        trelActionUpdateMBFRef action(c.path, u"bolt.mbfprt", u"screw.mbfprt");
        EXPECT_TRUE(action.Perform());
        EXPECT_TRUE(action.IsPerformed());
        EXPECT_TRUE(action.Undo());
        m_provider.ClearFailures();
    }
    EXPECT_EQ(Refs()[0], u"C:\\Parts\\bolt.mbfprt");
}

TEST_F(UpdateRefTest, AFailedSaveFailsTheActionAndUndoAfterItDoesNothing)
{
    m_provider.Fail("SaveDocument");
    trelActionUpdateMBFRef action(u"C:\\V\\frame.mbfasm", u"bolt.mbfprt", u"screw.mbfprt");
    EXPECT_FALSE(action.Perform());
    trelString text;
    uint32_t code = 0;
    EXPECT_EQ(action.GetError(text, code), 50);
    EXPECT_NE(text.find(u"trelActionUpdateMBFRef::Perform() -- trelActionUpdateMBFRef(bolt.mbfprt, screw.mbfprt) error: "),
              trelString::npos);
    m_provider.ClearFailures();
    size_t calls = m_provider.Calls().size();
    EXPECT_TRUE(action.Undo());
    EXPECT_EQ(m_provider.Calls().size(), calls); // the file is not opened
    EXPECT_EQ(Refs()[0], u"C:\\Parts\\bolt.mbfprt");
}

} // namespace

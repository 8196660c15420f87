#include "datamgr/trelActionUpdateMBFRef.h"

#include "foundation/trelActionMoveFile.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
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
    EXPECT_NE(
        text.find(u"trelActionUpdateMBFRef::Perform() -- trelActionUpdateMBFRef(bolt.mbfprt, screw.mbfprt) error: "),
        trelString::npos);
    m_provider.ClearFailures();
    size_t calls = m_provider.Calls().size();
    EXPECT_TRUE(action.Undo());
    EXPECT_EQ(m_provider.Calls().size(), calls); // the file is not opened
    EXPECT_EQ(Refs()[0], u"C:\\Parts\\bolt.mbfprt");
}

// A reference the library refuses to replace is not changed: only the
// others are recorded, and the undo sets back exactly those; when it
// refuses every one, nothing is saved.
TEST_F(UpdateRefTest, AReplaceTheLibraryRefusesIsNeitherRecordedNorSaved)
{
    const std::vector<trelString> before = Refs();
    m_provider.Fail("ReplaceExternalReference"); // the first of the two
    trelActionUpdateMBFRef one(u"C:\\V\\frame.mbfasm", u"bolt.mbfprt", u"screw.mbfprt");
    ASSERT_TRUE(one.Perform());
    EXPECT_EQ(Refs(), (std::vector<trelString>{u"C:\\Parts\\bolt.mbfprt", u"C:\\bolt.mbfprt\\nut.mbfprt",
                                               u"C:\\Other\\screw.mbfprt", u"bolt-a.mbfprt"}));
    // Another rewrite gives the refused one the name meanwhile: the undo
    // leaves it, having never changed it.
    m_provider.ClearFailures();
    trelActionUpdateMBFRef other(u"C:\\V\\frame.mbfasm", u"bolt.mbfprt", u"screw.mbfprt");
    ASSERT_TRUE(other.Perform());
    ASSERT_TRUE(one.Undo());
    EXPECT_EQ(Refs(), (std::vector<trelString>{u"C:\\Parts\\screw.mbfprt", u"C:\\bolt.mbfprt\\nut.mbfprt",
                                               u"C:\\Other\\BOLT.MBFPRT", u"bolt-a.mbfprt"}));
    ASSERT_TRUE(other.Undo());
    EXPECT_EQ(Refs(), before);

    const int saves = m_provider.GetDocument(u"C:\\V\\frame.mbfasm").saves;
    m_provider.Fail("ReplaceExternalReference", kZqFail, 1, 0);
    trelActionUpdateMBFRef refused(u"C:\\V\\frame.mbfasm", u"bolt.mbfprt", u"screw.mbfprt");
    ASSERT_TRUE(refused.Perform());
    EXPECT_EQ(m_provider.GetDocument(u"C:\\V\\frame.mbfasm").saves, saves);
    EXPECT_EQ(Refs(), before);
}

// An undo that cannot open the file again, reach the library, or replace a
// reference fails and keeps what it has to set back; tried again once the
// file can be handled, it sets back every reference.
TEST_F(UpdateRefTest, AnUndoThatCannotSetTheReferencesBackFails)
{
    const std::vector<trelString> before = Refs();
    for (const char* failing : {"OpenDocument", "CreateFactory", "ReplaceExternalReference"}) {
        SCOPED_TRACE(failing);
        trelActionUpdateMBFRef action(u"C:\\V\\frame.mbfasm", u"bolt.mbfprt", u"screw.mbfprt");
        ASSERT_TRUE(action.Perform());
        m_provider.Fail(failing);
        EXPECT_FALSE(action.Undo());
        EXPECT_NE(Refs(), before);
        m_provider.ClearFailures();
        EXPECT_TRUE(action.Undo());
        EXPECT_EQ(Refs(), before);
        EXPECT_EQ(m_provider.LiveObjects(), 0);
    }
}

// In a journaled transaction: a rewrite whose undo could not save the file
// leaves its journal, and the next start sets back exactly the references
// the rewrite changed (one that had the new name before stays); a second
// start finds nothing left. A note that cannot be written fails the action
// with the file as it was.
TEST(trelActionUpdateMBFRefJournal, ARewriteLeftByAFailedUndoIsSetBackByTheNextStart)
{
    trelTempVault vault;
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    const trelString file = vault.Sub(u"projects\\p\\frame_mbfasm\\A\\_mbfasm");
    ASSERT_TRUE(trel_WriteTestFile(file, "frame"));
    const std::vector<trelString> before = {u"C:\\P\\bolt.mbfprt", u"C:\\P\\nut.mbfprt", u"C:\\Q\\screw.mbfprt"};
    provider.PutDocument(file).references = before;
    auto refs = [&] { return provider.GetDocument(file).references; };

    {
        trelFaultScope faults;
        (void)faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*\\b0");
        trelTransaction transaction;
        transaction.AddAction(std::make_unique<trelActionUpdateMBFRef>(file, u"bolt.mbfprt", u"screw.mbfprt"));
        EXPECT_FALSE(transaction.Perform(true, true));
        trelString text;
        uint32_t code = 0;
        EXPECT_EQ(transaction.GetError(text, code), 50);
        EXPECT_EQ(code, kWinErrorDiskFull);
    }
    EXPECT_EQ(refs(), before);
    EXPECT_EQ(provider.GetDocument(file).saves, 0);

    {
        trelTransaction transaction;
        transaction.AddAction(std::make_unique<trelActionUpdateMBFRef>(file, u"bolt.mbfprt", u"screw.mbfprt"));
        transaction.AddAction(std::make_unique<trelActionMoveFile>(vault.Sub(u"missing"), vault.Sub(u"moved")));
        provider.Fail("SaveDocument", kZqFail, 2); // the undo's save
        EXPECT_FALSE(transaction.Perform(true, true));
    }
    provider.ClearFailures();
    EXPECT_EQ(refs(), (std::vector<trelString>{u"C:\\P\\screw.mbfprt", u"C:\\P\\nut.mbfprt", u"C:\\Q\\screw.mbfprt"}));
    EXPECT_EQ(trel_RecoverTransactions(vault.Root()), 1);
    EXPECT_EQ(refs(), before);
    EXPECT_EQ(trel_RecoverTransactions(vault.Root()), 0);
    EXPECT_EQ(refs(), before);
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(trelFolderSnapshot::Take(vault.Root())));

    // The undo cannot open the file, and the next start's library refuses
    // the replace: the journal waits for a start that can set it back.
    {
        trelTransaction transaction;
        transaction.AddAction(std::make_unique<trelActionUpdateMBFRef>(file, u"bolt.mbfprt", u"screw.mbfprt"));
        ASSERT_TRUE(transaction.Perform(true, false));
        provider.Fail("OpenDocument");
        EXPECT_FALSE(transaction.Undo(-2));
    }
    provider.ClearFailures();
    provider.Fail("ReplaceExternalReference");
    EXPECT_EQ(trel_RecoverTransactions(vault.Root()), TREL_RECOVERY_INCOMPLETE);
    EXPECT_NE(refs(), before);
    provider.ClearFailures();
    EXPECT_EQ(trel_RecoverTransactions(vault.Root()), 1);
    EXPECT_EQ(refs(), before);
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(trelFolderSnapshot::Take(vault.Root())));
}

} // namespace

/*
 * Tests the mapping of names to document types, trelGearcrateUtils against the fake library
 * trelTestZqProvider, and the data manager's IsGearcratePart and GetCheckedInDate. The provider
 * holds documents by path, each with a library kind, properties, an extension flag and a save
 * result. It can be told to fail or throw on a named call. trelTestZqScope installs it, so the
 * fixture's SetUp and the data manager obtain their application from it. LiveObjects then shows
 * whether everything obtained was released.
 */
#include "datamgr/trelGearcrateUtils.h"

#include "datamgr/trelDataManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTempVault.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelZqAccess.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

namespace {

TEST(trelDocTypeFromName, ExtensionsAndRevisionFiles)
{
    struct Case {
        const char16_t* name;
        bool found;
        int32_t type;
    } cases[] = {
        {u"C:\\a\\bolt.MBFPRT", true, 1},
        {u"x.prtdot", true, 1},
        {u"x.mbflfp", true, 1},
        {u"x.MbfBlk", true, 1},
        {u"x.prt", true, 1},
        {u"x.mbfasm", true, 2},
        {u"x.asmdot", true, 2},
        {u"x.asm", true, 2},
        {u"x.mbfdrw", true, 3},
        {u"x.drwdot", true, 3},
        {u"x.drw", true, 3},
        {u"a/b/_mbfasm", true, 2},
        {u"_MBFPRT", true, 1},
        {u"_drwdot", true, 3},
        {u"_prt", false, 0},
        {u"x.dwg", false, 0},
        {u"", false, 0},
        {u"x.mbf-prt", false, 0},
        {u"mbfprt", false, 0},
        {u"a.mbfprt\\x", false, 0},
    };
    for (const Case& c : cases) {
        // The name is char16_t text, so the trace records its length to identify the failing case.
        SCOPED_TRACE(trelString(c.name).size());
        int32_t type = -1;
        EXPECT_EQ(trel_GetDocTypeFromName(c.name, type), c.found);
        EXPECT_EQ(type, c.type);
    }
}

// Member order matters: m_scope is built after m_provider and destroyed before it. m_app is
// destroyed first, while the scope is still installed.
class GearcrateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(trel_CreateZqApplication(m_app), kZqOk); }
    trelTestZqProvider m_provider;
    trelTestZqScope m_scope{&m_provider};
    trelZqPtr<trelZqApplication> m_app;
};

TEST_F(GearcrateTest, LibraryKindAndLibraryMark)
{
    // A document with library kind 0: reading answers false and sets kind to 0, and writing 1 then
    // reads back as 1.
    m_provider.PutDocument(u"p.mbfprt").libraryKind = 0;
    trelGearcrateUtils utils(m_app.Get());
    int32_t kind = -1;
    EXPECT_FALSE(utils.ReadLibraryKind(u"p.mbfprt", kind));
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(utils.WriteLibraryKind(u"p.mbfprt", 1));
    EXPECT_TRUE(utils.ReadLibraryKind(u"p.mbfprt", kind));
    EXPECT_EQ(kind, 1);

    // p.mbfprt has no LibraryDocument property yet, so it is not a library document.
    EXPECT_FALSE(utils.IsLibraryDocument(u"p.mbfprt"));
    auto& asm1 = m_provider.PutDocument(u"a.mbfasm");
    asm1.properties.Set(TREL_PROP_LIBRARY_DOCUMENT, {kZqPropYesNo, u"0"});
    // The property already exists with "0", so the add does not add and the write replaces the
    // value with "1".
    EXPECT_TRUE(utils.MarkLibraryDocument(u"a.mbfasm")); // overwrites the existing value
    EXPECT_EQ(m_provider.GetDocument(u"a.mbfasm").properties.Find(TREL_PROP_LIBRARY_DOCUMENT)->value, u"1");
    EXPECT_TRUE(utils.IsLibraryDocument(u"a.mbfasm"));
    // p.mbfprt lacks the property, so this time the add creates it.
    EXPECT_TRUE(utils.MarkLibraryDocument(u"p.mbfprt")); // added
    EXPECT_TRUE(utils.IsLibraryDocument(u"p.mbfprt"));

    // No document type, no application, failing calls: false.
    EXPECT_FALSE(utils.WriteLibraryKind(u"p.txt", 1));
    // A null application answers false without opening anything.
    EXPECT_FALSE(trelGearcrateUtils(nullptr).ReadLibraryKind(u"p.mbfprt", kind));
    m_provider.Fail("SaveDocument");
    EXPECT_FALSE(utils.WriteLibraryKind(u"p.mbfprt", 2));
    // An exception thrown by the library inside ReadLibraryKind becomes false.
    m_provider.Throw("GetLibraryKind");
    EXPECT_FALSE(utils.ReadLibraryKind(u"p.mbfprt", kind));
    // A document without an extension cannot take properties, so marking fails.
    m_provider.PutDocument(u"q.mbfprt").hasExtension = false;
    EXPECT_FALSE(utils.MarkLibraryDocument(u"q.mbfprt"));
    m_provider.PutDocument(u"s.mbfprt").saveResult = 4;
    EXPECT_FALSE(utils.MarkLibraryDocument(u"s.mbfprt"));
    // After the failures and throws above, every document and extension obtained has been
    // released; only the application remains.
    EXPECT_EQ(m_provider.LiveObjects(), 1); // the lent application only
}

// A property that is there already gets the value written over it: the
// answer is that write's, whatever the refused addition answered.
TEST_F(GearcrateTest, TheLibraryMarkAnswersTheWriteThatSetsIt)
{
    trelGearcrateUtils utils(m_app.Get());
    m_provider.PutDocument(u"a.mbfasm").properties.Set(TREL_PROP_LIBRARY_DOCUMENT, {kZqPropYesNo, u"0"});
    // The add refuses the existing property and the write fails, so the answer is false and the
    // value stays "0".
    m_provider.Fail("WriteDocumentProperty");
    EXPECT_FALSE(utils.MarkLibraryDocument(u"a.mbfasm"));
    EXPECT_FALSE(utils.IsLibraryDocument(u"a.mbfasm"));
    m_provider.ClearFailures();
    m_provider.Fail("AddDocumentProperty");
    // With only the add failing, the write sets "1", and the answer is true.
    EXPECT_TRUE(utils.MarkLibraryDocument(u"a.mbfasm"));
    EXPECT_TRUE(utils.IsLibraryDocument(u"a.mbfasm"));
}

TEST_F(GearcrateTest, CheckedInDateInCadDocumentsAndOtherCompoundFiles)
{
    m_provider.PutDocument(u"d.mbfdrw");
    trelGearcrateUtils utils(m_app.Get());
    // The date is stored as a text property holding the decimal seconds.
    EXPECT_TRUE(utils.SetCheckedInDate(u"d.mbfdrw", 1700000000));
    const auto doc = m_provider.GetDocument(u"d.mbfdrw");
    const auto* prop = doc.properties.Find(TREL_PROP_CHECKED_IN_DATE);
    ASSERT_TRUE(prop);
    EXPECT_EQ(prop->type, kZqPropText);
    EXPECT_EQ(prop->value, u"1700000000");
    int64_t time = -1;
    EXPECT_TRUE(utils.GetCheckedInDate(u"d.mbfdrw", time));
    EXPECT_EQ(time, 1700000000);
    // Writing 0 succeeds, but a date of 0 reads back as false with time 0.
    EXPECT_TRUE(utils.SetCheckedInDate(u"d.mbfdrw", 0));
    EXPECT_FALSE(utils.GetCheckedInDate(u"d.mbfdrw", time));
    EXPECT_EQ(time, 0);

    trelTempFolder folder;
    trelString office = folder.Sub(u"report.doc");
    // An empty compound file, not a CAD document, so the check-in date takes the storage-file
    // route.
    ASSERT_EQ(trelFileSystem::WriteFile(office, trel_MakeCompoundFile({})), 0u);
    // Setting answers false, yet the value is stored: the get finds 1234567, and the file itself
    // holds "1234567".
    EXPECT_FALSE(utils.SetCheckedInDate(office, 1234567));
    EXPECT_FALSE(utils.GetCheckedInDate(office, time));
    EXPECT_EQ(time, 1234567);
    trelStorageFile file;
    ASSERT_TRUE(file.Open(office));
    trelString value;
    EXPECT_TRUE(file.GetCustomProperty(TREL_PROP_CHECKED_IN_DATE_OLE, value));
    EXPECT_EQ(value, u"1234567");
}

} // namespace

namespace {

// Expected answers: 2 for a revision file marked LibraryDocument "1", 1 for one with a library
// kind above 0, and 0 for neither. Note that the last two arguments are in the opposite order in
// GetRevisionFilePath and IsGearcratePart.
TEST(trelGearcratePart, TheFacadeClassifiesTheRevisionFileThroughTheLibrary)
{
    trelTempVault vault;
    const trelString lib = trelObjectManager::GetRevisionFilePath(u"lib.mbfprt", u"P", u"A");
    const trelString kind = trelObjectManager::GetRevisionFilePath(u"kind.mbfprt", u"P", u"A");
    const trelString plain = trelObjectManager::GetRevisionFilePath(u"plain.mbfprt", u"P", u"A");
    {
        // This data manager is built before any provider scope exists, so it has no library and
        // answers 0.
        trelDataManager dm; // "unavailable": no library, no classification
        EXPECT_EQ(dm.IsGearcratePart(u"lib.mbfprt", u"A", u"P"), 0);
    }
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    provider.PutDocument(lib).properties.Set(TREL_PROP_LIBRARY_DOCUMENT, {kZqPropYesNo, u"1"});
    provider.PutDocument(kind).libraryKind = 3;
    provider.PutDocument(plain);
    trelDataManager dm;
    EXPECT_EQ(dm.IsGearcratePart(u"lib.mbfprt", u"A", u"P"), 2);
    EXPECT_EQ(dm.IsGearcratePart(u"kind.mbfprt", u"A", u"P"), 1);
    EXPECT_EQ(dm.IsGearcratePart(u"plain.mbfprt", u"A", u"P"), 0);
    // A name with a parent reference yields no revision path, so nothing is opened and the answer
    // is 0.
    EXPECT_EQ(dm.IsGearcratePart(u"..\\lib.mbfprt", u"A", u"P"), 0); // no path, nothing opened
}

TEST(trelGearcratePart, TheFacadeReadsTheCheckedInDateThroughTheLibrary)
{
    {
        trelDataManager dm; // "unavailable"
        // Without a library, the facade answers -1 instead of a date.
        EXPECT_EQ(dm.GetCheckedInDate(u"d.mbfdrw"), -1);
    }
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    provider.PutDocument(u"dated.mbfdrw").properties.Set(TREL_PROP_CHECKED_IN_DATE, {kZqPropText, u"1700000000"});
    provider.PutDocument(u"huge.mbfdrw").properties.Set(TREL_PROP_CHECKED_IN_DATE, {kZqPropText, u"99999999999"});
    provider.PutDocument(u"plain.mbfdrw");
    trelDataManager dm;
    struct Case {
        const char16_t* path;
        int expected;
    } cases[] = {{u"dated.mbfdrw", 1700000000}, {u"plain.mbfdrw", 0}, {u"huge.mbfdrw", 0}, {u"absent.mbfdrw", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(dm.GetCheckedInDate(c.path), c.expected) << std::string(c.path, c.path + 5);
}

} // namespace

/*
 * Tests the CAD property writer and the two value readers against an in-process test provider of
 * the document-manager library. The fixture writes a real part file so existence checks pass and
 * registers a matching document whose Default configuration holds Old and Keep, with a known
 * update stamp and version. It also builds config info whose values ask for a removal, an
 * overwrite and an addition. The tests check the document's resulting properties, each failure
 * code and its log line, and that the provider ends with no live library objects.
 */
#include "datamgr/trelZQConfigPropertyUtils.h"

#include "datamgr/trelGetMarbleformVersion.h"
#include "datamgr/trelGetUpdateStamp.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

namespace {

class ZqOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file only has to exist on disk; the document the library sees is the one registered
        // with the provider below.
        m_part = m_vault.Sub(u"bolt.mbfprt");
        ASSERT_EQ(trelFileSystem::WriteFile(m_part, "cad"), 0u);
        auto& doc = m_provider.PutDocument(m_part);
        auto& cfg = doc.AddConfiguration(u"Default");
        cfg.properties.Set(u"Old", {kZqPropText, u"x"});
        cfg.properties.Set(u"Keep", {kZqPropText, u"1"});
        // The reader test expects these two numbers back unchanged.
        doc.updateStamp = 42;
        doc.version = 7;
        m_info.AddEntry()->SetName(u"Default");
        m_info.ResetCursor();
        trelPropertyInfo* props = m_info.GetNext()->GetProperties(true);
        // The empty value removes Old, Keep changes from 1 to 2, and New does not exist yet, so
        // its write fails and it is added as text.
        props->SetValue(u"Old", u"");
        props->SetValue(u"Keep", u"2");
        props->SetValue(u"New", u"3");
        // Logged at the error level so WriteProperties' failure lines can be searched in Log().
        trel_GetServerLog().Open(m_vault.Sub(u"server.log"), TREL_LOG_ERRORX);
    }
    void TearDown() override { trel_GetServerLog().Close(); }
    std::string Log() { return trel_ReadTestFile(m_vault.Sub(u"server.log")); }

    trelTempVault m_vault;
    trelTestZqProvider m_provider;
    // Declared after the provider so the scope ends, uninstalling the provider, before the
    // provider itself is destroyed.
    trelTestZqScope m_scope{&m_provider};
    trelString m_part;
    trelConfigInfo m_info;
};

TEST_F(ZqOperationsTest, PropertiesAreRemovedWrittenOrAddedAsText)
{
    trelZQConfigPropertyUtils utils;
    EXPECT_EQ(utils.WriteProperties(m_part, &m_info).GetCode(), 0);
    auto doc = m_provider.GetDocument(m_part);
    const auto* cfg = doc.FindConfiguration(u"Default");
    ASSERT_TRUE(cfg);
    EXPECT_FALSE(cfg->properties.Find(u"Old"));
    EXPECT_EQ(cfg->properties.Find(u"Keep")->value, u"2");
    ASSERT_TRUE(cfg->properties.Find(u"New"));
    EXPECT_EQ(cfg->properties.Find(u"New")->type, kZqPropText);
    // Exactly one save, and no library object is left alive afterwards.
    EXPECT_EQ(doc.saves, 1);
    EXPECT_EQ(m_provider.LiveObjects(), 0);
}

TEST_F(ZqOperationsTest, WritePropertiesFailures)
{
    trelZQConfigPropertyUtils utils;
    trelConfigInfo empty;
    // An empty path, a missing file and a config info with no entry each give 13 before the
    // library is touched.
    EXPECT_EQ(utils.WriteProperties(u"", &m_info).GetCode(), 13);
    EXPECT_EQ(utils.WriteProperties(m_vault.Sub(u"missing.mbfprt"), &m_info).GetCode(), 13);
    EXPECT_EQ(utils.WriteProperties(m_part, &empty).GetCode(), 13);
    ASSERT_EQ(trelFileSystem::WriteFile(m_vault.Sub(u"a.txt"), "x"), 0u);
    // a.txt exists but has no CAD type, so the type check gives 1.
    EXPECT_EQ(utils.WriteProperties(m_vault.Sub(u"a.txt"), &m_info).GetCode(), 1);
    m_provider.Fail("OpenConfiguration");
    // The configuration fails to open, so the document is closed and 760 is returned.
    EXPECT_EQ(utils.WriteProperties(m_part, &m_info).GetCode(), 760);
    m_provider.Throw("SaveDocument", kZqFail);
    EXPECT_EQ(utils.WriteProperties(m_part, &m_info).GetCode(), 760);
    // A thrown library error is logged with its numeric status and its text, while the call
    // returns 760.
    EXPECT_NE(Log().find("trelZQConfigPropertyUtils::WriteProperties() -- COM error: -2147467259 Unspecified error"),
              std::string::npos);
    m_provider.PutDocument(u"other.mbfprt");
    m_provider.Fail("CreateFactory");
    // A failing factory gives 17 and the factory log line.
    EXPECT_EQ(utils.WriteProperties(m_part, &m_info).GetCode(), 17);
    EXPECT_NE(Log().find("Could not get factory instance of zqDocumentMgr."), std::string::npos);
    EXPECT_EQ(m_provider.LiveObjects(), 0);
    // With no provider installed the library is unavailable, which also gives 17.
    trelTestZqScope unavailable(nullptr);
    EXPECT_EQ(utils.WriteProperties(m_part, &m_info).GetCode(), 17);
}

TEST_F(ZqOperationsTest, UpdateStampAndVersionReaders)
{
    trelGetUpdateStamp stamp;
    trelGetMarbleformVersion version;
    int32_t value = -5;
    EXPECT_EQ(stamp.GetUpdateStamp(m_part, value).GetCode(), 17); // no object manager
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    // With an object manager installed, the stamp reader gets 42 from the document.
    EXPECT_EQ(stamp.GetUpdateStamp(m_part, value).GetCode(), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(version.GetMarbleformVersion(m_part, value).GetCode(), 0);
    EXPECT_EQ(value, 7);
    ASSERT_EQ(trelFileSystem::WriteFile(m_vault.Sub(u"a.txt"), "x"), 0u);
    // A file with no CAD type answers 0 with each reader's default: 0 for the stamp, -1 for the
    // version.
    EXPECT_EQ(stamp.GetUpdateStamp(m_vault.Sub(u"a.txt"), value).GetCode(), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(version.GetMarbleformVersion(m_vault.Sub(u"a.txt"), value).GetCode(), 0);
    EXPECT_EQ(value, -1);
    // A missing file gives 13 with a message naming the document.
    trelError missing = stamp.GetUpdateStamp(m_vault.Sub(u"gone.mbfprt"), value);
    EXPECT_EQ(missing.GetCode(), 13);
    EXPECT_NE(missing.GetMessage().find(u"does not exist."), trelString::npos);
    m_provider.Fail("ReadVersion");
    // A failed read is no error: the call succeeds and the value falls back to the version default
    // -1.
    EXPECT_EQ(version.GetMarbleformVersion(m_part, value).GetCode(), 0);
    EXPECT_EQ(value, -1);
    m_provider.Fail("OpenDocument");
    // Opening the document fails, so CheckResult raises and 760 comes back.
    EXPECT_EQ(stamp.GetUpdateStamp(m_part, value).GetCode(), 760);
    // Execute resolves a document name and revision through the object manager; an unknown name
    // gives 13.
    EXPECT_EQ(stamp.Execute(u"unknown.mbfprt", u"A", value).GetCode(), 13);
    EXPECT_EQ(version.Execute(u"..\\x.mbfprt", u"A", value).GetCode(), 13); // an unsafe name gives no path
    // The value was reset to the version default before the path was resolved, so the refused call
    // still leaves -1.
    EXPECT_EQ(value, -1);
    {
        trelTestZqScope unavailable(nullptr);
        // The stamp default 0 is set before the factory is asked for, so the unavailable library
        // leaves 0 and returns 17.
        EXPECT_EQ(stamp.GetUpdateStamp(m_part, value).GetCode(), 17);
        EXPECT_EQ(value, 0);
    }
    trel_UninstallObjectManager(&om);
    EXPECT_EQ(m_provider.LiveObjects(), 0);
}

} // namespace

/*
 * Tests the in-memory provider through its interfaces. Edits on an open document must reach the
 * store only after a save, and calls must fail or throw on demand and then recover. Missing files,
 * refused extension queries and unknown configurations must hand out no object.
 */
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order: the document first, then the application, then the
// factory.
struct Opened {
    trelZqPtr<trelZqFactory> factory;
    trelZqPtr<trelZqApplication> app;
    trelZqPtr<trelZqDocument> doc;
};

int32_t Open(trelTestZqProvider& provider, trelStringView path, bool readOnly, Opened& o)
{
    // Starting at -1 shows a call that never set openResult. EXPECT_EQ is used rather than
    // ASSERT_EQ because the helper returns a value.
    int32_t openResult = -1;
    EXPECT_EQ(provider.CreateFactory(o.factory.Receive()), kZqOk);
    EXPECT_EQ(o.factory->CreateApplication(o.app.Receive()), kZqOk);
    EXPECT_EQ(o.app->OpenDocument(path, kZqDocPart, readOnly, o.doc.Receive(), openResult), kZqOk);
    return openResult;
}

TEST(trelTestZqProvider, ChangesReachTheStoreOnlyWhenSaved)
{
    trelTestZqProvider provider;
    auto& stored = provider.PutDocument(u"C:\\a.mbfprt");
    stored.AddConfiguration(u"Default").previewStreamName = u"Cfg1";
    {
        Opened o;
        // Opened with another case of the stored path; the folded key still finds it.
        ASSERT_EQ(Open(provider, u"c:\\A.MBFPRT", false, o), 0);
        trelZqPtr<trelZqDocumentExtension> ext;
        ASSERT_EQ(o.doc->QueryExtension(ext.Receive()), kZqOk);
        bool added = false;
        EXPECT_EQ(ext->AddDocumentProperty(u"LibraryDocument", kZqPropYesNo, u"1", added), kZqOk);
        EXPECT_TRUE(added);
        // The same name in another case gives added false and keeps the first value "1".
        EXPECT_EQ(ext->AddDocumentProperty(u"librarydocument", kZqPropYesNo, u"0", added), kZqOk);
        EXPECT_FALSE(added);
        // The store still lacks the property, since only the open copy has changed.
        EXPECT_FALSE(provider.GetDocument(u"C:\\a.mbfprt").properties.Find(u"LibraryDocument"));
        int32_t result = -1;
        EXPECT_EQ(o.doc->SaveDocument(result), kZqOk);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(o.doc->CloseDocument(), kZqOk);
    }
    auto after = provider.GetDocument(u"C:\\a.mbfprt");
    // After the save, any spelling finds the property, and saves counts this one save.
    ASSERT_TRUE(after.properties.Find(u"LIBRARYDOCUMENT"));
    EXPECT_EQ(after.properties.Find(u"LibraryDocument")->value, u"1");
    EXPECT_EQ(after.saves, 1);
    // Every object, the extension included, was released when its pointer left the block.
    EXPECT_EQ(provider.LiveObjects(), 0);
}

TEST(trelTestZqProvider, CallsFailOnDemandByStatusOrException)
{
    trelTestZqProvider provider;
    provider.PutDocument(u"a.mbfprt");
    // With nth 2, the OpenDocument inside Open is call 1 and succeeds; the next call is the one
    // that fails, once.
    provider.Fail("OpenDocument", kZqFail, 2);
    {
        Opened o;
        EXPECT_EQ(Open(provider, u"a.mbfprt", true, o), 0);
        EXPECT_TRUE(o.doc);
        int32_t openResult = 0;
        trelZqPtr<trelZqDocument> second;
        EXPECT_EQ(o.app->OpenDocument(u"a.mbfprt", kZqDocPart, true, second.Receive(), openResult), kZqFail);
        EXPECT_FALSE(second);
        // times defaults to 1, so the third call succeeds again.
        EXPECT_EQ(o.app->OpenDocument(u"a.mbfprt", kZqDocPart, true, second.Receive(), openResult), kZqOk);
        EXPECT_TRUE(second);
        // Added only now: the next ReadVersion throws, and the one after returns normally.
        provider.Throw("ReadVersion", kZqClassNotRegistered);
        int32_t version = 0;
        try {
            o.doc->ReadVersion(version);
            ADD_FAILURE() << "no exception";
        } catch (const trelZqComError& e) {
            EXPECT_EQ(e.Error(), kZqClassNotRegistered);
        }
        EXPECT_EQ(o.doc->ReadVersion(version), kZqOk);
    }
    EXPECT_EQ(provider.LiveObjects(), 0);
}

TEST(trelTestZqProvider, MissingFilesAndRefusedQueriesGiveNoObject)
{
    trelTestZqProvider provider;
    provider.PutDocument(u"a.mbfprt").hasExtension = false;
    provider.PutDocument(u"b.mbfprt").openResult = 5;
    Opened o;
    // A path not in the store answers 2 in openResult, while the call itself returns kZqOk.
    EXPECT_EQ(Open(provider, u"missing.mbfprt", true, o), 2);
    EXPECT_FALSE(o.doc);
    Opened b;
    EXPECT_EQ(Open(provider, u"b.mbfprt", true, b), 5);
    EXPECT_FALSE(b.doc);
    Opened a;
    ASSERT_EQ(Open(provider, u"a.mbfprt", true, a), 0);
    trelZqPtr<trelZqDocumentExtension> ext;
    EXPECT_EQ(a.doc->QueryExtension(ext.Receive()), kZqNoInterface);
    EXPECT_FALSE(ext);
    trelZqPtr<trelZqConfigurationManager> cm;
    // The configuration manager opens even without an extension; an unknown configuration then
    // fails with no object.
    ASSERT_EQ(a.doc->OpenConfigurationManager(cm.Receive()), kZqOk);
    trelZqPtr<trelZqConfiguration> cfg;
    EXPECT_LT(cm->OpenConfiguration(u"Nope", cfg.Receive()), 0);
    EXPECT_FALSE(cfg);
}

} // namespace

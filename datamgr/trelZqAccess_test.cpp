/*
 * Tests trel_CreateZqFactory and trel_CreateZqApplication through trelDataManager, each instance
 * of which asks for its own application object. The test provider counts created and live objects
 * per kind. The cases show one application per data manager with the factory released, and a
 * failed factory or application, by status or by exception, leaving no object. They also show the
 * default unavailable provider logging its notice one time across several failures.
 */
#include "datamgr/trelZqAccess.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "platform/trelZqLibrary.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Searching again from at + 1 also counts overlapping occurrences.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(trelZqAccess, EachFacadeObtainsAndReleasesOneApplicationObject)
{
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    {
        trelDataManager first;
        trelDataManager second;
        EXPECT_NE(first.GetZqApplication(), nullptr);
        EXPECT_NE(second.GetZqApplication(), nullptr);
        // Two data managers never share an application object.
        EXPECT_NE(first.GetZqApplication(), second.GetZqApplication());
        EXPECT_EQ(provider.LiveObjects("application"), 2);
        // The factory is given back once the application object is had.
        EXPECT_EQ(provider.LiveObjects("factory"), 0);
    }
    // Exactly two applications were created in all, and none is left alive once both managers are
    // gone.
    EXPECT_EQ(provider.CreatedObjects("application"), 2);
    EXPECT_EQ(provider.LiveObjects(), 0);
}

TEST(trelZqAccess, AFailingFactoryOrApplicationLeavesTheFacadeWithoutOne)
{
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    struct Case {
        const char* operation;
        bool raise;
    } cases[] = {
        {"CreateFactory", false}, {"CreateFactory", true}, {"CreateApplication", false}, {"CreateApplication", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.raise ? " by exception" : " by status"));
        // Throw and Fail select the exception and the status form of the same failure.
        if (c.raise)
            provider.Throw(c.operation);
        else
            provider.Fail(c.operation);
        {
            trelDataManager dm;
            EXPECT_EQ(dm.GetZqApplication(), nullptr);
        }
        EXPECT_EQ(provider.LiveObjects(), 0);
        // Cleared so the next case starts with only its own failure set.
        provider.ClearFailures();
    }
}

TEST(trelZqAccess, TheUnavailableProviderFailsTheFactoryAndLogsOncePerProcess)
{
    trelTempVault vault;
    const trelString logPath = vault.Sub(u"server.log");
    trel_GetServerLog().Open(logPath, TREL_LOG_NORMAL);
    // Resets the once-per-process notice so a notice already logged by an earlier test cannot hide
    // this one.
    trelZqLibrary::ResetNoticeForTest();
    ASSERT_FALSE(trelZqLibrary::IsAvailable());
    EXPECT_EQ(trelZqLibrary::GetProvider().Name(), u"unavailable");
    {
        trelDataManager dm;
        EXPECT_EQ(dm.GetZqApplication(), nullptr);
        trelDataManager again;
        EXPECT_EQ(again.GetZqApplication(), nullptr);
    }
    trelZqPtr<trelZqApplication> app;
    // The library's class-not-registered status passes through unchanged from the factory call.
    EXPECT_EQ(trel_CreateZqApplication(app), kZqClassNotRegistered);
    EXPECT_FALSE(app);
    trel_GetServerLog().Close();
    // Three failed requests, one log line.
    EXPECT_EQ(CountOf(trel_ReadTestFile(logPath), "CAD document-manager library is not available"), 1u);
}

} // namespace

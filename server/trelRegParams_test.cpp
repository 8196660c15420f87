/*
 * Tests that each registry switch lands in its own field, that any non-zero value counts as on,
 * that the record keeps what it read at construction, and that the crash-handler switch reaches a
 * thread installing the handler.
 */
#include "server/trelRegParams.h"

#include "foundation/trelCrashHandler.h"
#include "foundation/trelRegistryAccess.h"
#include "testsupport/trelTempRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Pairs a registry value name with a pointer to the matching member, so the loops below can check
// every field by name.
struct SwitchCase {
    const char16_t* name;
    bool trelRegParams::*field;
};

const SwitchCase kSwitches[] = {
    {u"Disable Back End Thread", &trelRegParams::m_bDisableBackEndThread},
    {u"Debug Cache", &trelRegParams::m_bDebugCache},
    {u"Debug Tree", &trelRegParams::m_bDebugTree},
    {u"Disable Crash Handler", &trelRegParams::m_bDisableCrashHandler},
    {u"Enable Multi IO", &trelRegParams::m_bEnableMultiIO},
    {u"Debug Mode", &trelRegParams::m_bDebugMode},
    {u"Disable Cache Manager", &trelRegParams::m_bDisableCacheManager},
    {u"Disable Tree Custom Properties", &trelRegParams::m_bDisableTreeCustomProperties},
    {u"Enable Timing", &trelRegParams::m_bEnableTiming},
};

// Installs on a new thread because each thread that installs the handler consults the switch. The
// join makes the lambda's result visible before it is returned.
bool InstallOnFreshThread()
{
    bool installed = false;
    std::thread([&] { installed = trel_InstallCrashHandler(); }).join();
    return installed;
}

} // namespace

TEST(RegParamsTest, NoServerKeyLeavesEverySwitchOff)
{
    trelTempRegistry registry;
    const trelRegParams params;
    for (const SwitchCase& s : kSwitches)
        EXPECT_FALSE(params.*s.field) << trelString(s.name).size();
}

TEST(RegParamsTest, EachValueTurnsOnItsOwnSwitchWhenNotZero)
{
    for (const SwitchCase& on : kSwitches) {
        // An explicit 0 must keep the switch off; 1, 2 and the largest DWORD must all turn it on.
        for (uint32_t value : {0u, 1u, 2u, 0xFFFFFFFFu}) {
            // A fresh registry for each case, so the one value under test is the only one present.
            trelTempRegistry registry;
            ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), on.name, value));
            const trelRegParams params;
            for (const SwitchCase& s : kSwitches)
                EXPECT_EQ(params.*s.field, s.field == on.field && value != 0)
                    << "set " << trelString(on.name).size() << " to " << value;
        }
    }
}

TEST(RegParamsTest, KeepsTheValuesReadAtConstruction)
{
    trelTempRegistry registry;
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Enable Timing", 2));
    const trelRegParams params;
    // Changes made after construction must not reach params.
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Enable Timing", 0));
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Debug Cache", 1));
    EXPECT_TRUE(params.m_bEnableTiming);
    EXPECT_FALSE(params.m_bDebugCache);
    // A newly built record does read the 0 now stored.
    EXPECT_FALSE(trelRegParams().m_bEnableTiming);
}

TEST(RegParamsTest, CrashHandlerSwitchReachesTheCrashHandler)
{
    trelTempRegistry registry;
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Disable Crash Handler", 1));
    // The temporary record may die at once, because only its bool is stored into the crash
    // handler's flag.
    trel_ApplyCrashHandlerSwitch(trelRegParams());
    EXPECT_FALSE(InstallOnFreshThread());

    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Disable Crash Handler", 0));
    trel_ApplyCrashHandlerSwitch(trelRegParams());
    EXPECT_TRUE(InstallOnFreshThread());
    trel_SetCrashHandlerDisabledHook(nullptr);
}

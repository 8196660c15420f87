/*
 * Builds the switch record from server registry DWORDs and hands its crash-handler switch to the
 * crash handler through a hook that reads an atomic flag.
 */
#include "server/trelRegParams.h"

#include "foundation/trelCrashHandler.h"
#include "foundation/trelRegistryAccess.h"

#include <atomic>

namespace {

// Any non-zero DWORD turns a switch on; a missing value falls back to the default 0, so the switch
// stays off.
bool Switch(const char16_t* name)
{
    return trel_GetServerRegDWORD(name, 0) != 0;
}

std::atomic<bool> g_crashHandlerDisabled{false};

bool CrashHandlerDisabled()
{
    return g_crashHandlerDisabled.load(std::memory_order_acquire);
}

} // namespace

trelRegParams::trelRegParams()
{
    m_bDisableBackEndThread = Switch(u"Disable Back End Thread");
    m_bDebugCache = Switch(u"Debug Cache");
    m_bDebugTree = Switch(u"Debug Tree");
    m_bDisableCrashHandler = Switch(u"Disable Crash Handler");
    m_bEnableMultiIO = Switch(u"Enable Multi IO");
    m_bDebugMode = Switch(u"Debug Mode");
    m_bDisableCacheManager = Switch(u"Disable Cache Manager");
    m_bDisableTreeCustomProperties = Switch(u"Disable Tree Custom Properties");
    m_bEnableTiming = Switch(u"Enable Timing");
}

void trel_ApplyCrashHandlerSwitch(const trelRegParams& params)
{
    // The flag is stored before the hook is set, and this release store pairs with the acquire
    // load in the hook. A later call replaces the value.
    g_crashHandlerDisabled.store(params.m_bDisableCrashHandler, std::memory_order_release);
    trel_SetCrashHandlerDisabledHook(&CrashHandlerDisabled);
}

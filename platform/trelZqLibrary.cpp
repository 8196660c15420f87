/*
 * Keeps the installed provider of the CAD library in an atomic pointer, falling back to a built-in
 * provider whose factory always fails with kZqClassNotRegistered. An atomic flag lets exactly one
 * caller claim the one-time unavailable notice. A fixed switch gives texts for the library's named
 * statuses.
 */
#include "platform/trelZqLibrary.h"

#include <atomic>

namespace {

class trelZqUnavailableProvider final : public trelZqProvider {
public:
    trelString Name() const override { return u"unavailable"; }
    int32_t CreateFactory(trelZqFactory** factory) override
    {
        if (factory)
            *factory = nullptr;
        return kZqClassNotRegistered;
    }
};

trelZqUnavailableProvider g_unavailable;
std::atomic<trelZqProvider*> g_provider{nullptr};
std::atomic<bool> g_noticeTaken{false};

} // namespace

void trelZqLibrary::SetProvider(trelZqProvider* provider)
{
    g_provider.store(provider, std::memory_order_release);
}

trelZqProvider& trelZqLibrary::GetProvider()
{
    trelZqProvider* provider = g_provider.load(std::memory_order_acquire);
    return provider ? *provider : g_unavailable;
}

bool trelZqLibrary::IsAvailable()
{
    return &GetProvider() != &g_unavailable;
}

int32_t trelZqLibrary::CreateFactory(trelZqFactory** factory)
{
    if (!factory)
        return kZqFail;
    *factory = nullptr;
    return GetProvider().CreateFactory(factory);
}

bool trelZqLibrary::TakeUnavailableNotice()
{
    // Looked at first: once taken, the flag is only read, and its line
    // stays shared between the threads that ask.
    return !g_noticeTaken.load(std::memory_order_acquire) && !g_noticeTaken.exchange(true, std::memory_order_acq_rel);
}

void trelZqLibrary::ResetNoticeForTest()
{
    g_noticeTaken.store(false, std::memory_order_release);
}

trelString trel_ZqStatusText(int32_t status)
{
    switch (status) {
    case kZqOk:
        return u"The operation completed successfully.";
    case kZqFalse:
        return u"The operation completed with a false result.";
    case kZqFail:
        return u"Unspecified error";
    case kZqNoInterface:
        return u"No such interface supported";
    case kZqClassNotRegistered:
        return u"Class not registered";
    default:
        // Any other status is judged by its sign alone: -5 gives "Unknown error", and 2 gives the
        // success text.
        return status < 0 ? u"Unknown error" : u"The operation completed successfully.";
    }
}

#pragma once
// Where the CAD document-manager library (trelZqDocumentMgr.h) comes from: a
// provider chosen at start-up, before any worker runs. The default provider
// is "unavailable": no such library exists on this platform, so its factory
// fails with kZqClassNotRegistered and callers take their fallbacks. Tests
// install a provider that keeps documents in memory.
//
// Thread-safety: CreateFactory is safe from any thread; SetProvider is meant
// for start-up and tests (the provider must outlive its use).
#include "platform/trelZqDocumentMgr.h"

class trelZqProvider {
public:
    virtual ~trelZqProvider() = default;
    // A short name for the log ("unavailable").
    virtual trelString Name() const = 0;
    // A factory with one reference for the caller, or a failure status.
    virtual int32_t CreateFactory(trelZqFactory** factory) = 0;
};

class trelZqLibrary {
public:
    // Installs the provider; null puts the "unavailable" one back.
    static void SetProvider(trelZqProvider* provider);
    static trelZqProvider& GetProvider();
    // True unless the "unavailable" provider is installed.
    static bool IsAvailable();
    // The installed provider's factory.
    static int32_t CreateFactory(trelZqFactory** factory);
    // True the first time it is called in the process (and after
    // ResetNoticeForTest): whoever gets true logs that the library is
    // unavailable, so the log says it once.
    static bool TakeUnavailableNotice();
    static void ResetNoticeForTest();
};

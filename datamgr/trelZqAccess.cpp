/*
 * Wraps creation of the CAD library's factory and application object so both return a status
 * instead of throwing and leave the pointer empty on any failure. The factory call also logs, once
 * per process, that the library is unavailable.
 */
#include "datamgr/trelZqAccess.h"

#include "foundation/trelLog.h"
#include "platform/trelZqLibrary.h"

int32_t trel_CreateZqFactory(trelZqPtr<trelZqFactory>& factory)
{
    factory.Reset();
    int32_t status;
    try {
        status = trelZqLibrary::CreateFactory(factory.Receive());
    } catch (const trelZqComError& e) {
        // A thrown error whose code is not negative becomes kZqFail, so callers testing for
        // failure still see one.
        status = e.Error() < 0 ? e.Error() : kZqFail;
    }
    if (trel_ZqFailed(status) || !factory) {
        factory.Reset();
        // The notice is taken only when the library is unavailable, so other failures leave it for
        // a later unavailable one.
        if (!trelZqLibrary::IsAvailable() && trelZqLibrary::TakeUnavailableNotice())
            trel_LogMessage(TREL_LOG_NORMAL,
                            u"ZqDocumentMgr -- The CAD document-manager library is not available on this system "
                            u"(provider \"%s\"); CAD-internal content is not read.",
                            trelZqLibrary::GetProvider().Name());
        // A success status that left no factory is reported as kZqFail.
        return trel_ZqFailed(status) ? status : kZqFail;
    }
    return status;
}

int32_t trel_CreateZqApplication(trelZqPtr<trelZqApplication>& application)
{
    application.Reset();
    // The local factory is released when this function returns; only the application object is
    // kept.
    trelZqPtr<trelZqFactory> factory;
    int32_t status = trel_CreateZqFactory(factory);
    if (trel_ZqFailed(status))
        return status;
    try {
        status = factory->CreateApplication(application.Receive());
    } catch (const trelZqComError& e) {
        status = e.Error() < 0 ? e.Error() : kZqFail;
    }
    if (trel_ZqFailed(status) || !application) {
        application.Reset();
        return trel_ZqFailed(status) ? status : kZqFail;
    }
    return status;
}

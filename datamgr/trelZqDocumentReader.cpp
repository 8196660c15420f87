/*
 * Reads one integer from a CAD document for callers that pass a trelZqDocumentRead holding a log
 * prefix, a default value and a read callback. The document read takes the server lock for
 * reading, checks the path and type, and opens the document through the library. It then runs the
 * callback and closes; errors are logged with the prefix and returned. The revision form first
 * maps a document name and revision to a file path through the object manager.
 */
#include "datamgr/trelZqDocumentReader.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelZQConfigPropertyUtils.h"
#include "datamgr/trelZqAccess.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "platform/trelFormat.h"
#include "platform/trelZqPtr.h"
#include "server/trelObjectManager.h"

namespace {

constexpr int32_t kCallFailed = 760;

} // namespace

trelError trel_ReadZqDocumentValue(trelStringView path, int32_t& value, const trelZqDocumentRead& how)
{
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_UNAVAILABLE);
    // When the lock is refused, value is left as the caller passed it.
    if (held.Code() != 0)
        return trelError(held.Code());
    // Set after the lock, so every later outcome, error or not, starts from the default.
    value = how.defaultValue;
    trelError result;
    try {
        if (path.empty())
            throw trelError(TREL_ERR_INVALID_INPUT);
        if (!trel_FileExists(path))
            throw trelError(TREL_ERR_INVALID_INPUT, trel_Format(u"Document %s does not exist.", path));
        int32_t type = 0;
        // A name with no CAD type skips the library entirely and returns 0 with the default.
        if (trel_GetDocTypeFromName(path, type)) {
            trelZqPtr<trelZqFactory> factory;
            if (trel_ZqFailed(trel_CreateZqFactory(factory))) {
                trel_LogMessage(TREL_LOG_ERRORX, u"%sCould not get factory instance of zqDocumentMgr.", how.prefix);
                throw trelError(TREL_ERR_UNAVAILABLE);
            }
            trelZqPtr<trelZqApplication> app;
            trelZQConfigPropertyUtils::CheckResult(factory->CreateApplication(app.Receive()), true);
            trelZqPtr<trelZqDocument> doc;
            int32_t openResult = -1;
            trelZQConfigPropertyUtils::CheckResult(app->OpenDocument(path, type, true, doc.Receive(), openResult),
                                                   true);
            if (doc) {
                int32_t read = how.defaultValue;
                // The callback writes into a local, and a failed read keeps the default while the
                // call still returns 0.
                value = trel_ZqFailed(how.read(*doc.Get(), read)) ? how.defaultValue : read;
                // Close runs only when a document was returned; an open that hands back none gives
                // 0 with the default.
                trelZQConfigPropertyUtils::CheckResult(doc->CloseDocument(), true);
            }
        }
    } catch (const trelError& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"%sError: %s (%d)", how.prefix, e.GetMessage(), e.GetCode());
        result = e;
    } catch (const trelZqComError& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"%sCOM error: %d %s", how.prefix, e.Error(), trel_ZqStatusText(e.Error()));
        // Library exceptions are logged with their status and text and returned as 760.
        result = trelError(kCallFailed);
    }
    return result;
}

trelError trel_ReadZqRevisionValue(trelStringView document, trelStringView revision, int32_t& value,
                                   const trelZqDocumentRead& how)
{
    // Set first, so the missing-object-manager case also leaves the default.
    value = how.defaultValue;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return trelError(TREL_ERR_UNAVAILABLE);
    trelString project;
    // The lookup's status is not checked; an unknown document keeps an empty project and the built
    // path decides the result, which the tests see as 13.
    om->dpGetProject(document, project);
    return trel_ReadZqDocumentValue(trelObjectManager::GetRevisionFilePath(document, project, revision), value, how);
}

/*
 * Writes the properties of the first configuration entry of a trelConfigInfo into a CAD file
 * through the document-manager library. It checks its inputs, gets a factory, application,
 * document, configuration manager and the named configuration, then removes, writes or adds each
 * property, and finally saves and closes. Failures travel as exceptions inside the method and
 * become the returned trelError; library exceptions are logged with their status and returned as
 * code 760.
 */
#include "datamgr/trelZQConfigPropertyUtils.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelZqAccess.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "platform/trelZqPtr.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"

inline constexpr int32_t TREL_ERR_ZQ_CALL_FAILED = 760;

bool trelZQConfigPropertyUtils::CheckResult(int32_t status, bool raise)
{
    // Only negative statuses raise; a positive status such as 1 neither throws nor counts as
    // success, so the answer is false.
    if (status < 0 && raise)
        throw trelError(TREL_ERR_ZQ_CALL_FAILED);
    return status == 0;
}

trelError trelZQConfigPropertyUtils::WriteProperties(trelStringView path, trelConfigInfo* info)
{
    trelError result;
    try {
        trelConfigEntry* entry = nullptr;
        if (info) {
            // The cursor is reset so GetNext gives the first entry; any later entries are ignored.
            info->ResetCursor();
            entry = info->GetNext();
        }
        trelPropertyInfo* properties = entry ? entry->GetProperties(false) : nullptr;
        // All four input checks share one error, and they run before any library object is
        // created.
        if (path.empty() || !trel_FileExists(path) || !entry || !properties)
            throw trelError(TREL_ERR_INVALID_INPUT);
        int32_t type = 0;
        // The document type comes from the file name; a name with no known type ends here, which
        // the tests see as code 1.
        if (!trel_GetDocTypeFromName(path, type))
            throw trelError(TREL_ERR_GENERAL);
        trelZqPtr<trelZqFactory> factory;
        if (trel_ZqFailed(trel_CreateZqFactory(factory))) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelZQConfigPropertyUtils::WriteProperties() -- Could not get factory instance of "
                            u"zqDocumentMgr.");
            throw trelError(17);
        }
        trelZqPtr<trelZqApplication> app;
        CheckResult(factory->CreateApplication(app.Receive()), true);
        trelZqPtr<trelZqDocument> doc;
        int32_t openResult = -1;
        CheckResult(app->OpenDocument(path, type, false, doc.Receive(), openResult), true);
        // A call may succeed yet hand back no document, which is treated as a library failure.
        if (!doc)
            throw trelError(TREL_ERR_ZQ_CALL_FAILED);
        trelZqPtr<trelZqConfigurationManager> manager;
        CheckResult(doc->OpenConfigurationManager(manager.Receive()), true);
        trelZqPtr<trelZqConfiguration> configuration;
        // A missing manager skips the open, so the null-configuration check below covers both
        // cases.
        if (manager)
            CheckResult(manager->OpenConfiguration(entry->GetName(), configuration.Receive()), true);
        if (!configuration) {
            // The document is open at this point, so it is closed before throwing.
            doc->CloseDocument();
            throw trelError(TREL_ERR_ZQ_CALL_FAILED);
        }
        properties->ResetCursor();
        while (trelPropertyEntry* property = properties->GetNext()) {
            trelString label = property->GetLabel();
            trelString value = property->GetValue();
            if (value.empty()) {
                // The removal's status is ignored, so removing a property the configuration lacks
                // is no error.
                configuration->RemoveConfigurationProperty(label);
            } else if (trel_ZqFailed(configuration->WriteConfigurationProperty(label, value))) {
                // A failed write is taken to mean the property is absent, so it is added as text
                // instead; a failed add raises 760.
                bool added = false;
                CheckResult(configuration->AddConfigurationProperty(label, kZqPropText, value, added), true);
            }
        }
        int32_t saved = -1;
        CheckResult(doc->SaveDocument(saved), true);
        CheckResult(doc->CloseDocument(), true);
        // The document is closed before the saved flag is checked, so a save that reports "not
        // saved" still leaves it closed.
        if (saved != 0)
            throw trelError(TREL_ERR_ZQ_CALL_FAILED);
    } catch (const trelError& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelZQConfigPropertyUtils::WriteProperties() -- Error: %s (%d)",
                        e.GetMessage(), e.GetCode());
        result = e;
    } catch (const trelZqComError& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelZQConfigPropertyUtils::WriteProperties() -- COM error: %d %s", e.Error(),
                        trel_ZqStatusText(e.Error()));
        // The caller sees only 760; the library's own status appears just in the log.
        result = trelError(TREL_ERR_ZQ_CALL_FAILED);
    }
    return result;
}

// The data manager's writer of the vault's global settings.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStrings.h"
#include "server/trelGlobalSettings.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// Whether the list can be stored as one ';'-joined cell and read back as the
// same list: the reader splits at ';' and stops at the first CR, so an entry
// holding either would shift every later entry (the folder and project lists
// are paired index for index).
bool IsStorableList(const trelStringArray& list)
{
    for (const trelString& entry : list)
        if (entry.find_first_of(u";\r") != trelString::npos)
            return false;
    return true;
}

} // namespace

bool trelDataManager::SetGlobalSettings(const trelGlobalSettings& settings)
{
    const trelString path = GetServerTablePath(u"globals.trel");
    auto table = std::make_unique<trelFileData>();
    if (path.empty() || !LoadTable(*table, path)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to retrieve globals.trel");
        return false;
    }
    if (!IsStorableList(settings.GearcrateFolders) || !IsStorableList(settings.GearcrateProjects)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager:SetGlobalSettings() -- A library folder or project name holds ';' or a "
                        u"line break; globals.trel is left as it was");
        return false;
    }

    trelObjectManager* om = trel_GetObjectManager();
    trelGlobalSettings previous;
    if (om)
        om->GetGlobalSettings(previous);

    table->RemoveAllRows();
    for (const trelGlobalSettingsFileKey& entry : trel_GetGlobalSettingsFileKeys()) {
        trelString value;
        if (entry.intField)
            value = trel_IntToString(settings.*entry.intField);
        else if (entry.textField)
            value = settings.*entry.textField;
        else
            value = trel_JoinStrings(settings.*entry.listField, u";");
        table->AddKeyValueRow(entry.key, value);
    }

    // The projects' latest folders follow LatestFolder: they are made or
    // removed here once the project list and its folder actions are part of
    // the server (previous.LatestFolder != settings.LatestFolder).

    if (!table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to write %s", path);
        return false;
    }
    if (om) {
        om->InitGlobalSettings();
        om->MarkVaultChanged();
        // A change of RecognizeShortExtensionsAsZQ changes the extensions
        // that name documents: the document types are read again (and the
        // memory tree is to be rebuilt here once it is part of the server).
        if (previous.RecognizeShortExtensionsAsZQ != settings.RecognizeShortExtensionsAsZQ)
            om->InitDocTypes();
    }
    return true;
}

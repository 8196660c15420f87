// The data manager's writer of the vault's global settings.
#include "datamgr/trelDataManager.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStrings.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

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

bool trelDataManager::Aux_AddGlobalSetting(trelFileData* table, trelStringView key, trelStringView value)
{
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::Aux_AddGlobalSetting(%s, %s) had invalid Global File Data pointer.", key,
                        value);
        return false;
    }
    const int rows = table->AddRow(2);
    return rows > 0 && table->SetCell(rows - 1, 0, key) && table->SetCell(rows - 1, 1, value);
}

trelResult trelDataManager::SetGlobalSettings(const trelGlobalSettings& settings)
{
    int32_t code = 0;
    const trelString path = GetServerTablePath(u"globals.trel");
    auto table = std::make_unique<trelFileData>();
    if (path.empty() || !LoadTable(*table, path)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to retrieve globals.trel");
        return TREL_ERR_FILE_OPERATION;
    }
    if (!IsStorableList(settings.GearcrateFolders) || !IsStorableList(settings.GearcrateProjects)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager:SetGlobalSettings() -- A library folder or project name holds ';' or a "
                        u"line break; globals.trel is left as it was");
        return TREL_ERR_INVALID_INPUT;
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
        (void)Aux_AddGlobalSetting(table.get(), entry.key, value); // the table is had (above)
    }

    // The projects' latest folders follow the setting: filled with the
    // latest revisions when it is turned on (refused, with the file and the
    // settings as they were, when the volume lacks the room), removed when
    // it is turned off.
    if (om && (previous.LatestFolder != 0) != (settings.LatestFolder != 0)) {
        if (settings.LatestFolder != 0)
            code = CreateLatestFolders().code();
        else
            (void)DeleteLatestFolders(); // a folder left behind is logged; the setting is still off
    }

    if (code == 0) {
        if (!table->Flush()) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to write %s", path);
            code = TREL_ERR_FILE_OPERATION;
        } else if (om) {
            om->InitGlobalSettings();
            om->MarkVaultChanged();
        }
    }
    // A change of RecognizeShortExtensionsAsZQ changes the extensions that
    // name documents: the document types are read again, the tree files of
    // projects with short-extension documents are rebuilt and the memory
    // tree is loaded again.
    if (om && previous.RecognizeShortExtensionsAsZQ != settings.RecognizeShortExtensionsAsZQ) {
        om->InitDocTypes();
        (void)trelMemTreeManager::GetInstance()->RebuildShortExtensionProjects(); // always 0 or 16
        om->InitMemTree();
    }
    return code;
}

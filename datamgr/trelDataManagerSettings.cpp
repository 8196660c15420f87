// The data manager's writer of the vault's global settings.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStrings.h"
#include "platform/trelFileSystem.h"
#include "server/trelGlobalSettings.h"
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

// Makes or removes the "latest" folder of every project of the object
// manager's list; a project whose folder is missing is passed over.
void SetLatestFolders(trelObjectManager& om, bool on)
{
    trelStringArray projects;
    om.GetProjects(projects);
    for (const trelString& project : projects) {
        const trelString projectFolder = trelFS::GetProjectFolder(project);
        if (projectFolder.empty() || !trelFileSystem::IsDirectory(projectFolder))
            continue;
        const trelString latest = projectFolder + u"\\latest";
        const bool exists = trelFileSystem::IsDirectory(latest);
        const trelWinError error = on ? (exists ? 0u : trelFileSystem::CreateDirectory(latest))
                                      : (exists ? trelFileSystem::DeleteTree(latest) : 0u);
        if (error != 0)
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to %s %s (%u)",
                            on ? u"create" : u"delete", latest, error);
    }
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

    // The projects' latest folders follow LatestFolder: made when it is
    // turned on (check-in fills them), removed with their copies when it is
    // turned off.
    if (om && (previous.LatestFolder != 0) != (settings.LatestFolder != 0))
        SetLatestFolders(*om, settings.LatestFolder != 0);

    if (!table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager:SetGlobalSettings() -- Unable to write %s", path);
        return false;
    }
    if (om) {
        om->InitGlobalSettings();
        om->MarkVaultChanged();
        // A change of RecognizeShortExtensionsAsZQ changes the extensions
        // that name documents: the document types are read again, the tree
        // files of projects with short-extension documents are rebuilt and
        // the memory tree is loaded again.
        if (previous.RecognizeShortExtensionsAsZQ != settings.RecognizeShortExtensionsAsZQ) {
            om->InitDocTypes();
            (void)trelMemTreeManager::GetInstance()->RebuildShortExtensionProjects(); // always 0 or 16
            om->InitMemTree();
        }
    }
    return true;
}

// The object manager's global settings: loading the record from the vault's
// "globals.trel" and answering the one setting the access rights ask for.
#include "server/trelObjectManager.h"

#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelStrings.h"
#include "foundation/trelVaultRoot.h"

#include <memory>

namespace {

// Appends the row (key, value) to the globals table and indexes it again.
void AppendSetting(trelFileData& table, trelStringView key, trelStringView value)
{
    // A table of another width keeps it; a narrower one gets a value column.
    const int row = table.AddRow(table.GetColCount() > 0 ? 0 : 2) - 1;
    if (row < 0)
        return;
    if (table.GetColCount() < 2)
        table.AddCol();
    table.SetCell(row, 0, key);
    table.SetCell(row, 1, value);
    table.SetIndex(0);
}

} // namespace

int trelObjectManager::Aux_GetGblSetting(trelFileData* table, trelStringView key, int missingValue)
{
    if (!table)
        return missingValue;
    const int row = table->LookupIndex(key);
    if (row >= 0)
        return table->GetCellInt(row, 1);
    AppendSetting(*table, key, trel_IntToString(missingValue));
    return missingValue;
}

trelString trelObjectManager::Aux_GetGblSetting(trelFileData* table, trelStringView key, trelStringView missingText)
{
    if (!table)
        return trelString(missingText);
    const int row = table->LookupIndex(key);
    if (row >= 0)
        return table->GetCellString(row, 1);
    AppendSetting(*table, key, missingText);
    return trelString(missingText);
}

bool trelObjectManager::InitGlobalSettings()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing global settings.");
    std::unique_ptr<trelFileData> table(GetServerObject(u"globals.trel"));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::InitGlobalSettings() -- Unable to obtain globals.trel");
        return false;
    }
    table->SetIndex(0);

    // Asked before the settings lock is entered: the status manager calls
    // this while it holds its own lock for writing, so taking its lock under
    // the settings lock could deadlock against another reader of the
    // settings that waits on the status manager.
    const bool windowsAuthentication = !trel_GetServerRegString(u"Windows Authentication List").empty();
    const int lifecycleEnabled = GetStatusManager()->IsActive() ? 1 : 0;

    const trelString root = trel_GetVaultRoot();
    trelCriticalSectionToken token(&m_settingsLock);
    trelGlobalSettings& gs = m_globalSettings;
    for (const trelGlobalSettingsFileKey& entry : trel_GetGlobalSettingsFileKeys()) {
        const trelStringView key(entry.key);
        if (entry.intField) {
            int missing = entry.missingValue;
            if (entry.intField == &trelGlobalSettings::ValidateRevisionUsingSelectedStatusOnCheckIn)
                missing = gs.AllowStatusChangeOnCheckIn == 0 ? 1 : 0;
            gs.*entry.intField = Aux_GetGblSetting(table.get(), key, missing);
        } else if (entry.textField) {
            trelString missing;
            if (entry.textField == &trelGlobalSettings::ArchiveDirectory)
                missing = trel_Format(u"%sArchiveDirectory", root);
            else if (entry.textField == &trelGlobalSettings::TvxiFolder)
                missing = trel_Format(u"%sdata\\MSSearch", root);
            else
                missing = trel_Format(u"%sdata", root);
            gs.*entry.textField = Aux_GetGblSetting(table.get(), key, missing);
        } else {
            const int row = table->LookupIndex(key);
            if (row < 0) {
                // The list keeps what it holds (empty at the first load).
                AppendSetting(*table, key, trelStringView());
                continue;
            }
            trelString text = table->GetCellString(row, 1);
            const size_t cr = text.find(u'\r');
            if (cr != trelString::npos)
                text.resize(cr);
            trel_SplitString(text, u";", gs.*entry.listField);
        }
    }

    if (gs.UserDeleteDoc < 0 || gs.UserDeleteDoc > 2) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelObjectManager::InitGlobalSettings() -- Invalid delete document setting: %d. "
                        u"Defaulting to all access.",
                        gs.UserDeleteDoc);
        gs.UserDeleteDoc = 0;
    }
    gs.WindowsAuthenticationEnabled = windowsAuthentication ? 1 : 0;
    gs.LifecycleEnabled = lifecycleEnabled;

    // Every key that was missing now has its row with the value used.
    if (!table->Flush())
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::InitGlobalSettings() -- Unable to write %s",
                        table->GetFilePath());
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing global settings.");
    return true;
}

bool trelObjectManager::AdminsHaveRWAccessAllProjects()
{
    // Under the settings lock: a reload may be writing the record.
    trelCriticalSectionToken token(&m_settingsLock);
    return m_globalSettings.AdminsHaveRWAccessAllProjects == 1;
}

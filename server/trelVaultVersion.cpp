// The vault's version file and the validation decision of each start.
#include "server/trelVaultVersion.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// Looked up in the index on column 0 of the globals table.
constexpr char16_t kUpdateProjectsDataKey[] = u"UPDATE_PROJECTS_DATA_FILES";

// The table file at path read as rows; null when it is missing or unreadable.
std::unique_ptr<trelFileData> ReadRows(const trelString& path)
{
    // A missing file gives null without anything being created.
    if (path.empty() || !trelFileSystem::Exists(path))
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    if (!table->Use(path, trelUse::Rows))
        return nullptr;
    return table;
}

} // namespace

// ------------------------------------------------------------ version file

trelString trelVaultVersion::GetVersionFilePath()
{
    return trelDataManager::GetServerTablePath(TREL_VERSION_TABLE_NAME);
}

uint32_t trelVaultVersion::ParseBuildCode(trelStringView text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Only the space character is trimmed; a tab counts as a non-digit.
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    // An empty or all-space cell gives 0.
    if (begin == end)
        return 0;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char16_t c = text[i];
        // A sign or any other character fails the whole cell; for example "-5" and "9022x" both
        // give 0.
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        // The check runs after each digit, so the uint64 value never goes beyond 10 * UINT32_MAX +
        // 9; for example "4294967296" gives 0.
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

uint32_t trelVaultVersion::ReadVaultVersion()
{
    std::unique_ptr<trelFileData> table = ReadRows(GetVersionFilePath());
    if (!table)
        return 0;
    // Only cell (0, 0) is read; other rows and columns are ignored.
    return ParseBuildCode(table->GetCellString(0, 0));
}

bool trelVaultVersion::CheckVaultVersion(uint32_t& lastBuild, uint32_t& currentBuild)
{
    // Both this server's build code and the highest vault build it accepts come from trelVersion.
    const trelVersion version;
    currentBuild = version.GetBuildCode();
    return CheckVaultVersion(lastBuild, currentBuild, version.GetMaxVaultBuildCode());
}

bool trelVaultVersion::CheckVaultVersion(uint32_t& lastBuild, uint32_t currentBuild, uint32_t maxVaultBuild)
{
    lastBuild = ReadVaultVersion();
    // Only the major versions are compared here, so a higher build of the same major opens without
    // anything being written.
    if (trelVersion::GetMajorVersion(lastBuild) > trelVersion::GetMajorVersion(currentBuild)) {
        // Refused: the file is left as it was.
        if (lastBuild > maxVaultBuild)
            return false;
        // A newer major version this build still accepts: the vault is taken
        // over by this build.
        WriteVaultVersion(currentBuild);
    }
    // The same major version is accepted whatever its build; an older one is
    // accepted and validated.
    return true;
}

bool trelVaultVersion::WriteVaultVersion()
{
    return WriteVaultVersion(trelVersion().GetBuildCode());
}

bool trelVaultVersion::WriteVaultVersion(uint32_t buildCode)
{
    const trelString path = GetVersionFilePath();
    if (path.empty())
        return false;
    std::unique_ptr<trelFileData> table;
    trelObjectManager* objectManager = trel_GetObjectManager();
    // The cached table is used only once the data cache has been initialised; before that, a fresh
    // table is pointed at the file path.
    if (objectManager && objectManager->GetDataCacheManager()->IsInitialised())
        table.reset(objectManager->GetServerObject(TREL_VERSION_TABLE_NAME));
    if (!table) {
        table = std::make_unique<trelFileData>();
        table->SetFilePath(path);
    }
    // All rows are removed first so that the file ends up holding the one cell, however many rows
    // and columns it had.
    table->RemoveAllRows();
    if (table->AddRow(1) != 1)
        return false;
    // Written as an unsigned decimal, the same form ParseBuildCode reads.
    table->SetCell(0, 0, trel_Format(u"%u", buildCode));
    // The flush also refreshes the data cache's copy.
    return table->Flush();
}

bool trelVaultVersion::NeedsProjectsDataUpdate()
{
    std::unique_ptr<trelFileData> table = ReadRows(trelDataManager::GetServerTablePath(u"globals.trel"));
    // The table is indexed on column 0 so the key can be found by LookupIndex.
    if (!table || !table->SetIndex(0))
        return false;
    const int row = table->LookupIndex(kUpdateProjectsDataKey);
    if (row < 0)
        return false;
    int value = 0;
    // Only the integer 1 counts: text, an empty cell, a missing column or 2 give false.
    return table->TryGetCellInt(row, 1, value) && value == 1;
}

// ------------------------------------------------------ validation decision

bool trelValidationDecision::IsTrue(trelStringView text)
{
    // For example "true" and "tRuE" count as true, while "1" and "FALSE" do not.
    return trel_EqualsNoCase(text, u"TRUE");
}

void trelValidationDecision::ReadRegistry()
{
    SetTexts(trel_GetServerRegString(kForceUpdate), trel_GetServerRegString(kValidateVault),
             trel_GetServerRegString(kValidateNextStartup), trel_GetServerRegString(kValidateEveryStartup),
             trel_GetServerRegString(kInProgress));
}

void trelValidationDecision::SetTexts(trelStringView forceUpdate, trelStringView validateVault,
                                      trelStringView nextStartup, trelStringView everyStartup,
                                      trelStringView inProgress)
{
    m_forceUpdate.assign(forceUpdate);
    m_validateVault.assign(validateVault);
    m_nextStartup.assign(nextStartup);
    m_everyStartup.assign(everyStartup);
    m_inProgress.assign(inProgress);
}

bool trelValidationDecision::Decide(bool needsProjectsDataUpdate, uint32_t lastBuild, uint32_t currentBuild)
{
    // Unsigned comparison: a missing or unreadable version file gives lastBuild 0, which is below
    // any non-zero current build, so a new vault validates.
    m_bValidate = IsForceUpdate() || needsProjectsDataUpdate || lastBuild < currentBuild ||
                  (IsValidateVault() && (IsNextStartup() || IsEveryStartup()));
    return m_bValidate;
}

void trelValidationDecision::MarkValidationStarted() const
{
    // A marker that is already true is not written again, so its text stays as it was found.
    if (m_bValidate && !WasInterrupted())
        trel_SetServerRegString(kInProgress, u"TRUE");
}

void trelValidationDecision::ClearForceUpdate() const
{
    if (IsForceUpdate())
        trel_DeleteServerRegValue(kForceUpdate);
}

void trelValidationDecision::ClearValidationValues() const
{
    // A start-up that did not validate clears nothing, so a marker left by an interrupted one
    // stays.
    if (!m_bValidate)
        return;
    // "Every Startup" is never touched, so that validation repeats on each start.
    if (IsNextStartup()) {
        trel_SetServerRegString(kValidateVault, u"FALSE");
        trel_DeleteServerRegValue(kValidateNextStartup);
    }
    trel_DeleteServerRegValue(kInProgress);
}

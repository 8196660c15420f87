/*
 * Keeps the one process-wide trelObjectManager and the shared server state it guards. Install and
 * uninstall swap an atomic pointer with compare-and-swap, so only one manager is installed at a
 * time. Installing also registers its data cache, crash-handler switch and document-type services.
 * Each group of state has its own lock: the settings, the vault lock and exclusive user, the
 * start-up status and its observer, the vault status, project descriptions and the document pool.
 */
#include "server/trelObjectManager.h"

#include "lifecycle/trelRevManager.h"
#include "lifecycle/trelSetDocStatusSetter.h"

#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelCrashHandler.h"
#include "foundation/trelFS.h"
#include "platform/trelCaseFold.h"
#include "platform/trelComputerName.h"
// The object manager holds the back-end worker that the network front end starts.
#include "network/trelBackEndWorker.h"

#include <ctime>
#include <limits>

namespace {

std::atomic<trelObjectManager*> g_objectManager{nullptr};

// Clamps to the int32_t range: times after its maximum give the maximum, negative times give 0.
int32_t CurrentTime()
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return now < 0 ? 0 : static_cast<int32_t>(now);
}

} // namespace

trelObjectManager* trel_GetObjectManager()
{
    // The acquire load pairs with the acq_rel exchange in install and uninstall, so a caller sees
    // a fully constructed manager.
    return g_objectManager.load(std::memory_order_acquire);
}

bool trel_InstallObjectManager(trelObjectManager* objectManager)
{
    if (!objectManager)
        return false;
    trelObjectManager* expected = nullptr;
    // Fails when any manager is already installed, leaving that one in place; the services below
    // are only registered by the winner.
    if (!g_objectManager.compare_exchange_strong(expected, objectManager, std::memory_order_acq_rel))
        return false;
    trelDataCacheManager::Install(objectManager->GetDataCacheManager());
    trel_ApplyCrashHandlerSwitch(objectManager->GetRegParams());
    trel_SetDocTypeServices(objectManager);
    return true;
}

bool trel_UninstallObjectManager(trelObjectManager* objectManager)
{
    trelObjectManager* expected = objectManager;
    // Only the installed instance can remove itself, so passing any other pointer, or null,
    // returns false and changes nothing.
    if (!objectManager || !g_objectManager.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        return false;
    trel_SetDocTypeServices(nullptr);
    trel_SetCrashHandlerDisabledHook(nullptr);
    bool ownCache = false;
    // Clears the cache registration only when it still points to this manager's cache, so a cache
    // installed by something else stays.
    trelDataCacheManager::WithInstalled(
        [&](trelDataCacheManager& cache) { ownCache = &cache == objectManager->GetDataCacheManager(); });
    // Waits until no call through the registration runs.
    if (ownCache)
        trelDataCacheManager::Install(nullptr);
    return true;
}

// The computer name is read once here and shared as an immutable string.
trelObjectManager::trelObjectManager(trelStringView adminMutexName, trelStringView shutdownEventName)
    : m_adminPortLock(adminMutexName), m_pServerComputerName(std::make_shared<const trelString>(trel_GetComputerName()))
{
    // The event lives in the process: its name only says which one it is.
    (void)shutdownEventName;
    // The property and search-document caches are members, so the data cache points into this
    // object and must not outlive it.
    m_dataCache.SetPropertyCache(&m_propertyCache);
    m_dataCache.SetSearchDocumentCache(&m_searchDocumentCache);
    // The status rules that change statuses run the set-status operation.
    m_statusManager.SetDocStatusSetter(std::make_shared<trelSetDocStatusSetter>());
}

trelObjectManager::~trelObjectManager()
{
    // An instance that goes while installed must not stay reachable.
    trel_UninstallObjectManager(this);
    // Runs after uninstalling, so no caller can reach the manager through the registration while
    // its state is released.
    ReleaseAll();
}

void trelObjectManager::ReleaseAll()
{
    // Stored atomically, so a concurrent atomic load of m_pRevManager gets either the old manager
    // or an empty pointer.
    std::atomic_store(&m_pRevManager, std::shared_ptr<trelRevManager>());
    {
        ReadWriteLockInstance pool(m_docPoolLock);
        // Refused only to a thread that holds just a share of the pool, and
        // the shared lookups call nothing.
        (void)pool.AcquireWrite();
        m_docPool.clear();
    }
    m_docTypeDescriptions.clear();
    m_docTypes.clear();
    m_dataCache.Clear();
}

// --- Shared objects and accessors -----------------------------------------

trelStatusManager* trelObjectManager::GetStatusManager()
{
    // The first caller loads the statuses and concurrent first callers wait for it; later calls go
    // straight to the return.
    std::call_once(m_statusesLoaded, [this] { m_statusManager.IsLoaded(true); });
    return &m_statusManager;
}

int trelObjectManager::GetHideNoAccessFiles()
{
    trelCriticalSectionToken token(&m_settingsLock);
    return m_globalSettings.HideNoAccess;
}

bool trelObjectManager::GetGlobalSettings(trelGlobalSettings& settings)
{
    trelCriticalSectionToken token(&m_settingsLock);
    // A full copy taken under the settings lock; the result is always true.
    settings = m_globalSettings;
    return true;
}

bool trelObjectManager::MarkVaultChanged()
{
    SetChangedFlag();
    m_nLastChangeTime.store(CurrentTime());
    return true;
}

void trelObjectManager::SetBackEndWorker(trelBackEndWorker* worker, trelEvent* workAvailable)
{
    // Either pointer may be null. A null worker makes RemoveAllWorkUnits return -1.
    m_pBackEndWorkEvent.store(workAvailable);
    m_pBackEndWorker.store(worker);
}

int trelObjectManager::RemoveAllWorkUnits()
{
    trelBackEndWorker* worker = m_pBackEndWorker.load();
    return worker ? worker->RemoveAllWorkUnits() : -1;
}

// --- Vault lock and exclusive user -------------------------------------------

bool trelObjectManager::LockVault()
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    // The vault lock and an exclusive user exclude each other: locking fails while the vault is
    // locked or anyone is exclusive.
    if (m_bVaultLocked || !m_strExclusiveUser.empty())
        return false;
    m_bVaultLocked = true;
    return true;
}

bool trelObjectManager::UnlockVault()
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    if (!m_bVaultLocked)
        return false;
    m_bVaultLocked = false;
    return true;
}

bool trelObjectManager::SetExclusiveUser(trelStringView user)
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    // The same rule as LockVault, so a second exclusive user cannot replace the first.
    if (m_bVaultLocked || !m_strExclusiveUser.empty())
        return false;
    m_strExclusiveUser = trelString(user);
    return true;
}

bool trelObjectManager::ClearExclusiveUser()
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    // Refused while the vault is locked, and when there is no exclusive user to clear.
    if (m_bVaultLocked || m_strExclusiveUser.empty())
        return false;
    m_strExclusiveUser.clear();
    return true;
}

bool trelObjectManager::IsVaultLocked()
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    return m_bVaultLocked;
}

bool trelObjectManager::HasExclusiveUser()
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    return !m_strExclusiveUser.empty();
}

void trelObjectManager::GetExclusiveUser(trelString& user)
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    user = m_strExclusiveUser;
}

bool trelObjectManager::IsOtherExclusiveUser(trelStringView user)
{
    trelCriticalSectionToken token(&m_vaultLockSection);
    // Compared without regard to case; with no exclusive user nobody counts as another exclusive
    // user.
    return !m_strExclusiveUser.empty() && trel_CompareNoCase(m_strExclusiveUser, user) != 0;
}

// --- Start-up status ------------------------------------------------------------

void trelObjectManager::SetStartupStatus(bool running, int reserved, int range, int position, int stage)
{
    trelCriticalSectionToken token(&m_startupStatusLock);
    // The observer runs while m_startupStatusLock is held, after the new status is stored.
    m_startupStatus = StartupStatus{running, reserved, range, position, stage};
    if (m_startupObserver)
        m_startupObserver(stage, position, running);
}

void trelObjectManager::SetStartupObserver(std::function<void(int stage, int position, bool running)> observer)
{
    trelCriticalSectionToken token(&m_startupStatusLock);
    m_startupObserver = std::move(observer);
}

void trelObjectManager::GetStartupStatus(int* running, int* reserved, int* range, int* position, int* stage)
{
    trelCriticalSectionToken token(&m_startupStatusLock);
    // Any null pointer is skipped; running is given as 1 or 0.
    if (running)
        *running = m_startupStatus.running ? 1 : 0;
    if (reserved)
        *reserved = m_startupStatus.reserved;
    if (range)
        *range = m_startupStatus.range;
    if (position)
        *position = m_startupStatus.position;
    if (stage)
        *stage = m_startupStatus.stage;
}

bool trelObjectManager::IsServerRunning()
{
    trelCriticalSectionToken token(&m_startupStatusLock);
    return m_startupStatus.running;
}

// --- Vault status -------------------------------------------------------------------

namespace {

void CopyVaultStatus(const trelVaultStatusInfo& from, trelVaultStatusInfo& to)
{
    int32_t position = 0;
    int32_t maximum = 0;
    // Copied field by field through the accessors: request, value, error, then position and
    // maximum together.
    from.GetPos(position, maximum);
    to.SetRequest(from.GetRequest());
    to.SetValue(from.GetValue());
    to.SetError(from.GetError());
    to.SetPos(position, maximum);
}

} // namespace

bool trelObjectManager::GetVaultStatus(trelVaultStatusInfo& status)
{
    ReadWriteLockInstance guard(m_vaultStatusLock);
    // When the read lock cannot be taken, status is left untouched and false is returned.
    if (!guard.AcquireRead())
        return false;
    CopyVaultStatus(m_vaultStatus, status);
    return true;
}

bool trelObjectManager::SetVaultStatus(const trelVaultStatusInfo& status)
{
    ReadWriteLockInstance guard(m_vaultStatusLock);
    if (!guard.AcquireWrite())
        return false;
    CopyVaultStatus(status, m_vaultStatus);
    return true;
}

void trelObjectManager::ClearVaultStatus()
{
    // Resets to a default-constructed status; a failed write lock is ignored here.
    SetVaultStatus(trelVaultStatusInfo());
}

// --- Lookups and the document pool -----------------------------------------------

trelString trelObjectManager::GetRevisionFilePath(trelStringView fileName, trelStringView project,
                                                  trelStringView revision)
{
    // The revision comes before the project in the callee's argument order.
    return trelFS::GetRevFilePath(fileName, revision, project);
}

trelString trelObjectManager::GetProjectDescription(trelStringView project)
{
    trelCriticalSectionToken token(&m_projectDescriptionsLock);
    // Keys are stored case-folded, so the lookup ignores case; an unknown project gives an empty
    // string.
    auto found = m_projectDescriptions.find(trel_FoldCase(project));
    return found == m_projectDescriptions.end() ? trelString() : found->second;
}

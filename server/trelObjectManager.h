#pragma once
// The one process-wide owner of the vault's in-memory state: the managers,
// the document pool, the vault's tables, the vault lock, the start-up and
// vault status, and the objects that every thread shares (the shutdown
// event, the administration mutex, the server lock and the critical
// sections that guard the tables below).
//
// The server makes one instance and installs it (trel_InstallObjectManager);
// until then trel_GetObjectManager answers null and every caller takes its
// way without the object manager. Building an instance starts no thread and
// reads nothing of the vault: only the registry switches and the computer
// name.
//
// Locks, in the order in which they are taken when nested: the
// administration mutex, the server lock, the memory tree's lock, a manager's
// own reader/writer lock,
// then the critical sections of this object (document pool, vault lock,
// settings, project descriptions, users and groups, start-up status). The
// one exception is the document pool's per-user listing, which holds the
// pool lock while it asks the settings and the managers.
#include "datamgr/trelAccessManager.h"
#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelRefQueueManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/ReadWriteLock.h"
#include "datamgr/trelPropertyCache.h"
#include "datamgr/trelSearchDocumentCache.h"
#include "foundation/trelDisableBackEndThread.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCriticalSection.h"
#include "platform/trelEvent.h"
#include "platform/trelMutex.h"
#include "platform/trelSharedMutex.h"
#include "platform/trelString.h"
#include "records/trelVaultStatusInfo.h"
#include "server/trelCreatedTimeManager.h"
#include "server/trelDataCacheManager.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManagerPrototype.h"
#include "server/trelRegParams.h"
#include "server/trelSvrDoc.h"
#include "datamgr/trelAcadDrawingInfoStore.h"
#include "datamgr/trelZqOleMappingInfoStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class trelBackEndWorker;
class trelDebugIndexer;
class trelDocumentSummary;
class trelFileData;
class trelRevManager;
class trelStringSet;
class trelTreeItem;

// The names under which the server creates its shared objects.
inline constexpr char16_t TREL_ADMIN_PORT_LOCK_NAME[] = u"trelAdminPortLock";
inline constexpr char16_t TREL_SHUTDOWN_EVENT_NAME[] = u"trelShutdownEvent";

// How long an administration request waits for the administration mutex.
inline constexpr uint32_t TREL_ADMIN_PORT_LOCK_WAIT_MS = 120000;

// Start-up stages published through the start-up status (the range is
// always 100). Stage 17 is never set.
enum trelStartupStage : int {
    TREL_STARTUP_LOG_SETUP = 1,          // position 5
    TREL_STARTUP_BEGIN = 2,              // 10
    TREL_STARTUP_FAILED = 3,             // 100, running stays false
    TREL_STARTUP_VERSION_CHECK = 4,      // 15
    TREL_STARTUP_STRUCTURE_CHECK = 5,    // 30, validating only
    TREL_STARTUP_STRUCTURE_DONE = 6,     // 40
    TREL_STARTUP_OBJECT_MANAGER = 7,     // 45
    TREL_STARTUP_CACHE_AND_DEFS = 8,     // 47
    TREL_STARTUP_USERS_AND_ACCESS = 9,   // 50
    TREL_STARTUP_TREE_INFO_REBUILD = 10, // 53, validating only
    TREL_STARTUP_STORES_AND_POOL = 11,   // 55
    TREL_STARTUP_TREE_REBUILD = 12,      // 60, validating only
    TREL_STARTUP_MEMORY_TREE = 13,       // 63
    TREL_STARTUP_LIBRARY_PROJECTS = 14,  // 65
    TREL_STARTUP_BACK_END = 15,          // 70
    TREL_STARTUP_FLUSH_AND_USAGE = 16,   // 75
    TREL_STARTUP_OLDER_VAULT = 18,       // 90, only after an older major version
    TREL_STARTUP_RUNNING = 19,           // 100, the only stage with running true
};

class trelObjectManager : public trelObjectManagerPrototype {
public:
    // Reads the registry switches and the computer name, names the
    // administration mutex and the shutdown event (the server passes
    // TREL_ADMIN_PORT_LOCK_NAME and TREL_SHUTDOWN_EVENT_NAME) and sets the
    // start-up status to not running, range 100, position 0, stage 0.
    trelObjectManager(trelStringView adminMutexName = TREL_ADMIN_PORT_LOCK_NAME,
                      trelStringView shutdownEventName = TREL_SHUTDOWN_EVENT_NAME);
    ~trelObjectManager() override;
    trelObjectManager(const trelObjectManager&) = delete;
    trelObjectManager& operator=(const trelObjectManager&) = delete;

    // --- Shared objects and accessors -------------------------------------

    // The server lock, which callers take through a guard made on it
    // (writers: document and administration operations; readers: queries);
    // the guard releases at scope end.
    ReadWriteLock& GetServerLock() TREL_RETURN_CAPABILITY(m_serverLock) { return m_serverLock; }
    // Tests only: while set, the server lock is not granted to anyone.
    void RefuseServerLockForTest(bool refuse) { m_serverLock.SetRefuseAcquiresForTest(refuse); }
    // Diagnostics and tests: whether a thread holds the server lock to write.
    bool IsServerLockWriteHeld() const { return m_serverLock.IsWriteHeld(); }
    // The data cache (its switches come from this object's registry
    // switches).
    trelDataCacheManager* GetDataCacheManager() { return &m_dataCache; }
    // The status manager; its statuses are loaded by the first call when the
    // start-up has not loaded them (once, whatever the number of threads).
    trelStatusManager* GetStatusManager();
    // The created-time records of documents not yet in the vault.
    trelCreatedTimeManager* GetCreatedTimeManager() { return &m_createdTimeManager; }
    // The revision manager; null until the start-up builds it. A holder
    // keeps the scheme alive when it is replaced meanwhile.
    std::shared_ptr<trelRevManager> GetRevManager() const { return std::atomic_load(&m_pRevManager); }
    // Tests only: puts a scheme of their own in place (null: none).
    void SetRevManagerForTest(std::shared_ptr<trelRevManager> manager)
    {
        std::atomic_store(&m_pRevManager, std::move(manager));
    }
    // Replaces the revision manager with one built from the vault's
    // "revision_def" tables (a missing file is handed over as null) and the
    // statuses as the status manager has them now; the new scheme's Init
    // result.
    bool InitRevisionManager();
    // The property values cached per document revision; the data cache
    // drops a revision's values when its properties table leaves it.
    trelPropertyCache* GetPropertyCache() { return &m_propertyCache; }
    // What search reports show of each document, kept while its tables do
    // not change (see trel_GetSearchRowPart).
    trelSearchDocumentCache* GetSearchDocumentCache() { return &m_searchDocumentCache; }
    // A shared copy of the computer name read at construction.
    std::shared_ptr<const trelString> GetServerComputerName() const { return m_pServerComputerName; }
    // The property-definition managers (kind 0 custom properties, kind 1
    // configuration properties); empty until the start-up loads them.
    trelCustPropDefsManager* GetCustPropDefsManager() { return &m_custPropDefs; }
    trelCustPropDefsManager* GetConfigPropDefsManager() { return &m_configPropDefs; }
    // The two queues of pending links, empty until the start-up attaches
    // their files.
    trelRefQueueManager* GetReferencesQueue() { return &m_referencesQueue; }
    trelRefQueueManager* GetExtWhereUsedQueue() { return &m_extWhereUsedQueue; }
    // The registry switches read at construction.
    const trelRegParams& GetRegParams() const { return m_regParams; }
    // The global setting HideNoAccess, read under the settings lock.
    int GetHideNoAccessFiles();
    // A copy of the global settings taken under the settings lock; always
    // true.
    bool GetGlobalSettings(trelGlobalSettings& settings);

    // --- Global settings (the vault's "tvxrc\globals.trel") -----------------

    // Loads the record from "globals.trel" under the settings lock, taking
    // for every key that the file lacks its default and adding its row, and
    // writes the table back. False (the record unchanged) when the table
    // cannot be had.
    bool InitGlobalSettings();
    // The value of a key of the table: cell 1 of the key's row (an integer:
    // its leading decimal number, 0 when none). A key without a row gets the
    // row (key, missing value) appended, and the missing value is returned.
    // The table's key index must be built on column 0.
    static int Aux_GetGblSetting(trelFileData* table, trelStringView key, int missingValue);
    static trelString Aux_GetGblSetting(trelFileData* table, trelStringView key, trelStringView missingText);
    // Whether AdminsHaveRWAccessAllProjects is exactly 1.
    bool AdminsHaveRWAccessAllProjects();

    // The tree-changed flag: set whenever the document pool or the vault
    // changes; the top-level tree fetch clears it.
    void SetChangedFlag() { m_bTreeChanged.store(true); }
    bool GetChangedFlag() const { return m_bTreeChanged.load(); }
    void ClearChangedFlag() { m_bTreeChanged.store(false); }
    // Sets the tree-changed flag and the last change time (now); true.
    bool MarkVaultChanged();
    // The last change time in seconds; 0 until the first change.
    void GetLastChangeTime(int32_t& time) const { time = m_nLastChangeTime.load(); }
    // Whether the last change is later than the given time (equal times are
    // not a change).
    bool IsChangedSince(int32_t time) const { return m_nLastChangeTime.load() > time; }
    // Tests only: sets the last change time.
    void SetLastChangeTimeForTest(int32_t time) { m_nLastChangeTime.store(time); }

    // --- Back-end worker --------------------------------------------------

    // Stores the back-end worker that the server started and its
    // not-blocked event (not owned); null for none.
    void SetBackEndWorker(trelBackEndWorker* worker, trelEvent* notBlocked);
    trelBackEndWorker* GetBackEndWorker() const { return m_pBackEndWorker.load(); }
    // Deletes every unit queued for the back-end worker; how many, or -1
    // when no worker runs. For the layers below the network front end, which
    // starts the worker: they reach it through the object manager.
    int RemoveAllWorkUnits();
    // A guard bound to the back-end worker's not-blocked event, not yet
    // disabled; bound to no event when no worker runs. A request disables it
    // while it runs; the guard enables the worker again when it goes.
    trelDisableBackEndThread GetBackEndBlocker() const { return trelDisableBackEndThread(m_pBackEndWorkEvent.load()); }

    // --- Vault lock and exclusive user ------------------------------------
    // Each holds the vault lock section for its whole run.

    // Locks the vault when it is neither locked nor reserved for a user.
    bool LockVault();
    // Unlocks a locked vault; false when it was not locked.
    bool UnlockVault();
    // Reserves the vault for a user when it is neither locked nor reserved.
    bool SetExclusiveUser(trelStringView user);
    // Ends the reservation when there is one and the vault is not locked.
    bool ClearExclusiveUser();
    bool IsVaultLocked();
    bool HasExclusiveUser();
    void GetExclusiveUser(trelString& user);
    // Whether the vault is reserved for someone other than this user (names
    // compared without regard to case).
    bool IsOtherExclusiveUser(trelStringView user);

    // --- Start-up status ----------------------------------------------------
    // Each holds the start-up status lock.

    void SetStartupStatus(bool running, int reserved, int range, int position, int stage);
    // Tests watch the start-up through this: called with every status set,
    // under the start-up status lock (empty: none).
    void SetStartupObserver(std::function<void(int stage, int position, bool running)> observer);
    void GetStartupStatus(int* running, int* reserved, int* range, int* position, int* stage);
    // Until this is true the request port answers every request but the
    // start-up status query with "server not ready".
    bool IsServerRunning();

    // --- Vault status ---------------------------------------------------------
    // The state of the current long administration operation, for clients
    // that poll it.

    // Copies the record out under the vault status lock held for reading;
    // false (out untouched) when the hold cannot be taken.
    bool GetVaultStatus(trelVaultStatusInfo& status);
    // Stores the record under the lock held for writing; false when the hold
    // cannot be taken.
    bool SetVaultStatus(const trelVaultStatusInfo& status);
    void ClearVaultStatus();

    // --- Lookups and the document pool (filled by the start-up) -------------

    // The stored file of a document revision:
    // "%sprojects\%s\%s\%s\_%s" (vault root, project, the document's folder
    // name, revision, extension). Checks nothing and touches no file; empty
    // when a part is not a safe name or no vault root is set.
    static trelString GetRevisionFilePath(trelStringView fileName, trelStringView project, trelStringView revision);

    // The description of a project (by lower-cased folder name); empty when
    // unknown.
    trelString GetProjectDescription(trelStringView project);

    // --- Document pool --------------------------------------------------------
    // One record per document of the vault, keyed by the file name without
    // regard to case. Every operation holds the document pool lock for its
    // whole run. An empty revision means the latest.

    // Rebuilds the pool from the projects' "treeinfo.trel" tables; a name
    // met twice is kept once (the first filed) and the project where it was
    // met again gets its table written back. Always true.
    bool dpInitialize();
    // Finds or makes the record and sets every fact and the latest
    // revision's times.
    bool dpAdd(trelStringView name, trelStringView project, trelStringView latestRevision, trelStringView status,
               trelStringView number, trelStringView description, trelStringView owner, int modifiedTime,
               int createdTime);
    bool dpRemove(trelStringView name);
    bool dpRemoveProject(trelStringView project);
    // Files the record under the new name (lower-cased), replacing a record
    // filed there, and drops the old name's data-cache entries. False when
    // the old name is unknown.
    bool dpRename(trelStringView oldName, trelStringView newName);
    void dpSetProject(trelStringView name, trelStringView project);
    // Sets the document's status; nothing for an unknown name.
    void dpSetStatus(trelStringView name, trelStringView status);
    void dpSetLatestRevision(trelStringView name, trelStringView revision);
    bool dpSetOwnership(trelStringView name, trelStringView owner);
    bool dpSetNumberAndDescription(trelStringView name, trelStringView number, trelStringView description);
    // Files an empty record under an unknown name first.
    bool dpSetModifiedTime(trelStringView name, trelStringView revision, int time);
    // The next read of the modified time goes to the file.
    bool dpResetModifiedTime(trelStringView name, trelStringView revision);
    void dpClearTreeCustomProperties();
    // The back-end worker's pre-load of one document, and the reload of a
    // revision's entry after a change: its tree custom-property values are
    // always read afresh.
    void dpDelayLoad(trelStringView name, trelStringView revision, const trelDelayLoadParts& parts);

    // Whether the pool holds the document (and, when given, that revision).
    bool dpExists(trelStringView name, trelStringView revision);
    bool dpGetName(trelStringView name, trelString& storedName);
    // The document's project; false and empty when unknown.
    bool dpGetProject(trelStringView name, trelString& project);
    // The document's latest revision; false and empty when unknown.
    bool dpGetLatestRevision(trelStringView name, trelString& revision);
    trelString dpGetStatus(trelStringView name);
    // One look into the pool for a status read (trelStatusManager::
    // GetDocStatus): NotPooled for a document the pool does not hold;
    // Recalled with status when the record keeps a current status of that
    // revision (empty: the latest; see trelSvrDoc::RecallStatus); otherwise
    // Pooled, with the record's project and the revision's label, to read
    // the table with.
    enum class StatusRecall { NotPooled, Pooled, Recalled };
    StatusRecall dpRecallStatus(trelStringView name, trelStringView revision, trelString& project, trelString& label,
                                trelString& status);
    // Keeps a status read in place from the properties table of the revision
    // labelled label in project, with its stamp, unless the record has gone
    // or names another project by now.
    void dpRememberStatus(trelStringView name, trelStringView label, trelStringView project, trelStringView status,
                          const trelDataCacheStamp& stamp);
    trelString dpGetOwner(trelStringView name);
    // Times of a revision's file; -1 when unknown (modified time and check-in
    // date also for a document outside revision management).
    int dpGetModifiedTime(trelStringView name, trelStringView revision);
    int dpGetCheckInDate(trelStringView name, trelStringView revision);
    int dpGetCreatedTime(trelStringView name, trelStringView revision);
    bool dpGetTreeCustomProperty(trelStringView name, trelStringView revision, int index, trelString& value);
    bool dpGetTreeCustomProperties(trelStringView name, trelStringView revision, trelStringArray& values);
    bool dpGetBasic(trelStringView name, trelString& project, trelString& latestRevision, trelString& number,
                    trelString& description, trelString& owner);
    // dpGetBasic plus the latest revision's times and tree custom-property
    // values and a copy of its configuration table (emptied first).
    bool dpGet(trelStringView name, trelString& project, trelString& latestRevision, trelString& number,
               trelString& description, trelString& owner, int& modifiedTime, int& createdTime, trelStringArray& values,
               trelFileData& configurations);
    // Fills the summary's pool facts; false when the name is unknown.
    bool dpGetDocumentSummary(trelStringView name, trelDocumentSummary& summary);
    // Names and latest revisions of the project's documents (every document
    // for an empty project); the count.
    int dpGetDocuments(trelStringView project, trelStringArray& names, trelStringArray& revisions);
    // As dpGetDocuments with each document's access code for the user.
    int dpGetDocumentsForUser(trelStringView project, trelStringView user, trelStringArray& names,
                              trelStringArray& revisions, std::vector<uint16_t>& access);
    int dpGetDocumentCount(trelStringView project);
    // Whether the document is kept outside revision management.
    bool IsNotRevisionManaged(trelStringView document, trelStringView project);

    // --- Projects, document types and lookups -------------------------------

    // Rebuilds the project list, the project descriptions (unique across the
    // vault; invented or renamed ones are written back into the projects'
    // "attributes.trel") and the server table "projects.trel" (depth, folder
    // name, description; depth-first). False when "projects.trel" cannot be
    // obtained (the list and descriptions are rebuilt all the same).
    bool InitProjects();
    // Rebuilds the extension maps from "doc_types.trel" and the fixed kinds
    // (short extensions when RecognizeShortExtensionsAsZQ is on). False, with
    // both maps unchanged, when the table cannot be obtained.
    bool InitDocTypes();
    // The document type number of the name's extension; 0 for none.
    int GetDocType(trelStringView fileName);
    // The type description of the name's extension from "doc_types.trel";
    // empty for an empty name, "Unknown" for an extension it does not list.
    trelString GetDocTypeName(trelStringView fileName);

    // Table files through the data cache: a new table that the caller
    // deletes, or null when the file cannot be read or the name cannot stand
    // in a vault path (file and project names are single safe names).
    trelFileData* GetCachedObject(trelStringView path);
    trelFileData* GetServerObject(trelStringView fileName);
    trelFileData* GetProjectObject(trelStringView project, trelStringView fileName);
    // A new, empty table bound to the project's table file, neither read nor
    // cached; null when the path cannot be formed.
    static trelFileData* OpenProjectObject(trelStringView project, trelStringView fileName);

    // Copies of the project list (folder names, ascending by code units) and
    // the group list; the count.
    int GetProjects(trelStringArray& projects);
    int GetGroups(trelStringArray& groups);
    // Adds to "groups.trel" every group file of the groups folder it does not
    // list yet and writes it back.
    static void SyncGroupList();
    bool ProjectExists(trelStringView project);
    // True for an empty name and for the entries of a project folder that are
    // not document folders: "tvxrc", "obsolete", "latest", "." and "..", in
    // any letter case.
    static bool IsReservedFolderName(trelStringView name);
    // 0 unknown, 1 user, 2 group.
    int GetUserOrGroup(trelStringView name);
    void SetUserOrGroup(trelStringView name, int kind);

    // The value of a property of a revision's properties table for the
    // configuration (trimmed; empty: document level). False (value empty)
    // when the table cannot be read. Empty project or revision: the pool's.
    static bool ReadDocPropertyValue(trelStringView document, trelStringView revision, trelStringView configuration,
                                     trelStringView property, trelString& value);
    trelString GetDocProperty(trelStringView document, trelStringView revision, trelStringView configuration,
                              trelStringView property);
    // The configuration's value, or with fallBack the document-level value
    // when that is empty.
    trelString GetConfigProperty(trelStringView document, trelStringView revision, trelStringView configuration,
                                 trelStringView property, bool fallBack);
    // --- Memory tree -------------------------------------------------------------

    // Loads the process-wide memory tree from "projects.trel" and every
    // project's "treeinfo.trel" and "tree.trel" under the tree's write lock;
    // a project whose tree file cannot be linked has it rebuilt. False when
    // the lock cannot be had.
    bool InitMemTree();
    // The library value of the document's item, or the default when the
    // tree has no such item.
    int GetLibraryDocFlag(trelStringView document, int defaultValue);
    // The client tree of the memory tree's root for the user (null when
    // nothing can be built); the caller owns it (trelTreeItem::DeleteTree).
    trelTreeItem* GetTopLevelTree(trelStringView user, trelStringSet* excludedProjects,
                                  const trelStringArray& propertyNames);

    // --- Start-up sequence -------------------------------------------------------

    // Loads the whole in-memory state of the vault once at start-up (and
    // again after every project was deleted), publishing stages 8 to 14.
    // validate: the server validates the vault at this start. Always true.
    bool Init(bool validate);
    // Makes the standard-parts and standard-library folders of the global
    // settings non-revision-managed projects. Always true.
    bool InitNonRevisionManagedFolders();
    // Files the library projects under "Library Components". Always true.
    bool InitLibraryComponentsProject(bool force);
    // The user's access to a document revision (empty: the latest): the
    // project's code, the status rule of its status and the user's tree
    // filter combined (1 read-write, 2 read only, 3 none, 4 unrestricted).
    int GetDocAccessPermissions(trelStringView document, trelStringView revision, trelStringView user, bool skipFilter);
    // The same when any revision counts: an older revision whose status
    // allows reading makes the document readable.
    int GetDocAccessAnyRevision(trelStringView document, trelStringView user, bool skipFilter);
    // Document kinds by the name's document type: not a CAD document (types
    // 2 to 6 are), not a model (types 2 and 3 are).
    bool IsNonCadDocument(trelStringView fileName);
    bool IsNonModelDocument(trelStringView fileName);
    // Which library project holds a referenced file (kind 1 standard parts,
    // 2 standard library).
    bool FindLibraryProject(trelStringView fileName, int kind, trelString& project);
    // Checks in the queued references whose targets turned up.
    bool CheckInQueuedReferences();

    // --- Users and access rights --------------------------------------------

    // The user accounts (loaded by the start-up through Init) and the access
    // rights (built by InitAccessManager); both live as long as this object.
    trelUserManager* GetUserManager() { return &m_userManager; }
    trelAccessManager* GetAccessManager() { return &m_accessManager; }
    // The user manager's credential check; the code is filled, true for 0.
    bool AuthenticateUser(trelStringView user, trelStringView credential, int& code);
    // The user's name as the user list stores it (found without regard to
    // case); the code is 0, 23 for an unknown user or 16 when the user list
    // is locked; true for 0.
    bool GetStoredUserName(trelStringView user, trelString& stored, int* code);
    // The access manager's answers, unchanged (1 read-write, 2 read only,
    // 3 none, 4 unrestricted).
    int GetProjectAccessPermissions(trelStringView project, trelStringView user);
    bool IsAdmin(trelStringView user);
    // Rebuilds the users-and-groups kinds, the group list, the access rights
    // and the administrators from "groups.trel" (first brought up to date
    // with the group files), the group member tables, every project's access
    // tables, the user names and "admin.trel"; then marks the vault changed.
    // Called at start-up after the users are loaded and after every change
    // of users, groups, project access or administrators.
    void InitAccessManager();

    // --- Property-name mappings and the drawings' title-block store ---------

    // The mapping of the CAD parts, assemblies and drawings ("zq_mapping.trel"),
    // that of every other file ("ole_mapping.trel") and the title-block
    // description; built empty with the object, filled by LoadCadStores.
    trelZqOleMappingInfoStore* GetZqMappingStore() { return &m_zqMappingStore; }
    trelZqOleMappingInfoStore* GetOleMappingStore() { return &m_oleMappingStore; }
    trelAcadDrawingInfoStore* GetAcadDrawingInfoStore() { return &m_acadDrawingStore; }
    // Loads the three stores from their table files (start-up).
    void LoadCadStores();
    // The in-file name of a vault property for the document: through the CAD
    // mapping for assemblies, parts and drawings, the other mapping for
    // every other document; an unmapped name as it is.
    void MapPropertyName(trelStringView document, trelStringView property, trelString& mapped);

    // --- Indexer and running searches ---------------------------------------

    // The process's one indexer, made by the first call (two threads asking
    // at once get the same one) and kept as long as this object.
    trelDebugIndexer* GetIndexer();

    // The running-search table: user name (exact comparison) -> stop flag,
    // under its own critical section, which each call takes for a few map
    // operations only (nested order: memory-tree lock, then this).
    // A search enters its user with the flag clear (a second search of the
    // same user resets it) and removes the entry when it ends.
    void StartRunningSearch(trelStringView user);
    void EndRunningSearch(trelStringView user);
    // A stop request: sets the flag of the user's entry; false (nothing
    // changed) when the user runs no search.
    bool StopRunningSearch(trelStringView user);
    // Asked by a running search at every item: true when its user's flag is
    // set, and then the entry is removed.
    bool TakeSearchStop(trelStringView user);
    // Whether the table holds the user (for tests and diagnostics).
    bool IsSearchRunning(trelStringView user);

    // --- Objects the threads use directly -----------------------------------

    // Manual reset, not set at start. The server's shutdown sets it; every
    // listener, worker and background thread watches it.
    trelEvent m_shutdownEvent{true, false};
    // One administration request at a time; an administration worker waits
    // TREL_ADMIN_PORT_LOCK_WAIT_MS for it.
    trelMutex m_adminPortLock;
    // Held by advanced find and the find report while they walk the memory
    // tree.
    trelCriticalSection m_findLock;
    // The stop table of running reports: the lower-cased user name of each
    // report being built, with its stop flag (set by a report request with
    // an empty item name). m_reportLock also guards every report's item
    // cache.
    std::unordered_map<trelString, bool> m_mapReportStops TREL_GUARDED_BY(m_reportLock);
    trelCriticalSection m_reportLock;

private:
    trelZqOleMappingInfoStore m_zqMappingStore{false};
    trelZqOleMappingInfoStore m_oleMappingStore{true};
    trelAcadDrawingInfoStore m_acadDrawingStore;

    // Empties what the object owns, before its members go. Beyond the lock
    // checks: it takes the pool's write with its answer ignored (refused
    // only to a thread holding just a share, which no caller does).
    void ReleaseAll() TREL_NO_THREAD_SAFETY_ANALYSIS;

    // The back-end worker and its not-blocked event; not owned.
    std::atomic<trelBackEndWorker*> m_pBackEndWorker{nullptr};
    std::atomic<trelEvent*> m_pBackEndWorkEvent{nullptr};
    const trelRegParams m_regParams;
    std::atomic<bool> m_bTreeChanged{false};

    // The managers of the users, the access rights, the property definitions
    // and cache, the CAD and OLE mapping stores, the drawing store, the
    // memory tree, the two reference queues, the created-time records and the
    // indexer join this object as they are built; until then their callers
    // go without them.

    trelCustPropDefsManager m_custPropDefs{trelCustPropDefsManager::kCustom};
    trelCustPropDefsManager m_configPropDefs{trelCustPropDefsManager::kConfiguration};

    trelRefQueueManager m_referencesQueue{TREL_REFERENCES_QUEUE_FILE};
    trelRefQueueManager m_extWhereUsedQueue{TREL_EXT_WHEREUSED_QUEUE_FILE};

    trelPropertyCache m_propertyCache;
    trelSearchDocumentCache m_searchDocumentCache; // outlives the data cache that tells it of changes
    trelDataCacheManager m_dataCache{m_regParams};
    trelCreatedTimeManager m_createdTimeManager;
    trelUserManager m_userManager;
    trelAccessManager m_accessManager;
    // Shared by the lookups that only copy a record's fields, held alone
    // otherwise (trelObjectManagerPool.cpp).
    ReadWriteLock m_docPoolLock;
    // Lower-cased file name -> record.
    std::unordered_map<trelString, std::unique_ptr<trelSvrDoc>> m_docPool TREL_GUARDED_BY(m_docPoolLock);
    // The record of a name; null when unknown.
    trelSvrDoc* dpFind(trelStringView name) TREL_REQUIRES_SHARED(m_docPoolLock);
    // Built by the start-up from the vault's revision scheme; shared with
    // the requests that use it.
    std::shared_ptr<trelRevManager> m_pRevManager;

    // Keys are lower-cased.
    std::map<trelString, trelString> m_docTypeDescriptions TREL_GUARDED_BY(m_docTypesLock); // extension -> description
    // Project folder -> description.
    std::map<trelString, trelString> m_projectDescriptions TREL_GUARDED_BY(m_projectDescriptionsLock);
    std::map<trelString, int> m_docTypes TREL_GUARDED_BY(m_docTypesLock); // extension -> document type number
    std::map<trelString, int> m_usersAndGroups TREL_GUARDED_BY(m_usersAndGroupsLock); // name -> 1 user, 2 group
    trelStringArray m_projects TREL_GUARDED_BY(m_projectDescriptionsLock);
    trelStringArray m_groups TREL_GUARDED_BY(m_usersAndGroupsLock);
    std::atomic<int32_t> m_nLastChangeTime{0};

    trelCriticalSection m_vaultLockSection;
    bool m_bVaultLocked TREL_GUARDED_BY(m_vaultLockSection) = false;
    trelString m_strExclusiveUser TREL_GUARDED_BY(m_vaultLockSection);

    // Guards the two extension maps: read by every thread, rebuilt when the
    // administrator's settings change.
    mutable trelSharedMutex m_docTypesLock;

    trelCriticalSection m_settingsLock;
    trelCriticalSection m_projectDescriptionsLock;
    trelCriticalSection m_usersAndGroupsLock;
    trelCriticalSection m_startupStatusLock;

    std::once_flag m_indexerMade;
    std::shared_ptr<trelDebugIndexer> m_pIndexer;
    trelCriticalSection m_runningSearchesLock;
    std::map<trelString, uint8_t, std::less<>> m_mapRunningSearches TREL_GUARDED_BY(m_runningSearchesLock);

    trelGlobalSettings m_globalSettings TREL_GUARDED_BY(m_settingsLock);
    // The setting read without the settings lock: only the thread that
    // stores the administrator's settings (one at a time) and the start-up
    // read the document types, so no store of the setting runs meanwhile.
    bool ShortExtensionsAreZq() const TREL_NO_THREAD_SAFETY_ANALYSIS
    {
        return m_globalSettings.RecognizeShortExtensionsAsZQ != 0;
    }
    ReadWriteLock m_serverLock;
    std::shared_ptr<const trelString> m_pServerComputerName;

    std::once_flag m_statusesLoaded;
    trelStatusManager m_statusManager;

    ReadWriteLock m_vaultStatusLock;
    trelVaultStatusInfo m_vaultStatus TREL_GUARDED_BY(m_vaultStatusLock);

    std::function<void(int, int, bool)> m_startupObserver TREL_GUARDED_BY(m_startupStatusLock);
    struct StartupStatus {
        bool running = false;
        int reserved = 0;
        int range = 100;
        int position = 0;
        int stage = 0;
    } m_startupStatus TREL_GUARDED_BY(m_startupStatusLock);
};

// The process-wide object manager; null while none is installed.
trelObjectManager* trel_GetObjectManager();

// Makes an instance the process-wide object manager, installs its data cache
// as the process's and hands its switch "Disable Crash Handler" to the crash
// handler. False (and nothing changes) for null or while another instance is
// installed.
bool trel_InstallObjectManager(trelObjectManager* objectManager);
// Withdraws the instance: trel_GetObjectManager answers null again, its data
// cache is no longer the process's and the crash handler goes back to its
// default. False when that instance is not
// the installed one. The caller makes sure no thread still uses it.
bool trel_UninstallObjectManager(trelObjectManager* objectManager);

// Points the table files' document-kind ordering and the records' document
// type at this instance's GetDocType; null points both back to their
// defaults (type 0). Installing and uninstalling the object manager do this.
void trel_SetDocTypeServices(trelObjectManager* objectManager);

// The catalog indexer: building, reporting on and removing the catalog.
#include "search/trelMSSearchIndexer.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelProcess.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "records/trelCatalogStatus.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

namespace {

// A folder set by SetProgramFolderForTest, always ending in a backslash; while it is empty,
// ProgramFolder uses the running program's own folder.
trelPlainMutex g_programFolderLock;
trelString g_programFolder TREL_GUARDED_BY(g_programFolderLock); // empty: the program's own

// The folder of the running program (with its trailing '\').
trelString ProgramFolder()
{
    {
        trelPlainLock lock(g_programFolderLock);
        if (!g_programFolder.empty())
            return g_programFolder;
    }
    // When the program path cannot be read the folder is empty, which makes RegisterFilterDLL
    // return false.
    trelString path;
    if (trelFileSystem::GetProgramPath(path) != 0)
        return trelString();
    const size_t sep = path.rfind(u'\\');
    return sep == trelString::npos ? trelString() : path.substr(0, sep + 1);
}

// The fifteen names Init writes under the catalog's registry properties key, followed there by the
// custom property names.
const char16_t* const kPropertyNames[] = {u"docname", u"rev",     u"islrev", u"modifd",  u"created",
                                          u"islib",   u"config",  u"number", u"descr",   u"owner",
                                          u"author",  u"project", u"status", u"configs", u"indexed"};

// Deletes the "*.tvxi" files below the folder and the folders that this
// leaves empty; true when anything below was deleted.
bool DeleteIndexFiles(const trelString& folder, int depth)
{
    // Recursion stops below 64 levels; deeper folders are left untouched and report nothing
    // deleted.
    if (depth > 64)
        return false;
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != 0)
        return false;
    bool deleted = false;
    for (const trelFileInfo& e : entries) {
        const trelString path = folder + u"\\" + e.name;
        // Symbolic links are skipped, so the walk never follows a link out of the folder or
        // deletes through one.
        if (e.isSymlink)
            continue;
        if (e.isDirectory) {
            // A folder is removed only when something below it was deleted, so folders that held
            // no index files stay.
            if (DeleteIndexFiles(path, depth + 1)) {
                deleted = true;
                (void)trelFileSystem::RemoveDirectory(path); // stays unless empty
            }
        } else if (e.name.size() > 5 && trel_EqualsNoCase(trelStringView(e.name).substr(e.name.size() - 5), u".tvxi")) {
            if (trelFileSystem::DeleteFile(path) == 0)
                deleted = true;
        }
    }
    return deleted;
}

} // namespace

// An empty folder restores the program's own folder; any other gets a trailing backslash so that
// file names can be appended directly.
void trelMSSearchIndexer::SetProgramFolderForTest(trelStringView folder)
{
    trelPlainLock lock(g_programFolderLock);
    g_programFolder = trelString(folder);
    if (!g_programFolder.empty() && g_programFolder.back() != u'\\')
        g_programFolder += u'\\';
}

// Holds the registration lock while joining, so the thread cannot be replaced meanwhile; the
// thread only waits for the started process.
void trelMSSearchIndexer::JoinRegistration()
{
    trelPlainLock lock(m_registrationLock);
    if (m_registration.joinable())
        m_registration.join();
}

// Starts the registration program for the filter library and returns true once it has started, not
// when registration succeeds; a missing program folder or library, or a failed start, returns
// false.
bool trelMSSearchIndexer::RegisterFilterDLL()
{
    const trelString folder = ProgramFolder();
    if (folder.empty())
        return false;
    const trelString library = trel_Format(u"%strelwiseifilter.so", folder);
    if (!trelFileSystem::IsFile(library)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::RegisterFilterDLL() -- Cannot find trelwiseifilter.dll.");
        return false;
    }
    // The registration program beside the server, started with its argument
    // vector (no shell), not waited for here; its own thread reaps it.
    const std::vector<std::string> argv = {trelFileSystem::ToNative(folder + u"trelregsvr"), "/s",
                                           trelFileSystem::ToNative(library)};
    // The previous reaper thread is joined first, because assigning to a joinable std::thread
    // calls std::terminate.
    JoinRegistration();
    const long pid = trel_StartProcess(argv);
    if (pid < 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::RegisterFilterDLL() -- Failed to register trelwiseifilter.dll");
        return false;
    }
    trelPlainLock lock(m_registrationLock);
    m_registration = std::thread([pid] { (void)trel_WaitProcess(pid); });
    return true;
}

void trelMSSearchIndexer::Init()
{
    // Only one build runs at a time; while it runs m_bIdle is false, so AddDoc records and checks
    // revisions in the run map, and end() clears the map and restores idle on every return.
    std::lock_guard<std::mutex> build(m_buildLock);
    {
        trelPlainLock lock(m_lock);
        m_bIdle = false;
    }
    auto end = [this] {
        trelPlainLock lock(m_lock);
        m_runMap.clear();
        m_bIdle = true;
    };
    trelGlobalSettings settings;
    trelObjectManager* om = trel_GetObjectManager();
    if (om)
        om->GetGlobalSettings(settings);
    CopyFolders();
    trelString indexFolder, catalogFolder;
    {
        trelPlainLock lock(m_lock);
        indexFolder = m_indexFolder;
        catalogFolder = m_catalogFolder;
    }
    std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
    bool running = false;
    // Nothing is built unless the service is running; RegisterFilterDLL is tried only then, and
    // its failure also ends the build.
    if (!admin || admin->IsRunning(running) != S_OK || !running || !RegisterFilterDLL()) {
        end();
        return;
    }
    if (!trelFileSystem::IsDirectory(catalogFolder))
        (void)trelFileSystem::CreateDirectory(catalogFolder);
    if (!trelFileSystem::IsDirectory(indexFolder))
        (void)trelFileSystem::CreateDirectory(indexFolder);
    // The custom property list is refreshed before its names are written to the registry below.
    RefreshPropertyList();
    std::unique_ptr<trelCatalogAdmin> catalog;
    // When the lookup fails there is no catalog, so a new one is added in catalogFolder with the
    // index folder as its scope; an existing catalog keeps its scope.
    if (admin->GetCatalogByName(kCatalogName, catalog) != S_OK)
        catalog.reset();
    if (!catalog) {
        if (admin->AddCatalog(kCatalogName, catalogFolder, catalog) != S_OK) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelMSSearchIndexer::Init() -- Failed to add the Trelwise catalog.");
            catalog.reset();
        }
        if (!catalog) {
            end();
            return;
        }
        std::unique_ptr<trelScopeAdmin> scope;
        if (catalog->AddScope(indexFolder, false, scope) != S_OK || !scope) {
            end();
            return;
        }
    }
    // The catalog's properties.
    const trelString key =
        trel_Format(u"SYSTEM\\CurrentControlSet\\Control\\ContentIndex\\Catalogs\\%s\\Properties", kCatalogName);
    // Each fixed and custom name gets a value named by the fixed identifier prefix and the name,
    // case-folded, and each holds the same fixed text as UTF-16LE bytes; write failures are
    // ignored.
    if (trelRegistry::CreateKey(HKEY_LOCAL_MACHINE, key) == 0) {
        std::vector<trelString> names(std::begin(kPropertyNames), std::end(kPropertyNames));
        {
            trelPlainLock lock(m_lock);
            names.insert(names.end(), m_customNames.begin(), m_customNames.end());
        }
        for (const trelString& name : names)
            (void)trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key,
                                         trel_FoldCase(trel_Format(u"d5cdd505-2e9c-101b-9397-08002b2cf9ae %s", name)),
                                         REG_SZ, trel_ToUtf16LeBytes(u"31,4,1,1"));
    }
    // Restart the service.
    bool ok = admin->IsRunning(running) == S_OK;
    // The service is stopped only when it is running, then started; the first failing step skips
    // the rest and is logged, and the build goes on.
    if (ok && running)
        ok = admin->Stop() == S_OK;
    if (ok)
        ok = admin->Start() == S_OK;
    if (!ok)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelMSSearchIndexer::Init() -- Failed to start the Indexing Service.");
    trelDataManager dm;
    // IndexNeedsRebuild is 1 while the files are created and 0 afterwards, so a build cut short
    // leaves the flag set.
    settings.IndexNeedsRebuild = 1;
    (void)dm.SetGlobalSettings(settings); // a failed store keeps the old flag
    CreateIndexFiles();
    settings.IndexNeedsRebuild = 0;
    (void)dm.SetGlobalSettings(settings);
    end();
}

// Collects the tree's items under its read lock and indexes them after releasing it, so the tree
// is not locked during the file writes; ends by rescanning the catalog.
void trelMSSearchIndexer::CreateIndexFiles()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Creating index files.");
    struct Work {
        trelString name, revision, project;
        int library;
    };
    std::vector<Work> work;
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    {
        ReadWriteLock& lock = tree->GetLock();
        if (!lock.AcquireRead())
            return;
        trelMemTreeItem* root = tree->GetRoot();
        if (!root) {
            (void)lock.Release(ReadWriteLock::kRead); // the read taken just above
            return;
        }
        // Every path to an item is taken, as the tree holds it; the run map
        // keeps a revision from being written twice.
        std::vector<trelMemTreeItem*> pending{root};
        // Depth-first walk with an explicit stack; children are pushed in reverse so they are
        // popped in their listed order. Items of type 1 or 6 are not indexed, but their children
        // are walked.
        while (!pending.empty()) {
            trelMemTreeItem* item = pending.back();
            pending.pop_back();
            if (item->GetType() != 1 && item->GetType() != 6)
                work.push_back({item->GetName(), item->GetRevision(), item->GetProject(), item->GetLibraryValue()});
            trelMemTreeItemList children;
            item->GetChildren(children);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
        (void)lock.Release(ReadWriteLock::kRead); // the read taken above
    }
    for (const Work& w : work) {
        {
            trelPlainLock lock(m_lock);
            // Set just before each call, since AddDoc takes and clears m_libraryText; library
            // value 1 gives "1", 2 gives "2", anything else "0".
            m_libraryText = w.library == 1 ? u"1" : w.library == 2 ? u"2" : u"0";
        }
        (void)AddDoc(w.name, w.revision, w.project, true); // one without revisions has nothing to index
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Creating index files.");
    RescanCatalog();
}

// Makes sure the service runs (starting it when stopped), finds the catalog and starts it when it
// is not running; each failure is logged and stops the rest.
void trelMSSearchIndexer::RescanCatalog()
{
    std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
    if (!admin)
        return;
    bool running = false;
    std::unique_ptr<trelCatalogAdmin> catalog;
    bool ok = admin->IsRunning(running) == S_OK && (running || admin->Start() == S_OK) &&
              admin->GetCatalogByName(kCatalogName, catalog) == S_OK;
    if (!ok) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::RescanCatalog() -- Failed to get the the Trelwise catalog.");
        return;
    }
    bool catalogRunning = false;
    ok = admin->IsRunning(running) == S_OK && (running || admin->Start() == S_OK) &&
         catalog->IsCatalogRunning(catalogRunning) == S_OK && (catalogRunning || catalog->StartCatalog() == S_OK);
    if (!ok)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::RescanCatalog() -- Unable to merge the the Trelwise catalog.");
}

// Fills the status stage by stage and stops at the first missing stage: without the admin object
// nothing is set, so the status stays as built; slot 0 marks the admin, 1 the running service, 2
// the found catalog, 3 running and up to date, 4 and 5 the total and waiting document counts.
void trelMSSearchIndexer::GetCatalogStatus(trelCatalogStatus& status)
{
    std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
    if (!admin)
        return;
    status.SetValue(0, 1);
    bool running = false;
    if (admin->IsRunning(running) != S_OK)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::GetCatalogStatus() -- Failed to start the Indexing Service.");
    if (running)
        status.SetValue(1, 1);
    if (status.GetValue(1) == 0)
        return;
    std::unique_ptr<trelCatalogAdmin> catalog;
    if (admin->GetCatalogByName(kCatalogName, catalog) != S_OK || !catalog)
        return;
    status.SetValue(2, 1);
    bool catalogRunning = false, upToDate = false;
    // A catalog that is not running is started here, so reading the status can start it.
    if (catalog->IsCatalogRunning(catalogRunning) == S_OK && (catalogRunning || catalog->StartCatalog() == S_OK) &&
        catalog->IsUpToDate(upToDate) == S_OK && upToDate)
        status.SetValue(3, 1);
    else
        status.SetValue(3, 0);
    int32_t total = 0, waiting = 0;
    trelString location;
    // The location is set only when both counts were read.
    if (catalog->TotalDocumentCount(total) == S_OK) {
        status.SetValue(4, total);
        if (catalog->DocumentsToFilter(waiting) == S_OK) {
            status.SetValue(5, waiting);
            if (catalog->CatalogLocation(location) == S_OK)
                status.SetText(0, location);
        }
    }
    std::unique_ptr<trelScopeAdmin> scope;
    trelString path;
    if (catalog->GetScope(scope) == S_OK && scope && scope->Path(path) == S_OK)
        status.SetText(1, path);
}

bool trelMSSearchIndexer::IsServiceRunning()
{
    std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
    bool running = false;
    return admin && admin->IsRunning(running) == S_OK && running;
}

// Ready means the catalog exists, holds at least one document and has fewer than 32 waiting: 100
// in total with 31 waiting is ready, with 32 waiting it is not.
bool trelMSSearchIndexer::IsCatalogReady()
{
    trelCatalogStatus status;
    GetCatalogStatus(status);
    return status.GetValue(2) != 0 && status.GetValue(4) > 0 && status.GetValue(5) < 32;
}

// Deletes the index files before the service is reached, so they go even when no admin object is
// available, then removes the catalog and clears a set rebuild flag.
void trelMSSearchIndexer::RemoveCatalog()
{
    trelString indexFolder;
    {
        trelPlainLock lock(m_lock);
        indexFolder = m_indexFolder;
    }
    if (!indexFolder.empty() && indexFolder.back() == u'\\')
        indexFolder.pop_back();
    // Only the index files and the folders they leave empty go: an index
    // folder set to the vault's root must not take the vault with it.
    if (!indexFolder.empty()) {
        DeleteIndexFiles(indexFolder, 0);
        (void)trelFileSystem::RemoveDirectory(indexFolder); // only when empty
    }
    std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
    if (!admin)
        return;
    std::unique_ptr<trelCatalogAdmin> catalog;
    if (admin->GetCatalogByName(kCatalogName, catalog) == S_OK && catalog) {
        // running stays false when the query fails, and the service is then not restarted below.
        bool running = false;
        if (admin->IsRunning(running) != S_OK || (running && admin->Stop() != S_OK))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelMSSearchIndexer::RemoveCatalog() -- Failed to stop the Indexing Service.");
        // No handle to the catalog is held while it is removed.
        catalog.reset();
        bool ok = admin->RemoveCatalog(kCatalogName, true) == S_OK;
        // Start comes first in the expression, so the service is restarted even when removal
        // failed; ok stays false if either step failed.
        if (running)
            ok = admin->Start() == S_OK && ok;
        if (!ok)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelMSSearchIndexer::RemoveCatalog() -- Failed to remove the the Trelwise catalog.");
    }
    // The flag is cleared only when it is 1, so the settings are written only then.
    trelGlobalSettings settings;
    if (trelObjectManager* om = trel_GetObjectManager();
        om && om->GetGlobalSettings(settings) && settings.IndexNeedsRebuild == 1) {
        settings.IndexNeedsRebuild = 0;
        (void)trelDataManager().SetGlobalSettings(settings);
    }
}

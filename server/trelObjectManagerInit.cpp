// The object manager's start-up sequence.
#include "foundation/trelCrashHandler.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFileData.h"
#include "lifecycle/trelCheckIn2.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigEntry.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelRefQueueEntry.h"
#include "tree/trelTree.h"
#include "tree/trelTreeInfo.h"

#include <memory>

namespace {
// Project names used by FindLibraryProject: the first is the kind-1 fallback, and the second is a
// substring a kind-2 project must contain.
constexpr char16_t kGearcrateReferences[] = u"Gearcrate References";
constexpr char16_t kStandardLibraryReferences[] = u"Standard Library References";
} // namespace

// Brings up the object manager's parts in a fixed order and always returns true; build failures
// are only logged. As the steps go, stage passes a position and a step number to SetStartupStatus.
bool trelObjectManager::Init(bool validate)
{
    auto stage = [this](int position, int number) { SetStartupStatus(false, 0, 100, position, number); };
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing object manager.");
    trel_InstallCrashHandler();
    stage(47, 8);
    // The data cache is set up first because InitRevisionManager later reads its tables through
    // the cache. It also takes a status view from the status manager loaded next.
    m_dataCache.Init(validate);
    GetStatusManager()->Load();
    InitProjects();
    m_custPropDefs.Load(trelCustPropDefsManager::kCustom);
    m_configPropDefs.Load(trelCustPropDefsManager::kConfiguration);
    stage(50, 9);
    m_userManager.Init();
    InitAccessManager();
    if (validate) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Start: Rebuilding project tree info.");
        stage(53, 10);
        if (!trelTreeInfo().Build())
            trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::Init() -- Some projects keep their tree info.");
        trel_LogMessage(TREL_LOG_NORMAL, u"End: Finished rebuilding project tree info.");
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Not rebuilding project tree info.");
    }
    stage(55, 11);
    LoadCadStores();
    // Global settings are loaded before CheckInQueuedReferences, whose FindLibraryProject reads
    // the library folders and projects from them.
    InitGlobalSettings();
    InitDocTypes();
    dpInitialize();
    // Its result is not examined, and a scheme whose Init failed is still published.
    InitRevisionManager();
    // The queues take their own copies of the tables.
    if (std::unique_ptr<trelFileData> queue{GetServerObject(TREL_REFERENCES_QUEUE_FILE)})
        m_referencesQueue.Attach(*queue);
    if (std::unique_ptr<trelFileData> queue{GetServerObject(TREL_EXT_WHEREUSED_QUEUE_FILE)})
        m_extWhereUsedQueue.Attach(*queue);
    if (validate) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Start: Rebuilding project trees.");
        stage(60, 12);
        if (trelTree().Build() != 0) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelServer::Init() -- Found errors in building project trees, autorebuilding.");
            (void)trelTree().Build(); // the second run's result is not examined
        }
        trel_LogMessage(TREL_LOG_NORMAL, u"End: Finished rebuilding project trees.");
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Not rebuilding project trees.");
    }
    (void)trelTree().CheckAllProjects(); // always 1; each damaged tree is rebuilt and logged
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing object manager.");
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing memory tree cache.");
    stage(63, 13);
    InitMemTree();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing memory tree cache.");
    m_createdTimeManager.Init();
    stage(65, 14);
    InitNonRevisionManagedFolders();
    // Runs last, once the references queue is attached and the trees are built; its result is
    // ignored.
    CheckInQueuedReferences();
    return true;
}

// project is both in and out. On most paths that do not locate the file, a value the caller passed
// in counts as a find, and an empty file name returns false without touching it.
bool trelObjectManager::FindLibraryProject(trelStringView fileName, int kind, trelString& project)
{
    if (fileName.empty())
        return false;
    trelGlobalSettings settings;
    GetGlobalSettings(settings);
    const trelStringArray& folders = settings.GearcrateFolders;
    const trelStringArray& projects = settings.GearcrateProjects;
    trelString found;
    if (kind == 1) {
        bool missingEntry = false;
        // Kind 1 walks the folders in order. A folder without a project entry is noted and
        // skipped, a folder that does not exist ends the search, and a file found in a folder's
        // tree selects that folder's project.
        for (size_t i = 0; i < folders.size(); ++i) {
            if (i >= projects.size()) {
                missingEntry = true;
                continue;
            }
            if (!trel_DirectoryExists(folders[i]))
                return !project.empty();
            if (trel_FindFileInTree(folders[i], fileName, found)) {
                project = projects[i];
                return true;
            }
        }
        // Example: folders F1 and F2 with only project P1 and no hit in F1 gives no fallback, so
        // the caller's project decides the result.
        if (missingEntry)
            return !project.empty();
        project = kGearcrateReferences;
        return true;
    }
    // Kind 2 searches only projects whose name contains Standard Library References, and it skips
    // folders that do not exist rather than stopping.
    if (kind == 2 && !folders.empty() && !projects.empty()) {
        for (size_t i = 0; i < projects.size() && i < folders.size(); ++i) {
            if (projects[i].find(kStandardLibraryReferences) == trelString::npos)
                continue;
            if (trel_DirectoryExists(folders[i]) && trel_FindFileInTree(folders[i], fileName, found)) {
                project = projects[i];
                return true;
            }
        }
    }
    return !project.empty();
}

namespace {

constexpr char16_t kNotRevisionManaged[] = u"Not Revision Managed";

// The start-up check-in of a document that turned up for a queued
// reference: a "Not Revision Managed" document of the project, with one
// configuration named as the queue row records it.
trelError CheckInQueuedTarget(const trelString& target, const trelString& project, const trelString& configuration)
{
    trelDocRevInfo2 revision;
    revision.SetRev(kNotRevisionManaged);
    if (trelConfigEntry* entry = revision.GetConfigInfo()->AddEntry())
        entry->SetName(configuration);
    trelCheckInInfo info(target, kNotRevisionManaged, project, u"", u"", 0, 0, &revision, trelCheckInInfo::kCheckIn, 1,
                         u"", false);
    trelError error;
    (void)trelCheckIn2().Execute(info, error); // the result is in error too
    if (error.GetCode() != 0)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelObjectManager::CheckInQueuedReferences() -- check-in of %s into %s failed (%d); the "
                        u"queued reference is kept.",
                        target, project, static_cast<int>(error.GetCode()));
    return error;
}

} // namespace

// Resolves queued references at start-up. Rows whose target is empty or already present are
// dropped, and rows whose source is empty or missing stay. Otherwise the target is checked in, and
// the row is dropped only on success. Returns false only when there is no queue.
bool trelObjectManager::CheckInQueuedReferences()
{
    trelRefQueueManager* queue = GetReferencesQueue();
    if (!queue)
        return false;
    bool removed = false;
    // Rows are walked from the last back so that RemoveRow does not shift rows still to be
    // visited.
    for (int row = queue->GetRowCount() - 1; row >= 0; --row) {
        trelRefQueueEntry entry;
        if (!queue->GetRow(row, entry))
            continue;
        const trelString& source = entry.GetDocument();
        const trelString& target = entry.GetReferencedDocument();
        if (target.empty() || dpExists(target, u"")) {
            removed = queue->RemoveRow(row) || removed;
            continue;
        }
        if (source.empty() || !dpExists(source, u""))
            continue;
        if (IsNotRevisionManaged(source, u"")) {
            trelString project;
            dpGetProject(source, project);
            // A failed check-in keeps the row: the reference is not lost.
            if (CheckInQueuedTarget(target, project, entry.GetReferencedConfiguration()).GetCode() == 0)
                removed = queue->RemoveRow(row) || removed;
            continue;
        }
        trelDataManager dm;
        std::unique_ptr<trelItemData> references(dm.GetItemData(source, entry.GetRevision(), 1, u"", false));
        if (!references)
            continue;
        for (int r = 0; r < references->GetRowCount(); ++r) {
            const trelString name = references->GetCellString(r, 0);
            // The target is matched case-insensitively against the source revision's reference
            // rows, and the check-in uses the row's spelling of the name.
            if (name.empty() || dpExists(name, u"") || trel_FoldCase(name) != trel_FoldCase(target))
                continue;
            trelString project;
            // project starts empty, so kind 1 succeeds with the fallback unless a folder is
            // missing or lacks a project entry. Kind 2 succeeds only when the file is found, and
            // other kinds never do.
            if (!FindLibraryProject(target, references->GetCellInt(r, 6), project))
                continue;
            if (CheckInQueuedTarget(name, project, entry.GetReferencedConfiguration()).GetCode() == 0)
                removed = queue->RemoveRow(row) || removed;
            // Only the first matching reference is tried, whether or not its check-in succeeds.
            break;
        }
    }
    // The queue is saved only when a row was removed, and a failed save is logged while the call
    // still returns true.
    if (removed && !queue->Flush())
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelObjectManager::CheckInQueuedReferences() -- the queue could not be saved.");
    return true;
}

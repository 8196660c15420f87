// The object manager's start-up sequence.
#include "foundation/trelCrashHandler.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "server/trelObjectManager.h"

namespace {
constexpr char16_t kGearcrateReferences[] = u"Gearcrate References";
constexpr char16_t kStandardLibraryReferences[] = u"Standard Library References";
}  // namespace

bool trelObjectManager::Init(bool validate)
{
    auto stage = [this](int position, int number) { SetStartupStatus(false, 0, 100, position, number); };
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing object manager.");
    trel_InstallCrashHandler();
    stage(47, 8);
    m_dataCache.Init(validate);
    GetStatusManager()->Load();
    InitProjects();
    stage(50, 9);
    if (validate) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Start: Rebuilding project tree info.");
        stage(53, 10);
        trel_LogMessage(TREL_LOG_NORMAL, u"End: Finished rebuilding project tree info.");
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Not rebuilding project tree info.");
    }
    stage(55, 11);
    InitGlobalSettings();
    InitDocTypes();
    dpInitialize();
    InitRevisionManager();
    if (validate) {
        trel_LogMessage(TREL_LOG_NORMAL, u"Start: Rebuilding project trees.");
        stage(60, 12);
        trel_LogMessage(TREL_LOG_NORMAL, u"End: Finished rebuilding project trees.");
    } else {
        trel_LogMessage(TREL_LOG_NORMAL, u"Not rebuilding project trees.");
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing object manager.");
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing memory tree cache.");
    stage(63, 13);
    InitMemTree();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing memory tree cache.");
    m_createdTimeManager.Init();
    stage(65, 14);
    InitNonRevisionManagedFolders();
    CheckInQueuedReferences();
    return true;
}

bool trelObjectManager::InitNonRevisionManagedFolders()
{
    InitLibraryComponentsProject(false);
    return true;
}

bool trelObjectManager::InitLibraryComponentsProject(bool /*force*/) { return true; }

bool trelObjectManager::FindLibraryProject(trelStringView fileName, int kind, trelString& project)
{
    if (fileName.empty()) return false;
    trelGlobalSettings settings;
    GetGlobalSettings(settings);
    const trelStringArray& folders = settings.GearcrateFolders;
    const trelStringArray& projects = settings.GearcrateProjects;
    trelString found;
    if (kind == 1) {
        bool missingEntry = false;
        for (size_t i = 0; i < folders.size(); ++i) {
            if (i >= projects.size()) {
                missingEntry = true;
                continue;
            }
            if (!trel_DirectoryExists(folders[i])) return !project.empty();
            if (trel_FindFileInTree(folders[i], fileName, found)) {
                project = projects[i];
                return true;
            }
        }
        if (missingEntry) return !project.empty();
        project = kGearcrateReferences;
        return true;
    }
    if (kind == 2 && !folders.empty() && !projects.empty()) {
        for (size_t i = 0; i < projects.size() && i < folders.size(); ++i) {
            if (projects[i].find(kStandardLibraryReferences) == trelString::npos) continue;
            if (trel_DirectoryExists(folders[i]) && trel_FindFileInTree(folders[i], fileName, found)) {
                project = projects[i];
                return true;
            }
        }
    }
    return !project.empty();
}

bool trelObjectManager::CheckInQueuedReferences() { return false; }

// The start-up's library projects: every standard-parts and standard-library
// folder of the global settings becomes an unrestricted project, filed
// under "Library Components".
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectInfo.h"

namespace {

// Parent project under which every library project is filed; InitLibraryComponentsProject creates
// it.
constexpr char16_t kLibraryComponents[] = u"Library Components";
// Name given only to the first folder that passes the standard-parts check.
constexpr char16_t kGearcrateReferences[] = u"Gearcrate References";
constexpr char16_t kStandardLibraryReferences[] = u"Standard Library References";

// Numbered library project name, for example 2 gives "Standard Library References-2".
trelString StandardLibraryProject(int number)
{
    return trel_Format(u"%s-%d", kStandardLibraryReferences, number);
}

// Sets the project's parent to "Library Components" and writes its
// attributes back.
void FileUnderLibrary(trelDataManager& dm, trelStringView project)
{
    trelProjectInfo info;
    // A project whose attributes cannot be read is left alone, and nothing is logged.
    if (!dm.GetProjectInfo(project, trelStringView(), info).ok())
        return;
    info.SetParentProject(kLibraryComponents);
    // Only the parent changes; the other attributes read above are written back as they were, and
    // a failure is logged with its code.
    if (const trelResult filed = dm.SetProjectInfo(project, info, trelStringView()); !filed.ok())
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelObjectManager::InitLibraryComponentsProject() -- Unable to file %s under %s (%d)",
                        project, kLibraryComponents, filed.code());
}

} // namespace

// Creates one unrestricted project per configured folder when the settings list fewer projects
// than folders. It records each name at the folder's index, files the projects under the parent,
// and saves the settings only if it made any. It always returns true.
bool trelObjectManager::InitNonRevisionManagedFolders()
{
    trelGlobalSettings settings;
    GetGlobalSettings(settings);
    // Copied because projects is a reference into settings that is resized below.
    const trelStringArray folders = settings.GearcrateFolders;
    trelStringArray& projects = settings.GearcrateProjects;
    bool made = false;
    // When there are as many projects as folders, nothing is created; this is why a second start
    // changes nothing. Otherwise every folder is walked again.
    if (!folders.empty() && projects.size() < folders.size()) {
        trelDataManager dm;
        int partsCounter = 1;
        int libraryCounter = 1;
        for (size_t i = 0; i < folders.size(); ++i) {
            const trelString& folder = folders[i];
            trelString name;
            // A folder takes the standard-parts branch only if it exists and
            // trel_IsGearcrateFolder accepts it.
            if (trel_DirectoryExists(folder) && trel_IsGearcrateFolder(folder)) {
                if (partsCounter == 1) {
                    name = kGearcrateReferences;
                } else {
                    // A second standard-parts folder takes the current library number, which this
                    // branch does not advance, and the warning is logged.
                    name = StandardLibraryProject(libraryCounter);
                    trel_LogMessage(TREL_LOG_ERRORA,
                                    u"trelObjectManager::InitNonRevisionManagedFolders() -- Found second directory "
                                    u"that looks like gearcrate: %s, This could cause unexpected behavior",
                                    folder);
                }
                ++partsCounter;
            } else {
                // Plain and missing folders take the next number: "plain;missing" gives -1 and -2.
                // A missing folder still gets a project, with the error logged.
                name = StandardLibraryProject(libraryCounter++);
                if (!trel_DirectoryExists(folder))
                    trel_LogMessage(TREL_LOG_ERRORA,
                                    u"trelObjectManager::InitNonRevisionManagedFolders() -- Unable to open "
                                    u"non-revision managed project directory: %s, creating empty project: %s",
                                    folder, name);
            }
            // An unrestricted project over the folder: its documents are
            // not revision-managed.
            trelProjectInfo info;
            info.SetDescription(name);
            // Flag 0 and the folder as attribute text appear in attributes.trel as "0" and the
            // folder path.
            info.SetAttributeFlag(0);
            info.SetAttributeText(folder);
            // A nonzero code is only logged; the name is still recorded in the settings and counts
            // as made.
            const int code = dm.CreateProject(name, info, trelStringView());
            if (code != 0)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::InitNonRevisionManagedFolders() -- Unable to create project %s "
                                u"(%d)",
                                name, code);
            // Grows the list so that project i lines up with folder i.
            if (projects.size() <= i)
                projects.resize(i + 1);
            projects[i] = name;
            made = true;
        }
    }
    // Runs on every call, whether or not projects were made, so existing library projects get
    // filed under the parent.
    InitLibraryComponentsProject(false);
    if (made) {
        // The settings are written back only when the list changed.
        if (const trelResult saved = trelDataManager().SetGlobalSettings(settings); !saved.ok())
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelObjectManager::InitNonRevisionManagedFolders() -- Unable to save the global "
                            u"settings (%d)",
                            saved.code());
    }
    return true;
}

// Creates the parent when it is missing and either force is set or a library project exists, then
// files every existing library project under it. When the parent exists, it only refiles Gearcrate
// References if that project's parent differs. It always returns true.
bool trelObjectManager::InitLibraryComponentsProject(bool force)
{
    trelDataManager dm;
    if (!ProjectExists(kLibraryComponents)) {
        bool anyLibrary = ProjectExists(kGearcrateReferences);
        // Looks for numbers 0 through 2 only, stopping at the first one found.
        for (int n = 0; n <= 2 && !anyLibrary; ++n)
            anyLibrary = ProjectExists(StandardLibraryProject(n));
        // Without force and with no library project, no parent is made.
        if (force || anyLibrary) {
            trelProjectInfo info;
            info.SetDescription(kLibraryComponents);
            const int code = dm.CreateProject(kLibraryComponents, info, trelStringView());
            if (code != 0)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::InitLibraryComponentsProject() -- Unable to create project %s "
                                u"(%d)",
                                kLibraryComponents, code);
        }
        if (ProjectExists(kGearcrateReferences))
            FileUnderLibrary(dm, kGearcrateReferences);
        trelGlobalSettings settings;
        GetGlobalSettings(settings);
        // Tries numbers 0 through the list size plus 4; two listed projects give 0 through 6.
        const int count = static_cast<int>(settings.GearcrateProjects.size()) + 5;
        for (int n = 0; n < count; ++n) {
            const trelString project = StandardLibraryProject(n);
            if (ProjectExists(project))
                FileUnderLibrary(dm, project);
        }
    } else if (ProjectExists(kGearcrateReferences)) {
        trelProjectInfo info;
        // The parent is compared ignoring case, so a matching parent in any case is not rewritten.
        if (dm.GetProjectInfo(kGearcrateReferences, trelStringView(), info).ok() &&
            !trel_EqualsNoCase(info.GetParentProject(), kLibraryComponents))
            FileUnderLibrary(dm, kGearcrateReferences);
    }
    return true;
}

/*
 * Builds the vault's paths from the vault root and checked names, and makes the obsolete folders
 * and their uniquely dated entry names. Each path function reads the root, checks every name
 * before joining it, and returns the empty string on any refusal. Functions built on others, such
 * as GetRevFilePath on GetDocFolder and GetObsoleteDocPath on GetProjectObsoleteFolder, pass that
 * empty result on. The dated names read one process-wide clock hook, which tests replace through
 * trel_SetDatedNameClock.
 */
#include "foundation/trelFS.h"

#include "foundation/trelFileNames.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <atomic>
#include <ctime>
#include <unordered_set>

namespace {

// nullptr selects the system clock; the pointer is atomic, so setting it while another thread
// reads it is well defined.
std::atomic<trelDatedNameClock> g_clock{nullptr};

// Seconds since 1970, from the installed clock when there is one, else from std::time.
int64_t Now()
{
    trelDatedNameClock c = g_clock.load();
    if (c)
        return c();
    return static_cast<int64_t>(std::time(nullptr));
}

// The root, or empty when there is none.
trelString Root()
{
    return trel_GetVaultRoot();
}

// The document's folder name, or empty when the name or its folder name is
// not a safe component ("__" would become "..") or is one a project folder
// keeps for itself (a document "tvxrc" has no folder).
trelString SafeFolderName(trelStringView name)
{
    if (!trel_IsSafeName(name))
        return {};
    trelString folder = trel_FileNameToFolderName(name);
    return trel_IsSafeName(folder) && !trel_IsReservedDocFolderName(folder) ? folder : trelString();
}

// An empty folder stays empty. An existing directory is not made again. A folder that cannot be
// made, for example because its project folder is missing, gives the empty result.
trelString EnsureFolder(trelString folder, bool create)
{
    if (folder.empty())
        return folder;
    if (create && !trelFileSystem::IsDirectory(folder) && trelFileSystem::CreateDirectory(folder) != kWinErrorSuccess)
        return {};
    return folder;
}

} // namespace

trelString trelFS::GetProjectFolder(trelStringView project)
{
    trelString root = Root();
    if (root.empty() || !trel_IsSafeName(project))
        return {};
    // The root already ends in '\', so no separator goes before "projects".
    return trel_Format(u"%sprojects\\%s", root, project);
}

trelString trelFS::GetDocFolder(trelStringView name, trelStringView project)
{
    trelString path = Root();
    trelString folder = SafeFolderName(name);
    if (path.empty() || folder.empty() || !trel_IsSafeName(project))
        return {};
    // <root>projects\<project>\<folder>, built in place: every table read
    // of a document comes here.
    constexpr trelStringView kProjects = u"projects\\";
    // One allocation for the whole path: the sizes are those of the four parts appended below, and
    // the 1 is the backslash.
    path.reserve(path.size() + kProjects.size() + project.size() + 1 + folder.size());
    path += kProjects;
    path += project;
    path += u'\\';
    path += folder;
    return path;
}

trelString trelFS::GetRevFilePath(trelStringView name, trelStringView revision, trelStringView project)
{
    // GetDocFolder has checked the name, its folder and the project; only the label is checked
    // here. Example: "d.txt", "A/1", "P1" under "\srv\vault\" give
    // "\srv\vault\projects\P1\d_txt\A/1\_txt", and a name with no extension, such as "readme",
    // ends in "\_".
    trelString docFolder = GetDocFolder(name, project);
    if (docFolder.empty() || !trel_IsSafeRevisionLabel(revision))
        return {};
    return trel_Format(u"%s\\%s\\_%s", docFolder, revision, trel_GetExtension(name));
}

trelString trelFS::GetLatestFilePath(trelStringView project, trelStringView fileName)
{
    trelString root = Root();
    if (root.empty() || !trel_IsSafeName(project) || !trel_IsSafeName(fileName))
        return {};
    return trel_Format(u"%sprojects\\%s\\latest\\%s", root, project, fileName);
}

trelString trelFS::GetProjectObsoleteFolder(trelStringView project, bool create)
{
    trelString root = Root();
    if (root.empty() || !trel_IsSafeName(project))
        return {};
    // With create false the path is only built and nothing is touched on disk.
    return EnsureFolder(trel_Format(u"%sprojects\\%s\\obsolete", root, project), create);
}

trelString trelFS::GetObsoleteDocPath(trelStringView name, trelStringView project, bool create)
{
    // The folder name is checked first, so an unacceptable document name never makes the project's
    // obsolete folder.
    trelString folderName = SafeFolderName(name);
    if (folderName.empty())
        return {};
    trelString obsolete = GetProjectObsoleteFolder(project, create);
    if (obsolete.empty())
        return {};
    trelString dated = trel_GetUniqueDatedName(obsolete, folderName);
    if (dated.empty())
        return {};
    return trel_Format(u"%s\\%s", obsolete, dated);
}

trelString trelFS::GetVaultObsoletePath(trelStringView name, bool create)
{
    trelString root = Root();
    // An empty name is allowed here and asks for the vault's obsolete folder itself; any other
    // name must pass trel_IsSafeName.
    if (root.empty() || (!name.empty() && !trel_IsSafeName(name)))
        return {};
    trelString obsolete = EnsureFolder(trel_Format(u"%sobsolete", root), create);
    // For an empty name the folder path is the answer, made first when create is set.
    if (obsolete.empty() || name.empty())
        return obsolete;
    trelString dated = trel_GetUniqueDatedName(obsolete, name);
    if (dated.empty())
        return {};
    return trel_Format(u"%s\\%s", obsolete, dated);
}

void trel_SetDatedNameClock(trelDatedNameClock clock)
{
    g_clock.store(clock);
}

trelString trel_GetUniqueDatedName(trelStringView folder, trelStringView name)
{
    // Entries are matched by folded case, so an entry "BRACKET_mbfprt_..." blocks
    // "bracket_mbfprt_..." just as a lower-case one would.
    trelString lower = trel_FoldCase(name);
    std::unordered_set<trelString> taken; // folded names of the folder that begin with the name
    std::vector<trelFileInfo> entries;
    // A folder that cannot be listed, a missing one for instance, counts as holding nothing, so
    // the first candidate is returned.
    if (trelFileSystem::ListDirectory(folder, entries) == kWinErrorSuccess)
        for (const auto& e : entries) {
            trelString folded = trel_FoldCase(e.name);
            // Every candidate starts with the folded name, so only entries that start with it can
            // collide; the set keeps just those.
            if (folded.compare(0, lower.size(), lower) == 0)
                taken.insert(std::move(folded));
        }
    // The clock is read once; each taken candidate moves on by a second, so
    // the answer never waits and is found within the folder's matching
    // entries plus one.
    const int64_t start = Now();
    for (uint32_t tries = 0; tries < 99999999u; ++tries) {
        // Each try is one second past the single clock reading. With the names for start, start+1
        // and start+2 taken, tries 0 to 2 hit the set and try 3 returns the name for start+3.
        time_t t = static_cast<time_t>(start + tries);
        struct tm local {};
        localtime_r(&t, &local);
        // tm_mon counts from 0, hence the +1; tm_year counts from 1900, and % 100 keeps its last
        // two digits, so each field fills exactly two digits.
        trelString candidate =
            lower + trel_Format(u"_Date_%02d%02d%02d_Time_%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
                                local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
        // The candidate's "Date" and "Time" parts hold capitals, so it is folded before it is
        // looked up among the folded entries.
        if (taken.find(trel_FoldCase(candidate)) == taken.end())
            return candidate;
    }
    return {};
}

// The client-update folders that the data port serves.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelSafeName.h"
#include "platform/trelFileSystem.h"

#include <vector>

namespace {

// True when the path names a folder that is not a symbolic link.
bool IsPlainFolder(const trelString& path)
{
    // A path whose information cannot be read counts as no plain folder, so a missing folder and a
    // link to a folder both give false.
    trelFileInfo info;
    return trelFileSystem::GetInfo(path, info) == kWinErrorSuccess && !info.isSymlink && info.isDirectory;
}

// Each folder's own entries first, then the contents of its sub-folders in
// turn. Symbolic links are skipped: neither listed nor followed.
void ListUpdateFolder(const trelString& folder, const trelString& prefix, trelStringArray& files)
{
    // A folder that cannot be listed adds nothing; entries gathered for earlier folders stay in
    // files.
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return;
    // Sub-folder names are held back so every entry of this folder is listed before any deeper
    // one, giving a.dll, sub\, z.txt, then sub\b.dll.
    trelStringArray subFolders;
    for (const trelFileInfo& entry : entries) {
        if (entry.isSymlink)
            continue;
        if (entry.isDirectory) {
            // A folder is listed with a trailing backslash so it can be told from a file.
            files.push_back(prefix + entry.name + u'\\');
            subFolders.push_back(entry.name);
        } else {
            files.push_back(prefix + entry.name);
        }
    }
    // The recursion carries the full path for reading and the prefix relative to the update folder
    // for the names it lists.
    for (const trelString& name : subFolders)
        ListUpdateFolder(folder + name + u'\\', prefix + name + u'\\', files);
}

} // namespace

trelString trelDataManager::GetClientUpdateArea()
{
    trelString module;
    if (!trel_GetClientModulePath(module))
        return trelString();
    size_t slash = module.rfind(u'\\');
    if (slash == trelString::npos || slash == 0)
        return trelString();
    return module.substr(0, slash) + u"\\updates\\";
}

int trelDataManager::FindClientUpdateFolder(int clientType, int platform, trelString& folder,
                                            trelString& relativeFolder)
{
    // Both outputs are cleared first so any failure leaves them empty.
    folder.clear();
    relativeFolder.clear();
    trelStringArray names;
    trel_GetClientFolderNames(clientType, platform, names);
    // 51 means this client type and platform have no folder names; 52 below means names exist but
    // none is a plain folder under latest.
    if (names.empty())
        return 51;
    // Names are tried in the order given and the first that exists wins.
    for (const trelString& name : names) {
        if (name.empty())
            continue;
        trelString area = GetClientUpdateArea();
        if (area.empty())
            continue;
        trelString candidate = area + u"latest\\" + name;
        // Both latest and the candidate must be real folders, not links, so a linked client folder
        // is never chosen.
        if (IsPlainFolder(area + u"latest") && IsPlainFolder(candidate)) {
            folder = candidate;
            relativeFolder = u"latest\\" + name;
            return 0;
        }
    }
    return 52;
}

int trelDataManager::CheckClientUpdates(int clientType, int platform)
{
    trelString folder, relativeFolder;
    int result = FindClientUpdateFolder(clientType, platform, folder, relativeFolder);
    if (result != 0)
        return result;
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder + u'\\', entries) != kWinErrorSuccess)
        return 51;
    // Any entry that is not a symbolic link, a sub-folder included, counts as an update; a folder
    // that is empty or holds only links gives 51.
    for (const trelFileInfo& entry : entries)
        if (!entry.isSymlink)
            return 0;
    return 51;
}

int trelDataManager::GetClientUpdateFiles(int clientType, int platform, trelString& relativeFolder,
                                          trelStringArray& files)
{
    // files is cleared even on failure, and relativeFolder stays empty unless a folder is found.
    files.clear();
    trelString folder;
    int result = FindClientUpdateFolder(clientType, platform, folder, relativeFolder);
    if (result == 0)
        ListUpdateFolder(folder + u'\\', trelString(), files);
    return result;
}

bool trelDataManager::ResolveClientUpdateFile(trelStringView relativeName, trelString& path)
{
    path.clear();
    trelString current = GetClientUpdateArea();
    if (current.empty())
        return false;
    // Every component is checked before anything is looked up.
    std::vector<trelStringView> components;
    // A leading, doubled or trailing backslash yields an empty component, and each component,
    // empty ones included, must pass trel_IsSafeName before any lookup.
    size_t start = 0;
    for (;;) {
        size_t sep = relativeName.find(u'\\', start);
        trelStringView component =
            relativeName.substr(start, sep == trelStringView::npos ? trelStringView::npos : sep - start);
        if (!trel_IsSafeName(component))
            return false;
        components.push_back(component);
        if (sep == trelStringView::npos)
            break;
        start = sep + 1;
    }
    // Then each step is looked at on its own, so that no link on the way is
    // followed.
    for (size_t i = 0; i < components.size(); ++i) {
        current += components[i];
        trelFileInfo info;
        // Each prefix is looked up on its own, so a linked folder anywhere on the way fails here
        // before anything below it is read.
        if (trelFileSystem::GetInfo(current, info) != kWinErrorSuccess || info.isSymlink)
            return false;
        bool last = i + 1 == components.size();
        // Every step but the last must be a folder and the last must be a file, so a name ending
        // at a folder resolves to nothing.
        if (last ? info.isDirectory : !info.isDirectory)
            return false;
        if (!last)
            current += u'\\';
    }
    // path is set only on success; every refusal leaves it cleared.
    path = current;
    return true;
}

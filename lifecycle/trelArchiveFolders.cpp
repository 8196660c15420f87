/*
 * Checks the archive directory set in the global settings and creates it through a transaction
 * when it is missing. It also splits a revision's archive data "name\label" into its name and
 * joins directory, name and label back into a folder path.
 */
#include "lifecycle/trelArchiveFolders.h"

#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelTransaction.h"
#include "records/trelGlobalSettings.h"

namespace {

constexpr int32_t kArchiveDirectoryUnusable = 851;

} // namespace

bool trel_GetArchiveDirectory(const trelGlobalSettings& settings, trelString& directory)
{
    directory.clear();
    trelString path = settings.ArchiveDirectory;
    // Example: "\srv\archive\\" becomes "\srv\archive". A lone "\" stays as it is and then fails
    // the size check.
    while (path.size() > 1 && path.back() == u'\\')
        path.pop_back();
    // Absolute in the program's form: it begins with '\' ("\srv\archive").
    if (path.size() < 2 || path.front() != u'\\')
        return false;
    size_t start = 0;
    // For "\srv\a" the components are "", "srv" and "a". Empty components pass, and start ends at
    // size+1 after the last one.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == trelString::npos)
            end = path.size();
        const trelStringView component(path.data() + start, end - start);
        if (component == u"." || component == u".." || component.find(u'/') != trelStringView::npos)
            return false;
        start = end + 1;
    }
    directory = std::move(path);
    return true;
}

int32_t trel_PrepareArchiveDirectory(const trelGlobalSettings& settings, trelString& directory)
{
    if (!trel_GetArchiveDirectory(settings, directory))
        return kArchiveDirectoryUnusable;
    if (trel_IsDirectory(directory))
        return 0;
    trelTransaction transaction;
    transaction.AddAction(std::make_unique<trelActionCreateDirectory>(directory));
    // Any failure to create the directory gives the same code as an unusable setting.
    return transaction.Perform(true, true) ? 0 : kArchiveDirectoryUnusable;
}

bool trel_SplitArchiveData(trelStringView data, trelStringView label, trelString& datedName)
{
    datedName.clear();
    if (label.empty() || !trel_IsSafeRevisionLabel(label) || data.size() < label.size() + 1)
        return false;
    // Example: data "old\A" with label "A" gives split 3, data[3] is '\', and the name is "old".
    // Data "\A" gives an empty name, which is accepted.
    const size_t split = data.size() - label.size() - 1;
    if (data[split] != u'\\' || data.substr(split + 1) != label)
        return false;
    const trelStringView name = data.substr(0, split);
    if (!name.empty() && !trel_IsSafeName(name))
        return false;
    datedName.assign(name);
    return true;
}

trelString trel_ArchiveRevisionFolder(trelStringView directory, trelStringView datedName, trelStringView label)
{
    trelString folder(directory);
    // With an empty name the folder is "directory\label".
    if (!datedName.empty()) {
        folder += u'\\';
        folder += datedName;
    }
    folder += u'\\';
    folder += label;
    return folder;
}

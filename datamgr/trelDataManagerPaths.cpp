// The data manager's document pool shortcuts, the paths of documents and
// revisions, and the table getters and copies that rest on them.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFormat.h"
#include "records/trelHistoryData.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelOwnerData.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <memory>

namespace {

// Returns the given project, or the document's pool project when none is given; stays empty when
// neither yields one.
trelString PoolProject(trelStringView document, trelStringView project)
{
    trelString resolved(project);
    if (resolved.empty())
        trelDataManager::GetDocumentProject(document, resolved);
    return resolved;
}

// Returns the given revision, or the document's latest revision from the pool when none is given.
trelString PoolRevision(trelStringView document, trelStringView revision)
{
    trelString resolved(revision);
    if (resolved.empty())
        trelDataManager::GetLatestRevision(document, resolved);
    return resolved;
}

// The revision folder of a document whose project and revision are known.
trelString RevisionFolder(trelStringView document, trelStringView revision, trelStringView project)
{
    // Empty when no document folder can be built or the label fails trel_IsSafeRevisionLabel;
    // otherwise the label is appended as one more path level.
    const trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty() || !trel_IsSafeRevisionLabel(revision))
        return trelString();
    return trel_Format(u"%s\\%s", folder, revision);
}

} // namespace

void trelDataManager::GetDocumentProject(trelStringView document, trelString& project)
{
    // Cleared first, so with no object manager the caller gets an empty project rather than
    // whatever the string held before.
    project.clear();
    if (trelObjectManager* om = trel_GetObjectManager())
        om->dpGetProject(document, project);
}

void trelDataManager::GetLatestRevision(trelStringView document, trelString& revision)
{
    // Cleared first for the same reason as the project lookup.
    revision.clear();
    if (trelObjectManager* om = trel_GetObjectManager())
        om->dpGetLatestRevision(document, revision);
}

trelString trelDataManager::GetDocumentFolder(trelStringView document, trelStringView project)
{
    const trelString folder = trelFS::GetDocFolder(document, PoolProject(document, project));
    // The trailing backslash lets callers append a file name directly, as in "%sowner.trel"; an
    // empty folder stays empty, never a lone backslash.
    return folder.empty() ? folder : folder + u'\\';
}

trelString trelDataManager::GetRevisionFolder(trelStringView document, trelStringView revision, trelStringView project)
{
    // Revision and project are each filled from the pool when passed empty, before the safe-label
    // check.
    return RevisionFolder(document, PoolRevision(document, revision), PoolProject(document, project));
}

trelString trelDataManager::GetRevisionFilePath(trelStringView project, trelStringView document,
                                                trelStringView revision)
{
    return trelFS::GetRevFilePath(document, PoolRevision(document, revision), PoolProject(document, project));
}

trelString trelDataManager::GetPreviewBitmapPath(trelStringView project, trelStringView document,
                                                 trelStringView revision)
{
    const trelString folder =
        RevisionFolder(document, PoolRevision(document, revision), PoolProject(document, project));
    // The preview sits inside the revision folder as "_" followed by the name, giving
    // folder\__TREL_PREVIEW_BITMAP.
    return folder.empty() ? folder : trel_Format(u"%s\\_%s", folder, u"_TREL_PREVIEW_BITMAP");
}

trelString trelDataManager::GetLatestFilePath(trelStringView project, trelStringView document)
{
    return trelFS::GetLatestFilePath(PoolProject(document, project), document);
}

trelString trelDataManager::GetTempFolder()
{
    const trelString root = trel_GetVaultRoot();
    // "_temp" is appended to the vault root with no separator added; an empty root gives an empty
    // folder.
    return root.empty() ? root : trel_Format(u"%s_temp", root);
}

trelString trelDataManager::GetStagedFilePath(trelStringView document)
{
    return trel_Format(u"%s\\%s", GetTempFolder(), document);
}

// Server-wide tables are loaded by file name under the server table path; the project getters
// below take the project's table path instead.
trelFileData* trelDataManager::GetAdminData()
{
    return LoadView<trelFileData>(GetServerTablePath(u"admin.trel"));
}

trelFileData* trelDataManager::GetCustPropDefsData()
{
    return LoadView<trelFileData>(GetServerTablePath(u"cust_prop_defs.trel"));
}

trelFileData* trelDataManager::GetConfigPropDefsData()
{
    return LoadView<trelFileData>(GetServerTablePath(u"config_prop_defs.trel"));
}

trelTreeCustomPropertyData* trelDataManager::GetCustomPropertiesData(trelStringView project)
{
    return LoadView<trelTreeCustomPropertyData>(GetProjectTablePath(project, u"custom_properties.trel"));
}

trelFileData* trelDataManager::GetAccessReadData(trelStringView project)
{
    return LoadView<trelFileData>(GetProjectTablePath(project, u"access_read.trel"));
}

trelFileData* trelDataManager::GetAccessWriteData(trelStringView project)
{
    return LoadView<trelFileData>(GetProjectTablePath(project, u"access_write.trel"));
}

trelOwnerData* trelDataManager::GetOwnerData(trelStringView document, trelStringView project)
{
    // An owner table needs a project; without one the failure is logged and no table is loaded.
    const trelString resolved = PoolProject(document, project);
    if (resolved.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetOwnerData() -- Unable to resolve project for document: %s", document);
        return nullptr;
    }
    const trelString folder = GetDocumentFolder(document, resolved);
    // GetDocumentFolder resolves the project again, here already known, and its trailing backslash
    // joins owner.trel.
    return folder.empty() ? nullptr : LoadView<trelOwnerData>(trel_Format(u"%sowner.trel", folder));
}

trelNonManagedReferenceAttributesData* trelDataManager::GetNonRevManagedRefAttributesData(trelStringView document,
                                                                                          trelStringView project)
{
    const trelString resolved = PoolProject(document, project);
    if (resolved.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetNonRevManagedRefAttributesData() -- Unable to find valid project. Doc "
                        u"name is:%s",
                        document);
        return nullptr;
    }
    const trelString folder = GetDocumentFolder(document, resolved);
    return folder.empty() ? nullptr
                          : LoadView<trelNonManagedReferenceAttributesData>(
                                trel_Format(u"%sreferenceonlyattributes.trel", folder));
}

bool trelDataManager::CopyHistoryData(trelStringView document, trelStringView project, trelFileData& target)
{
    // The loaded table is held by unique_ptr so it is deleted after the copy; when it cannot be
    // loaded, target is left untouched and false is returned.
    std::unique_ptr<trelHistoryData> table(GetHistoryData(document, project));
    if (!table)
        return false;
    trelFileData::Copy(*table, target, false);
    return true;
}

bool trelDataManager::CopyRevisionsData(trelStringView document, trelStringView project, trelFileData& target)
{
    // Same pattern as CopyHistoryData, for the revisions table.
    std::unique_ptr<trelRevisionsData> table(GetRevisionsData(document, project));
    if (!table)
        return false;
    trelFileData::Copy(*table, target, false);
    return true;
}

// Read-only questions about one document for the request port: its full
// information, its summary, its revision lists, its preview picture and the
// viewer model inside its stored file; and the password change.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelPreview.h"
#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "records/trelDocRevInfo.h"
#include "records/trelDocumentInfo.h"
#include "records/trelDocumentSummary.h"
#include "records/trelPropertyData.h"
#include "records/trelQVDRequestInfo.h"
#include "records/trelQVDResponseInfo.h"
#include "records/trelReferenceData.h"
#include "records/trelRevisionsData.h"
#include "records/trelWhereUsedData.h"
#include "lifecycle/trelRevManager.h"
#include "server/trelObjectManager.h"

#include <cstring>
#include <memory>

namespace {

// Returned by ExtractPicture when the file has no picture.
constexpr int kNoPicture = 107;
// Returned by ReadViewerModel when no model bytes can be read.
constexpr int kNoViewerModel = 110;
// Returned when a document outside revision management has no path, or its stored preview cannot
// be read or decoded.
constexpr int kNoStoredPreview = 112;

// The project and spelling a document is read with: the pool's for a
// document it holds, else the name and project the caller gave.
struct ResolvedDocument {
    trelString name;
    trelString project;
    bool inPool = false;
};

// The pool's spelling and project replace the caller's only when both lookups succeed. Otherwise
// the caller's name and project stay and inPool stays false.
ResolvedDocument Resolve(trelObjectManager& om, trelStringView document, trelStringView project)
{
    ResolvedDocument resolved;
    resolved.name = trelString(document);
    resolved.project = trelString(project);
    trelString stored, pooled;
    if (!document.empty() && om.dpGetName(document, stored) && om.dpGetProject(document, pooled)) {
        resolved.inPool = true;
        resolved.name = stored;
        resolved.project = pooled;
    }
    return resolved;
}

// The labels of column 0, in table order.
void Labels(const trelFileData& table, trelStringArray& labels)
{
    // The output is cleared and then filled in table row order, so revision lists keep the order
    // of the revisions table.
    labels.clear();
    labels.reserve(static_cast<size_t>(table.GetRowCount()));
    for (int row = 0; row < table.GetRowCount(); ++row)
        labels.push_back(table.GetCellString(row, 0));
}

// The stream "eModel" of the sub-storage "Contents" of the compound file at
// path, opened shared and read-only (another reader may hold it too): 0
// with the bytes, or 110.
int ReadViewerModel(trelStringView path, std::unique_ptr<char[]>& data, int32_t& size)
{
    // The size is zeroed first, so every failure path reports 0 bytes.
    size = 0;
    trelStorageFile file;
    if (!file.OpenForReading(path))
        return kNoViewerModel;
    std::vector<uint8_t> model;
    const int32_t count = file.ReadModelStream(model);
    (void)file.Close(); // opened for reading: nothing is written
    // Both a non-positive count and an empty buffer mean no model.
    if (count <= 0 || model.empty())
        return kNoViewerModel;
    // The bytes are copied into a buffer the caller can hand on as a raw pointer.
    data = std::make_unique<char[]>(model.size());
    std::memcpy(data.get(), model.data(), model.size());
    size = static_cast<int32_t>(model.size());
    return 0;
}

// Builds a viewer-data response of either type and always returns a non-null object the caller
// must delete. Any failure is reported through SetError instead of a null pointer.
template <typename Response>
Response* ViewerData(trelDataManager& dm, const trelQVDRequestInfo& request)
{
    auto response = std::make_unique<Response>(true);
    trelServerLockHold held;
    if (held.Code() != 0) {
        response->SetError(held.Code());
        return response.release();
    }
    trelObjectManager* om = held.ObjectManager();
    trelString revision = request.GetRev();
    // An empty requested revision means the latest one, and existence is then checked at that
    // revision.
    if (revision.empty())
        om->dpGetLatestRevision(request.GetDoc(), revision);
    if (request.GetDoc().empty() || !om->dpExists(request.GetDoc(), revision)) {
        response->SetError(TREL_ERR_NOT_FOUND);
        return response.release();
    }
    // No project is passed, so the project can only come from the pool. A document that has none
    // there is reported as not in the pool.
    const ResolvedDocument doc = Resolve(*om, request.GetDoc(), trelStringView());
    if (doc.project.empty()) {
        response->SetError(TREL_ERR_PROJECT_NOT_IN_POOL);
        return response.release();
    }
    trelString path;
    // Revision-managed documents are read from their revision file. Others are read from the path
    // given by GetNonRevManagedDocPath, and an empty path there gives 112.
    if (!om->IsNotRevisionManaged(doc.name, doc.project)) {
        path = trelDataManager::GetRevisionFilePath(doc.project, doc.name, revision);
        if (path.empty()) {
            response->SetError(TREL_ERR_NOT_FOUND);
            return response.release();
        }
    } else {
        path = dm.GetNonRevManagedDocPath(doc.name, doc.project);
        if (path.empty()) {
            response->SetError(kNoStoredPreview);
            return response.release();
        }
    }
    std::unique_ptr<char[]> data;
    int32_t size = 0;
    const int error = ReadViewerModel(path, data, size);
    response->SetError(error);
    if (error == 0) {
        response->SetSize(size);
        // The buffer is released to the response, so it is no longer freed here.
        response->SetData(data.release());
    }
    return response.release();
}

// The picture inside a stored or external file: 0, or 107 when none.
int ExtractPicture(trelStringView path, trelStringView configuration, int32_t& kind, int32_t& size,
                   std::vector<uint8_t>& data)
{
    const trelPreviewWindow window;
    std::unique_ptr<trelPngImage> bitmap;
    trel_ExtractPreview(path, configuration, &window, kind, size, data, bitmap);
    // A missing picture is normalised: kind NONE, size 0 and empty data, whatever the extractor
    // left behind.
    if (kind == TREL_PREVIEW_NONE || data.empty()) {
        kind = TREL_PREVIEW_NONE;
        size = 0;
        data.clear();
        return kNoPicture;
    }
    // The size always comes from the bytes actually returned.
    size = static_cast<int32_t>(data.size());
    return 0;
}

} // namespace

// Fills info with the document's revision labels and history, every project's description, and one
// record per revision with its properties, references, where-used lists and, for model documents,
// its configurations.
trelResult trelDataManager::GetDocumentInfo(trelStringView document, trelStringView project, trelDocumentInfo& info)
{
    trelObjectManager* om = trel_GetObjectManager();
    // These checks run before the lock. With no object manager the answer is TREL_ERR_LOCKED; an
    // empty or unknown document gives TREL_ERR_NOT_FOUND.
    if (!om || document.empty() || !om->dpExists(document, trelStringView()))
        return om ? TREL_ERR_NOT_FOUND : TREL_ERR_LOCKED;
    const bool model = !om->IsNonModelDocument(document);
    ReadWriteLockInstance lock(om->GetServerLock());
    if (!lock.AcquireRead())
        return TREL_ERR_LOCKED;
    const ResolvedDocument doc = Resolve(*om, document, project);
    trelFileData revisions;
    // The revisions table is required, while the history and the per-revision tables are optional
    // and stay empty when missing.
    if (!CopyRevisionsData(doc.name, doc.project, revisions))
        return TREL_ERR_FILE_OPERATION;
    Labels(revisions, info.GetRevisionList());
    (void)CopyHistoryData(doc.name, doc.project, info.GetHistoryTable()); // none: the record's stays empty

    trelStringArray projects;
    om->GetProjects(projects);
    for (const trelString& name : projects)
        info.SetProjectDescription(trel_FoldCase(name), om->GetProjectDescription(name));

    for (const trelString& label : info.GetRevisionList()) {
        auto record = std::make_unique<trelDocRevInfo>();
        // The property list as every client sees it: the first rows of
        // the table, the defined custom properties, then the rest sorted.
        if (std::unique_ptr<trelPropertyData> properties{GetDocProperties(doc.name, label, doc.project)})
            trelFileData::Copy(*properties, record->GetPropertyData(), false);
        (void)CopyReferencesData(doc.name, label, doc.project, record->GetReferencesData()); // none: empty
        // The where-used and reference lists are copied sorted by document type.
        if (std::unique_ptr<trelWhereUsedData> whereUsed{GetWhereUsedData(doc.name, label, doc.project)})
            whereUsed->CopySortedByDocType(record->GetWhereUsedData());
        if (std::unique_ptr<trelWhereUsedData> extWhereUsed{GetExtWhereUsedData(doc.name, label, doc.project)})
            extWhereUsed->CopySortedByDocType(record->GetExtWhereUsedData());
        if (std::unique_ptr<trelReferenceData> extReferences{GetExtReferencesData(doc.name, label, doc.project)})
            extReferences->CopySortedByDocType(record->GetExtReferencesData());
        // Configuration data is gathered only for model documents, as decided before the lock was
        // taken.
        if (model)
            (void)CopyConfigData(doc.name, label, record->GetConfigData(), doc.project); // none: empty
        info.SetRevisionRecord(label, std::move(record));
    }
    return trelResult();
}

// Fills the summary with the document's details, the caller's access, and up to four next
// revisions plus a default from the revision scheme. For a document not given or not in the pool,
// it fills only the scheme's default lists, project access and the status property name.
trelResult trelDataManager::GetDocumentSummary(trelStringView document, trelStringView project, trelStringView user,
                                               trelDocumentSummary& summary)
{
    summary.Clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    const std::shared_ptr<trelRevManager> scheme = om->GetRevManager();
    // Missing entries are left empty. For example, next {"B", "C"} gives primary B and secondary
    // C, with tertiary and working empty.
    auto fill = [&summary](const trelStringArray& next, const trelString& defaultRevision) {
        trelString* fields[4] = {&summary.m_strPrimaryRev, &summary.m_strSecondaryRev, &summary.m_strTertiaryRev,
                                 &summary.m_strWorkingRev};
        for (size_t i = 0; i < 4; ++i)
            *fields[i] = i < next.size() ? next[i] : trelString();
        summary.m_strDefaultRev = defaultRevision;
    };
    trelStringArray next;
    trelString defaultRevision;
    int32_t schemeCode = 0;

    if (document.empty() || !om->dpExists(document, trelStringView())) {
        if (scheme && scheme->GetDefaultRevisions(next, defaultRevision, schemeCode))
            fill(next, defaultRevision);
        // Without a project the access is 0; otherwise it is the user's access to that project.
        summary.m_nAccess = project.empty() ? 0 : om->GetProjectAccessPermissions(project, user);
        summary.m_strStatusPropertyName = u"Status";
        return trelResult();
    }

    const ResolvedDocument doc = Resolve(*om, document, project);
    summary.m_nAccess = om->GetDocAccessAnyRevision(doc.name, user, false);
    if (doc.project.empty())
        return TREL_ERR_NOT_FOUND;
    // The access is saved before dpGetDocumentSummary and restored after it, so the value computed
    // for the user is the one returned.
    const int32_t access = summary.m_nAccess;
    if (!om->dpGetDocumentSummary(doc.name, summary))
        return TREL_ERR_NOT_FOUND;
    summary.m_nAccess = access;
    summary.m_nItemType = om->GetDocType(doc.name);
    summary.m_strProjectDescription = om->GetProjectDescription(doc.project);

    // Without a revision scheme the call answers 1, with the document fields already filled but no
    // revision lists.
    if (!scheme)
        return 1;
    if (!scheme->GetNextRevisions(summary.m_strCurrentRevision, summary.m_strStatusPropertyValue, next,
                                  defaultRevision)) {
        // The scheme's default lists, as for a document and revision not
        // named.
        next.clear();
        defaultRevision.clear();
        scheme->GetDefaultRevisions(next, defaultRevision, schemeCode);
        // If the default lists fail as well, the scheme's code is the answer and the revision
        // fields stay as Clear left them.
        if (schemeCode != 0)
            return schemeCode;
    }
    fill(next, defaultRevision);
    return trelResult();
}

trelResult trelDataManager::GetExistingRevisions(trelStringView document, trelStringView project,
                                                 trelStringArray& revisions)
{
    revisions.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, trelStringView()))
        return TREL_ERR_NOT_FOUND;
    const ResolvedDocument doc = Resolve(*om, document, project);
    // The pool spelling and project are used to find the table, while the log below shows the
    // names as the caller gave them.
    std::unique_ptr<trelRevisionsData> table(GetRevisionsData(doc.name, doc.project));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetExistingRevisions() -- Could not retrieve GetRevisionsData(%s, %s)",
                        document, project);
        return TREL_ERR_FILE_OPERATION;
    }
    Labels(*table, revisions);
    return trelResult();
}

trelResult trelDataManager::GetExistingRevisions2(trelStringView document, trelStringView project,
                                                  trelStringArray& revisions, std::vector<uint16_t>& archived)
{
    revisions.clear();
    archived.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, trelStringView()))
        return TREL_ERR_NOT_FOUND;
    const ResolvedDocument doc = Resolve(*om, document, project);
    std::unique_ptr<trelRevisionsData> table(GetRevisionsData(doc.name, doc.project));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetExistingRevisions2() -- Could not retrieve GetRevisionsData(%s, %s)",
                        document, project);
        return TREL_ERR_FILE_OPERATION;
    }
    Labels(*table, revisions);
    // archived is parallel to revisions, with 1 for an archived revision and 0 otherwise.
    archived.reserve(revisions.size());
    for (const trelString& label : revisions)
        archived.push_back(table->IsArchived(label) ? 1 : 0);
    return trelResult();
}

trelResult trelDataManager::GetDocumentRevisions(trelStringView document, trelStringView project,
                                                 trelStringArray& revisions, bool withTimes,
                                                 std::vector<int32_t>& times)
{
    revisions.clear();
    times.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    const ResolvedDocument doc = Resolve(*om, document, project);
    // There is no pool-existence check here: an empty name, or one with no revisions table, gives
    // TREL_ERR_FILE_OPERATION.
    std::unique_ptr<trelRevisionsData> table(doc.name.empty() ? nullptr : GetRevisionsData(doc.name, doc.project));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetDocumentRevisions() -- Unable to retrieve revision info for document %s "
                        u"in project %s",
                        document, project);
        return TREL_ERR_FILE_OPERATION;
    }
    Labels(*table, revisions);
    // Times are filled only on request, one per revision in the same order.
    if (withTimes && !revisions.empty()) {
        times.reserve(revisions.size());
        for (const trelString& label : revisions)
            times.push_back(om->dpGetModifiedTime(doc.name, label));
    }
    return trelResult();
}

trelResult trelDataManager::GetPreviewBitmap(trelStringView document, trelStringView revision,
                                             trelStringView configuration, trelStringView project, int32_t& kind,
                                             int32_t& size, std::vector<uint8_t>& data)
{
    // All outputs are reset first, so every failure path returns no picture.
    kind = TREL_PREVIEW_NONE;
    size = 0;
    data.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    const ResolvedDocument doc = Resolve(*om, document, project);
    trelString label(revision);
    if (label.empty())
        om->dpGetLatestRevision(doc.name, label);
    if (doc.name.empty() || doc.project.empty() || label.empty())
        return TREL_ERR_NOT_FOUND;
    if (!om->IsNotRevisionManaged(doc.name, doc.project)) {
        // The stored preview file is not consulted for such a document.
        const trelString path = GetRevisionFilePath(doc.project, doc.name, label);
        if (path.empty())
            return TREL_ERR_NOT_FOUND;
        return ExtractPicture(path, configuration, kind, size, data);
    }
    const trelString external = GetNonRevManagedDocPath(doc.name, doc.project);
    // An external file is read for its picture only if it is a storage file. Otherwise the stored
    // preview file of the revision is used.
    if (!external.empty() && trel_IsStorageFile(external)) {
        return ExtractPicture(external, configuration, kind, size, data);
    }
    const trelString stored = GetPreviewBitmapPath(doc.project, doc.name, label);
    if (stored.empty())
        return TREL_ERR_NOT_FOUND;
    std::string bytes;
    std::string picture;
    // A read failure and a file with no decodable preview both give 112.
    if (trelFileSystem::ReadFile(stored, bytes) != kWinErrorSuccess ||
        trel_ReadStoredPreview(bytes, picture) == TREL_PREVIEW_NONE) {
        return kNoStoredPreview;
    }
    data.assign(picture.begin(), picture.end());
    size = static_cast<int32_t>(data.size());
    // A picture from the stored preview file is always reported as a DIB.
    kind = TREL_PREVIEW_DIB;
    return trelResult();
}

// Both viewer-data calls share one path and differ only in the response type.
trelQVDResponseInfo* trelDataManager::GetQVDData(const trelQVDRequestInfo& request)
{
    return ViewerData<trelQVDResponseInfo>(*this, request);
}

trelQVDResponseInfo2* trelDataManager::GetQVDData2(const trelQVDRequestInfo& request)
{
    return ViewerData<trelQVDResponseInfo2>(*this, request);
}

// Under the server write lock, the old password must authenticate before the new one is set. A
// failed check returns its code with nothing changed.
trelResult trelDataManager::ChangePassword(trelStringView user, trelStringView oldPassword, trelStringView newPassword)
{
    trelServerLockHold held(trelServerLockHold::Kind::Write);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    trelUserManager* users = om->GetUserManager();
    const trelError checked = users->Authenticate(user, oldPassword);
    if (checked.GetCode() != 0)
        return checked.GetCode();
    const trelError stored = users->SetPassword(user, newPassword);
    return stored.GetCode();
}

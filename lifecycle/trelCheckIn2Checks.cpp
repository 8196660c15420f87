// The check-in's checks: everything is looked at before anything changes
// (names, project, markers, revision, owner, access, circular references,
// properties, statuses), and the kind of check-in is decided.
#include "lifecycle/trelCheckIn2.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStatusChangeInstance.h"
#include "lifecycle/trelRevManager.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectInfo.h"
#include "records/trelPropertyInfo.h"
#include "server/trelObjectManager.h"

namespace {

// Codes thrown by the project and marker checks: 111 when a project bears the document's name, 114
// when a marker's project has attribute flag 1, 117 when the marker's move fails, 118 when a
// marker's document is revision managed.
constexpr int32_t kProjectHasName = 111;
constexpr int32_t kMarkerIntoManaged = 114;
constexpr int32_t kMarkerNotMoved = 117;
constexpr int32_t kMarkerManaged = 118;

// The references project is made on the fly for markers and matched regardless of case; it goes
// under the library components project when that one exists or the caller forces it.
constexpr char16_t kReferencesProject[] = u"Gearcrate References";
constexpr char16_t kLibraryComponents[] = u"Library Components";

// Equal when both fold to the same case, so owner, project and status names that differ only in
// case count as the same.
bool SameFold(trelStringView a, trelStringView b)
{
    return trel_FoldCase(a) == trel_FoldCase(b);
}

} // namespace

void trelCheckIn2::CheckRequest(trelCheckInInfo& request)
{
    trelObjectManager& om = *m_pOm;

    // Names are checked before any of them reaches a path.
    if (!request.m_docRevInfo)
        throw trelError(TREL_ERR_INVALID_INPUT);
    // A missing revision record and an unsafe document name or revision label all give the same
    // invalid-input error, before the settings are read or anything is touched.
    if (!trel_IsSafeName(request.m_strDoc) || !trel_IsSafeRevisionLabel(request.m_strRev))
        throw trelError(TREL_ERR_INVALID_INPUT);

    // The settings are read once into the members here; every later step of this check-in uses
    // these copies.
    trelGlobalSettings settings;
    om.GetGlobalSettings(settings);
    m_bUseLatestFolder = settings.LatestFolder != 0;
    m_bAllowNotifications = settings.AllowNotifications != 0;
    m_bCheckInRevProperties = settings.RevCheckInProperties != 0;
    m_bAllowStatusChange = settings.AllowStatusChangeOnCheckIn != 0;
    m_bValidateWithStatus = settings.ValidateRevisionUsingSelectedStatusOnCheckIn != 0;
    m_bLifecycle = settings.LifecycleEnabled != 0;
    m_strDoc = request.m_strDoc;
    m_strRev = request.m_strRev;
    m_strUser = request.m_strUser;
    m_strNote = request.m_strNote;
    m_nOrigin = request.m_nCheckInKind;
    m_bNonModel = om.IsNonModelDocument(m_strDoc);
    // The request's status counts only when status change on check-in is allowed; otherwise it
    // stays empty and GetCheckInKind fills it from the pool for an existing document.
    m_strStatus = m_bAllowStatusChange ? request.m_strLifecycle : trelString();

    // Step 6: the project.
    om.dpGetProject(m_strDoc, m_strProject);
    // The pool's project wins; the request's is used only when the pool gives none, as for a
    // document not yet in the vault, and neither giving one is invalid input.
    if (m_strProject.empty())
        m_strProject = request.m_strProject;
    if (m_strProject.empty())
        throw trelError(TREL_ERR_INVALID_INPUT);

    // Step 7: markers.
    if (m_bMarker)
        CheckMarkerProject(request);

    // Needs all three: not a marker, the exact Not Revision Managed label, and the object manager
    // agreeing for this document and project; such a check-in skips the scheme, staged-file, owner
    // and access checks.
    m_bOutsideRevisions =
        !m_bMarker && m_strRev == TREL_NOT_REVISION_MANAGED && om.IsNotRevisionManaged(m_strDoc, m_strProject);

    // Step 8: the revision against the scheme and the revision rules.
    if (!m_bMarker && !m_bOutsideRevisions) {
        trelDataManager dm;
        trelStringArray next;
        trelString defaultRevision;
        // With both status settings on, the next revisions are computed for the requested status;
        // only the returned code is used, and the next list and default revision are dropped.
        const int code =
            m_bAllowStatusChange && m_bValidateWithStatus
                ? dm.GetNextRevisionsUsingStatus(m_strDoc, m_strRev, m_strStatus, m_strUser, next, defaultRevision)
                      .code()
                : dm.GetNextRevisions(m_strDoc, m_strRev, m_strUser, next, defaultRevision).code();
        if (code != 0)
            throw trelError(code);
    }

    // Step 9.
    if (!om.ProjectExists(m_strProject))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    if (om.ProjectExists(m_strDoc))
        throw trelError(kProjectHasName);
    // The revision record answers to this check-in's project from now on.
    request.m_strProject = m_strProject;

    // Step 10.
    trelDataManager dm;
    const trelString staged = StagedFile(request);
    // Looked at once: the file actions follow this answer.
    m_bHasStaged = trel_FileExists(staged);
    // Markers and check-ins outside revisions may have no staged file; any other check-in without
    // one is logged and refused.
    if (!m_bMarker && !m_bOutsideRevisions && !m_bHasStaged) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckIn2::Execute() File: %s does not exist.", staged);
        throw trelError(TREL_ERR_FILE_OPERATION);
    }

    // Step 11.
    m_nKind = GetCheckInKind(m_bMarker);

    // Step 12.
    if (!m_bMarker && !m_bOutsideRevisions) {
        // A new document has no owner yet, so only an existing document needs the caller as its
        // owner, compared regardless of case.
        if (m_nKind != kNewDocument && !SameFold(om.dpGetOwner(m_strDoc), m_strUser))
            throw trelError(TREL_ERR_ACCESS_REFUSED);
        // Read-write access alone: an unrestricted project (4) keeps plain
        // files, not revisions, and is refused before anything is written.
        if (om.GetProjectAccessPermissions(m_strProject, m_strUser) != 1)
            throw trelError(TREL_ERR_NO_PROJECT_WRITE);
    }

    // Step 13.
    trelDocRevInfo2* revision = request.m_docRevInfo.Get();
    // The request's revision record is relabelled in place with the checked revision.
    revision->SetRev(m_strRev);
    CheckCircularReferences(revision);
    ValidateProperties(revision->GetPropertyInfo());

    // Step 14.
    CheckStatuses();
}

void trelCheckIn2::CheckMarkerProject(trelCheckInInfo& request)
{
    trelObjectManager& om = *m_pOm;
    trelDataManager dm;
    // Makes the references project named by the request with attribute flag 0; a failed creation
    // is ignored because the project checks that follow fail on it.
    auto createReferencesProject = [&](bool alwaysUnderLibrary) {
        trelProjectInfo info;
        info.SetParentProject(alwaysUnderLibrary || om.ProjectExists(kLibraryComponents) ? kLibraryComponents : u"");
        info.SetAttributeFlag(0);
        (void)dm.CreateProject(request.m_strProject, info, u""); // the checks below tell
    };
    // Only an existing marker whose request names a different project is moved: the new project
    // must be a safe name, is created when it is the references project, and the document must not
    // be revision managed.
    if (om.dpExists(m_strDoc, u"") && !request.m_strProject.empty() && m_strProject != request.m_strProject) {
        m_strProject = request.m_strProject;
        if (!trel_IsSafeName(m_strProject))
            throw trelError(TREL_ERR_INVALID_INPUT);
        if (!om.ProjectExists(m_strProject) && SameFold(m_strProject, kReferencesProject))
            createReferencesProject(false);
        if (!om.IsNotRevisionManaged(m_strDoc, u""))
            throw trelError(kMarkerManaged);
        if (!dm.MoveDocument(m_strDoc, m_strProject, m_strUser, false, false).ok())
            throw trelError(kMarkerNotMoved);
    }
    (void)om.InitLibraryComponentsProject(true);
    // A references project made here always goes under library components and the method returns
    // at once, so the attribute-flag check below is not reached.
    if (!om.ProjectExists(m_strProject) && SameFold(m_strProject, kReferencesProject)) {
        createReferencesProject(true);
        return;
    }
    trelProjectInfo info;
    if (dm.GetProjectInfo(m_strProject, u"", info).ok() && info.GetAttributeFlag() == 1)
        throw trelError(kMarkerIntoManaged);
}

// No such document gives 2 and an existing marker 3. Otherwise, with latest L and requested R: L a
// working copy and R not gives 4, both working copies with R equal to L give 3, both with R
// different is a bad revision; L not a working copy gives 1 when R is a working copy or differs,
// and 3 for R equal to L only with revision check-in properties on.
int trelCheckIn2::GetCheckInKind(bool marker)
{
    trelObjectManager& om = *m_pOm;
    std::shared_ptr<trelRevManager> scheme = om.GetRevManager();
    if (!scheme)
        throw trelError(TREL_ERR_GENERAL);
    bool isWorkingCopy = false;
    bool optional = false;
    // Markers and check-ins outside revisions skip the label check, so isWorkingCopy stays false
    // for them.
    if (!marker && !m_bOutsideRevisions && scheme->Check(m_strRev, isWorkingCopy, optional) != 1)
        throw trelError(TREL_ERR_BAD_REVISION);
    if (!om.dpExists(m_strDoc, u""))
        return kNewDocument;
    om.dpGetLatestRevision(m_strDoc, m_strPreviousLatest);
    if (marker)
        return kSameRevision;
    const bool same = m_strPreviousLatest == m_strRev;
    // A differing label is refused when the scheme's IsLaterOrSame(latest, requested) holds;
    // outside revisions this order check is skipped.
    if (!same && !m_bOutsideRevisions && scheme->IsLaterOrSame(m_strPreviousLatest, m_strRev))
        throw trelError(TREL_ERR_REVISION_NOT_LATER);
    if (m_strStatus.empty())
        m_strStatus = om.dpGetStatus(m_strDoc);
    bool latestIsWorkingCopy = false;
    // A latest label the scheme rejects is treated as not a working copy.
    if (scheme->Check(m_strPreviousLatest, latestIsWorkingCopy, optional) != 1)
        latestIsWorkingCopy = false;
    if (latestIsWorkingCopy) {
        if (!isWorkingCopy)
            return kOverWorkingCopy;
        if (same)
            return kSameRevision;
        throw trelError(TREL_ERR_BAD_REVISION);
    }
    if (isWorkingCopy || !same)
        return kNewRevision;
    if (m_bCheckInRevProperties)
        return kSameRevision;
    throw trelError(TREL_ERR_BAD_REVISION);
}

void trelCheckIn2::CheckStatuses()
{
    if (m_bMarker)
        return;
    trelObjectManager& om = *m_pOm;
    trelStatusManager* statuses = om.GetStatusManager();
    if (!statuses)
        return;
    const bool active = statuses->IsActive();
    trelStatusChangeInstance change;
    change.m_strDocument = m_strDoc;
    change.m_strRevision = m_strRev;
    change.m_strLatestRevision = m_strPreviousLatest;
    change.m_strUser = m_strUser;
    change.m_nReason = 61;
    // The status the check-in rules see: the default when none was given and the rules are active
    // (remembered as defaulted), the requested one when validating with status, else the pool's.
    if (m_strStatus.empty() && active) {
        change.m_strStatus = statuses->GetDefaultStatus();
        m_bStatusDefaulted = true;
    } else if (m_bAllowStatusChange && m_bValidateWithStatus) {
        change.m_strStatus = m_strStatus;
    } else {
        change.m_strStatus = om.dpGetStatus(m_strDoc);
    }
    if (trelError checked = statuses->ExecuteCheckInChecks(change); checked.GetCode() != 0)
        throw checked;
    // A defaulted status is left out of the status change record, whose Status is then empty.
    if (m_bStatusDefaulted)
        change.m_strStatus.clear();
    m_strStatusRecordStatus = change.m_strStatus;
    if (!active)
        return;
    const trelString defaultStatus = statuses->GetDefaultStatus();
    // With the rules active, an empty or unknown status is replaced by the default and flagged as
    // replaced.
    if (m_strStatus.empty() || statuses->ValidateStatusName(m_strStatus).GetCode() != 0) {
        m_strStatus = defaultStatus;
        m_bStatusReplaced = true;
    }
    const bool isDefault = SameFold(m_strStatus, defaultStatus);
    // A new document may start in a non-default status only when status change on check-in is
    // allowed and CanChangeStatus agrees for this revision.
    if (m_nKind == kNewDocument) {
        if (!isDefault && (!m_bAllowStatusChange || !statuses->CanChangeStatus(m_strDoc, m_strRev, true, m_strUser)))
            throw trelError(TREL_ERR_INVALID_STATUS);
        return;
    }
    const trelString poolStatus = om.dpGetStatus(m_strDoc);
    // An existing document keeping its pool status, or moving from an undefined pool status to the
    // default, needs no permission; any other change is asked of CanChangeStatus on the previous
    // latest revision.
    if (SameFold(m_strStatus, poolStatus))
        return;
    const bool poolUndefined = statuses->ValidateStatusName(poolStatus).GetCode() != 0;
    if (poolUndefined && isDefault)
        return;
    if (!statuses->CanChangeStatus(m_strDoc, m_strPreviousLatest, false, m_strUser))
        throw trelError(TREL_ERR_INVALID_STATUS);
}

void trelCheckIn2::ValidateProperties(trelPropertyInfo* properties)
{
    trelCustPropDefsManager* definitions = m_pOm->GetCustPropDefsManager();
    if (!definitions || !properties)
        return;
    if (trelError error = definitions->ValidateProperties(properties); error.GetCode() != 0)
        throw error;
}

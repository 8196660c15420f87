// Next revisions and the validation of a proposed revision: the vault's
// revision scheme, the rules of the document's status and the revisions the
// document already has, asked in that order.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelRevManager.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCaseFold.h"
#include "records/trelGlobalSettings.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// Returned when the proposed revision is already in the document's revisions table.
constexpr int kRevisionExists = 201;

// Returns a copy of the text with trel_Trim applied.
trelString Trimmed(trelStringView text)
{
    trelString copy(text);
    trel_Trim(copy);
    return copy;
}

// The status rules' verdict on checking the document in under revision.
int RunCheckInChecks(trelObjectManager& om, trelStringView document, trelStringView revision, trelStringView latest,
                     trelStringView user, trelStringView status)
{
    trelStatusManager* statuses = om.GetStatusManager();
    // Without a status manager there are no rules, and 0 lets the revision through.
    if (!statuses)
        return 0;
    trelStatusChangeInstance change;
    change.m_strDocument.assign(document);
    change.m_strRevision.assign(revision);
    change.m_strLatestRevision.assign(latest);
    change.m_strUser.assign(user);
    change.m_strStatus.assign(status);
    // A code of 0 passes. Any other code is the refusal that the callers return unchanged.
    return statuses->ExecuteCheckInChecks(change).GetCode();
}

// The lists a new document of the status starts with.
void StatusLists(trelRevManager& scheme, trelStringView status, trelStringArray& list, trelString& text, int& code)
{
    // An empty status takes the scheme's defaults. Any other status takes the lists kept for that
    // key.
    if (status.empty())
        scheme.GetDefaultRevisions(list, text, code);
    else
        scheme.GetRevisionsForKey(status, list, text, code);
}

// Accept ends with success and no lists, Candidates goes on to compute the next revisions, and
// Refuse returns the code set by the check.
enum class Verdict { Accept, Candidates, Refuse };

// The checks against the revisions the document has: accepted without
// candidates, on to the candidates, or refused with code.
Verdict CheckExistingRevisions(trelDataManager& dm, trelObjectManager& om, trelRevManager& scheme,
                               trelStringView document, trelStringView revision, trelStringView latest,
                               bool workingCopy, int& code)
{
    // A working-copy label equal to the latest revision, compared without case, is accepted
    // without reading the revisions table.
    if (workingCopy && trel_EqualsNoCase(revision, latest))
        return Verdict::Accept;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, trelStringView()));
    // A document with no readable table, or an empty one, has nothing to clash with and is
    // accepted.
    if (!revisions || revisions->GetRowCount() == 0)
        return Verdict::Accept;
    // Indexes column 0 and looks the label up. Any row found means the revision is already listed.
    revisions->SetIndex(0);
    const bool listed = revisions->LookupIndex(revision) >= 0;
    trelGlobalSettings settings;
    om.GetGlobalSettings(settings);
    const int setting = settings.RevCheckInProperties;
    // A setting other than 0 or 1 skips both the listed and the ordering checks.
    if (setting != 0 && setting != 1)
        return Verdict::Candidates;
    // Setting 1 lets the latest revision itself in again, spelt exactly.
    if (setting == 1 && revision == latest)
        return Verdict::Candidates;
    // With setting 0 and latest B, proposing B again gives kRevisionExists.
    if (listed) {
        code = kRevisionExists;
        return Verdict::Refuse;
    }
    // When the scheme reports the latest revision as later than or the same as the proposed one,
    // the proposal is refused.
    if (scheme.IsLaterOrSame(latest, revision)) {
        code = TREL_ERR_REVISION_NOT_LATER;
        return Verdict::Refuse;
    }
    return Verdict::Candidates;
}

// On failure both outputs are emptied and TREL_ERR_BAD_REVISION is returned.
trelResult Candidates(trelRevManager& scheme, trelStringView revision, trelStringView status, trelStringArray& next,
                      trelString& defaultRevision)
{
    if (scheme.GetNextRevisions(revision, status, next, defaultRevision))
        return trelResult();
    next.clear();
    defaultRevision.clear();
    return TREL_ERR_BAD_REVISION;
}

} // namespace

// Paths through this method. An empty revision on a document with no latest gives the scheme's
// default lists. An empty revision on an existing document gives the candidates after its latest.
// A proposed revision for a named document is validated first. A proposed revision with no
// document goes straight to the candidates after it.
trelResult trelDataManager::GetNextRevisions(trelStringView documentArg, trelStringView revisionArg,
                                             trelStringView user, trelStringArray& next, trelString& defaultRevision)
{
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_GENERAL);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    next.clear();
    defaultRevision.clear();
    const trelString document = Trimmed(documentArg);
    trelString revision = Trimmed(revisionArg);
    // The scheme as it stands now, kept for the whole call.
    const std::shared_ptr<trelRevManager> scheme = om->GetRevManager();
    if (!scheme)
        return TREL_ERR_GENERAL;
    trelString latest;
    if (!document.empty())
        om->dpGetLatestRevision(document, latest);
    // The status is read only for a named document. Otherwise the candidates use an empty status.
    const trelString status = document.empty() ? trelString() : om->dpGetStatus(document);

    if (revision.empty()) {
        if (latest.empty()) {
            // The scheme's lists are the answer, beside whatever code it gives.
            int32_t code = 0;
            scheme->GetDefaultRevisions(next, defaultRevision, code);
            return trelResult(true, code);
        }
        // For an existing document with no proposal, the candidates follow its latest revision.
        revision = latest;
    } else if (!document.empty()) {
        bool workingCopy = false, optionalPresent = false;
        // Only a result above 0 passes. The check also sets workingCopy, which
        // CheckExistingRevisions uses.
        if (scheme->Check(revision, workingCopy, optionalPresent) <= 0)
            return TREL_ERR_BAD_REVISION;
        if (latest.empty())
            return trelResult(); // a new document: any label of the scheme
        // The status rules run before the existing revisions are checked, so their refusal code
        // wins.
        if (const int refused = RunCheckInChecks(*om, document, revision, latest, user, status))
            return refused;
        int code = 0;
        switch (CheckExistingRevisions(*this, *om, *scheme, document, revision, latest, workingCopy, code)) {
        case Verdict::Accept:
            return trelResult();
        case Verdict::Refuse:
            return code;
        case Verdict::Candidates:
            break;
        }
    }
    // Also reached when a revision is given with no document: its candidates are computed with no
    // checks at all.
    return Candidates(*scheme, revision, status, next, defaultRevision);
}

// Works like GetNextRevisions, except that a non-empty statusArg replaces the document's status. A
// new document is also handled differently.
trelResult trelDataManager::GetNextRevisionsUsingStatus(trelStringView documentArg, trelStringView revisionArg,
                                                        trelStringView statusArg, trelStringView user,
                                                        trelStringArray& next, trelString& defaultRevision)
{
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_GENERAL);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    next.clear();
    defaultRevision.clear();
    const trelString document = Trimmed(documentArg);
    trelString revision = Trimmed(revisionArg);
    const std::shared_ptr<trelRevManager> scheme = om->GetRevManager();
    if (!scheme)
        return TREL_ERR_GENERAL;
    trelString latest;
    if (!document.empty())
        om->dpGetLatestRevision(document, latest);
    // The chosen status, else the document's own.
    trelString status(statusArg);
    if (status.empty() && !document.empty())
        status = om->dpGetStatus(document);

    if (revision.empty()) {
        if (latest.empty()) {
            // The status's lists are the answer, beside whatever code it gives.
            int code = 0;
            // The lists come from the status exactly as the caller passed it, and an empty one
            // gives the scheme's defaults.
            StatusLists(*scheme, statusArg, next, defaultRevision, code);
            return trelResult(true, code);
        }
        revision = latest;
    } else if (!documentArg.empty()) {
        bool workingCopy = false, optionalPresent = false;
        if (scheme->Check(revision, workingCopy, optionalPresent) <= 0)
            return TREL_ERR_BAD_REVISION;
        if (latest.empty()) {
            // A new document: its status's first revision needs no rule.
            trelStringArray lists;
            trelString first;
            int listCode = 0;
            StatusLists(*scheme, status, lists, first, listCode);
            if (trel_EqualsNoCase(revision, first))
                return trelResult();
            // Any other label goes through the status rules, with that first revision standing in
            // for the latest.
            return RunCheckInChecks(*om, document, revision, first, user, status);
        }
        if (const int refused = RunCheckInChecks(*om, document, revision, latest, user, status))
            return refused;
        int code = 0;
        switch (CheckExistingRevisions(*this, *om, *scheme, document, revision, latest, workingCopy, code)) {
        case Verdict::Accept:
            return trelResult();
        case Verdict::Refuse:
            return code;
        case Verdict::Candidates:
            break;
        }
    }
    return Candidates(*scheme, revision, status, next, defaultRevision);
}

// The document information records that clients are shown: the whole
// document (request 60, the access query 113, the revision bump) and one
// revision (request 92), filled under the server lock held for reading.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelPropertyInfoBridge.h"
#include "datamgr/trelServerLockHold.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigData.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelHistoryData.h"
#include "records/trelHistoryEntry.h"
#include "records/trelPropertyData2.h"
#include "records/trelRequestDocumentInfo.h"
#include "records/trelRequestDocumentRevInfo.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"

#include <unistd.h>

#include <map>
#include <memory>

namespace {

// Copies the text and trims the copy in place.
trelString Trimmed(trelStringView text)
{
    trelString trimmed(text);
    trel_Trim(trimmed);
    return trimmed;
}

// gettid gives the kernel's thread id, which is printed in the detail log lines.
int ThreadId()
{
    return static_cast<int>(::gettid());
}

} // namespace

// Returns 0 to allow and an error to refuse. Only client types 5 and 6 with a non-empty user are
// checked at all. Any-revision access 1, 2 or 4 passes; any other value passes only for an
// administrator. For example, access 3 for a non-admin gives TREL_ERR_NO_READ_ACCESS.
int trelDataManager::CheckDocReadAccess(trelStringView document, trelStringView user, int32_t clientType)
{
    if (user.empty() || (clientType != 5 && clientType != 6))
        return 0;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_NO_READ_ACCESS;
    const int access = om->GetDocAccessAnyRevision(document, user, false);
    if (access == 1 || access == 2 || access == 4)
        return 0;
    return om->IsAdmin(user) ? 0 : TREL_ERR_NO_READ_ACCESS;
}

// Always returns a record, which the caller then owns. On failure the record carries the error
// code along with whatever was filled before it. The server lock is held only inside the lambda,
// so it is released before SetError runs.
trelDocumentInfo2* trelDataManager::GetDocumentInfo2(const trelRequestDocumentInfo& request, trelStringView user,
                                                     int32_t clientType, bool skipAccessCheck)
{
    auto record = std::make_unique<trelDocumentInfo2>();
    // Without an object manager there is no lock to take: the lock's refusal.
    const int code = [&]() -> int {
        trelServerLockHold held;
        if (held.Code() != 0)
            return held.Code();
        trelObjectManager& om = *held.ObjectManager();
        // The name is trimmed. An empty name, or one the pool lacks, is reported as not found
        // before any access check.
        const trelString document = Trimmed(request.m_strDoc);
        if (document.empty() || !om.dpExists(document, trelStringView()))
            return TREL_ERR_NOT_FOUND;
        // skipAccessCheck lets a caller bypass the read check.
        if (!skipAccessCheck)
            if (const int refused = CheckDocReadAccess(document, user, clientType))
                return refused;
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelDataManager::GetDocumentInfo2\t%d\t%s", ThreadId(), document);

        // The pool's spelling from here on.
        trelString name, project, latest, number, description, owner;
        om.dpGetName(document, name);
        const trelString doc = name.empty() ? document : name;
        (void)om.dpGetBasic(doc, project, latest, number, description, owner); // in the pool: true
        record->SetDoc(doc);
        record->SetProject(project);
        record->SetOwner(owner);

        // A missing history fails the whole record with a general error, though the document,
        // project and owner are already set.
        std::unique_ptr<trelHistoryData> history(GetHistoryData(doc, project));
        if (!history)
            return TREL_ERR_GENERAL;
        trelHistoryInfo* entries = record->GetHistoryInfo();
        for (int row = 0; row < history->GetRowCount(); ++row)
            entries->AddEntry()->SetInfo(history->GetDate(row), history->GetUser(row), history->GetAction(row),
                                         history->GetNote(row));

        std::unique_ptr<trelRevisionsData> revisions(GetRevisionsData(doc, project));
        // A missing revision table is not an error: the record simply has no revision entries.
        const int count = revisions ? revisions->GetRowCount() : 0;
        for (int row = 0; row < count; ++row) {
            const trelString label = revisions->GetCellString(row, 0);
            trelDocRevInfo2* revision = record->AddRevInfo(label);
            revision->SetLoaded(true);
            revision->SetObsolete(revisions->IsArchived(label));
            // With m_bLatestOnly set, every revision still gets an entry and its obsolete flag.
            // Only the latest, matched ignoring case, stays loaded and gets its details filled.
            if (request.m_bLatestOnly && !trel_EqualsNoCase(label, latest)) {
                revision->SetLoaded(false);
                continue;
            }
            FillDocRevInfo2(doc, label, user, *revision);
        }
        return 0;
    }();
    if (code != 0)
        record->SetError(code, trelString());
    return record.release();
}

// Unlike GetDocumentInfo2, this has no way to skip the access check. Errors are returned as the
// function result, not stored in the record.
int trelDataManager::GetDocRevInfo2(const trelRequestDocumentRevInfo& request, trelStringView user, int32_t clientType,
                                    trelDocRevInfo2& record)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager& om = *held.ObjectManager();
    const trelString document = Trimmed(request.GetDoc());
    trelString revision = Trimmed(request.GetRev());
    if (document.empty() || !om.dpExists(document, trelStringView()))
        return TREL_ERR_NOT_FOUND;
    // The same refusal as the whole record's for a client that must be
    // kept from documents it may not read.
    if (const int refused = CheckDocReadAccess(document, user, clientType))
        return refused;
    // An empty revision means the latest revision.
    if (revision.empty())
        om.dpGetLatestRevision(document, revision);
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelDataManager::GetDocRevInfo2\t%d\t%s\t%s", ThreadId(), document, revision);
    trelString name;
    om.dpGetName(document, name);
    const trelString doc = name.empty() ? document : name;
    // The revision table is looked up with an empty project here. When it is missing, the revision
    // is taken as not obsolete.
    std::unique_ptr<trelRevisionsData> revisions(GetRevisionsData(doc, trelStringView()));
    record.SetObsolete(revisions && revisions->IsArchived(revision));
    FillDocRevInfo2(doc, revision, user, record);
    return 0;
}

// Sets the revision, then the status access whenever an object manager exists. An obsolete
// revision stops there, with no properties or configurations.
void trelDataManager::FillDocRevInfo2(trelStringView document, trelStringView revision, trelStringView user,
                                      trelDocRevInfo2& record)
{
    record.SetRev(revision);
    trelObjectManager* om = trel_GetObjectManager();
    if (om) {
        trelStatusChangeInstance change;
        bool isNew = false;
        (void)trelStatusManager::GetDocStatus(document, revision, change.m_strStatus, isNew); // none: no rule
        change.m_strDocument = trelString(document);
        change.m_strRevision = trelString(revision);
        change.m_strUser = trelString(user);
        record.SetAccess(om->GetStatusManager()->GetStatusAccess(change));
    }
    if (record.IsObsolete())
        return;

    std::unique_ptr<trelPropertyData2> properties(GetPropertiesData(document, revision, trelStringView()));
    if (properties)
        (void)trelPropertyInfoBridge::FromPropertyData(properties.get(), record.GetPropertyInfo(), trelStringView());

    // The document itself first (no name), then the configurations in
    // table order; each takes the property rows of its name.
    trelConfigInfo* configurations = record.GetConfigInfo();
    // Maps a configuration name to its property list, with the document itself under the empty
    // name. emplace keeps the first entry for a duplicated name, so a later configuration with the
    // same name, or an empty one, gets no property rows.
    std::map<trelString, trelPropertyInfo*> byName;
    trelConfigEntry* level = configurations->AddEntry();
    level->SetInfo(trelStringView(), trelStringView(), trelStringView(), 0, 0);
    byName[trelString()] = level->GetProperties(true);
    std::unique_ptr<trelConfigData> table(GetConfigData(document, revision));
    if (table) {
        trelString name, alternate, description;
        table->ResetCursor();
        while (table->GetNextConfig(name, alternate, description)) {
            trelConfigEntry* entry = configurations->AddEntry();
            entry->SetInfo(name, alternate, description, 0, 0);
            byName.emplace(name, entry->GetProperties(true));
        }
    }
    if (properties)
        (void)trelPropertyInfoBridge::FillConfigurationProperties(properties.get(), byName);

    // The item lists are loaded in a fixed order: kinds 1, 3, 2 and 4 with a last argument of 1,
    // then kinds 1 and 2 with 0.
    for (int32_t kind : {1, 3, 2, 4})
        LoadConfigInfo(configurations, document, revision, kind, 1);
    LoadConfigInfo(configurations, document, revision, 1, 0);
    LoadConfigInfo(configurations, document, revision, 2, 0);

    // Sorting runs only after all loading, over every entry, for the same four kinds.
    configurations->ResetCursor();
    while (trelConfigEntry* entry = configurations->GetNext())
        for (int32_t kind : {1, 3, 2, 4})
            SortConfigItemLists(entry, kind, false);
}

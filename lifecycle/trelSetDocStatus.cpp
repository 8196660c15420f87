/*
 * Applies a set of status changes item by item, each under the server's write lock, and then
 * notifies and re-indexes the changes that were applied. Execute stores the user, the reason and
 * the status manager, then calls SetRevisionStatus for each item; SetRevisionStatus wraps
 * ApplyItem and turns thrown errors into return values. ApplyItem checks permission, existence,
 * the status name and the status rules. It then gathers the property-file, property-table,
 * revisions, history and tree-info writes into one transaction and performs it. Each successful
 * item appends a ChangeNote, and Execute walks those notes only after every item is done.
 */
#include "lifecycle/trelSetDocStatus.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "platform/trelFormat.h"
#include "lifecycle/trelActionFileProperty.h"
#include "lifecycle/trelRequestSetStatusSet.h"
#include "lifecycle/trelResponseSetStatusSet.h"
#include "lifecycle/trelStatusManager.h"
#include "records/trelHistoryData.h"
#include "records/trelPropertyData2.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "search/trelDebugIndexer.h"

namespace {

constexpr char16_t kStatusProperty[] = u"Status";

// The tables of one item's transaction; declared before it, so that the
// actions that point at them go after them.
struct ItemChanges {
    // Owns each table handed to Write; as the earlier member it is destroyed after transaction, so
    // the actions holding raw pointers to the tables never outlive them.
    std::vector<std::unique_ptr<trelFileData>> tables;
    trelTransaction transaction;

    // Takes ownership of table and queues an action for it in the transaction; the table stays
    // alive until the ItemChanges object is destroyed.
    void Write(trelFileData* table)
    {
        tables.emplace_back(table);
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
    }
};

} // namespace

trelSetDocStatus::~trelSetDocStatus() = default;

std::unique_ptr<trelResponseSetStatusSet> trelSetDocStatus::Execute(const trelRequestSetStatusSet* request,
                                                                    trelStringView user, int32_t reason)
{
    auto response = std::make_unique<trelResponseSetStatusSet>();
    try {
        // A missing request or status set aborts the whole call before any item; the catch below
        // puts the error into the response.
        if (!request || !request->GetStatusSet())
            throw trelError(TREL_ERR_INVALID_INPUT);
        m_strUser.assign(user);
        m_nReason = reason;
        trelObjectManager* om = trel_GetObjectManager();
        if (!om)
            throw trelError(TREL_ERR_LOCK_FAILED);
        // Stored so that ApplyItem uses the same manager for every item; ApplyItem asks the object
        // manager itself when this is still null.
        m_pStatusManager = om->GetStatusManager();

        trelStatusSet& set = *request->GetStatusSet();
        set.StartEnum();
        // Items are applied in enumeration order, and a failure does not stop the loop: with item
        // X failing and then Y succeeding, Y is still applied and the answer is 6.
        while (const trelStatusSetItem* item = set.GetNextItem()) {
            const trelError error = SetRevisionStatus(item);
            if (error.GetCode() == TREL_ERR_SUCCESS)
                continue;
            // The answer says only that something was not applied; the
            // item's own code goes to the log.
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelSetDocStatus::Execute() -- Status of %s revision %s not set to %s for %s: %s (%d)",
                            item->GetDoc(), item->GetRev(), item->GetStatus(), m_strUser, error.GetMessage(),
                            error.GetCode());
            // Each later failure sets the same code again, so the answer stays 6 however many
            // items fail.
            response->SetError(TREL_ERR_NOT_ALL_DONE, trelString());
        }

        // The tree-info rows were written with their items.
        for (const ChangeNote& note : m_arrChangeNotes) {
            // The project is read again at notification time, while note.project keeps the one
            // recorded when the change was made.
            trelString current;
            om->dpGetProject(note.document, current);
            trelXMLNotification notification;
            // Notifications off, or not delivered: the change stands.
            (void)notification.NotifyChangeDocStatus(note.document, note.project, trelStringView(current), m_strUser,
                                                     note.revision, note.previousStatus, note.newStatus);
            if (trelDebugIndexer* indexer = om->GetIndexer())
                (void)indexer->AddDoc(note.document, note.revision, current, false); // an index catches up later
        }
        // Reached even when no item was applied.
        om->MarkVaultChanged();
    } catch (const trelError& e) {
        response->AssignError(e);
    }
    return response;
}

trelError trelSetDocStatus::SetRevisionStatus(const trelStatusSetItem* item)
{
    try {
        if (!item)
            return trelError(TREL_ERR_INVALID_INPUT);
        return ApplyItem(*item);
    } catch (const trelError& e) {
        return e;
    }
}

trelError trelSetDocStatus::ApplyItem(const trelStatusSetItem& item)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Prefers the manager stored by Execute, so a direct call to SetRevisionStatus still finds
    // one.
    trelStatusManager* statuses = m_pStatusManager ? m_pStatusManager : (om ? om->GetStatusManager() : nullptr);
    if (!om || !statuses)
        return trelError(TREL_ERR_LOCK_FAILED);
    const trelString& document = item.GetDoc();
    const trelString& newStatus = item.GetStatus();

    // Held until the item is finished (re-entrant: a rule's nested change
    // takes it again). The permission test runs under it, so that the owner
    // it reads is the one the change is made for.
    ReadWriteLockInstance serverLock(om->GetServerLock());
    if (!serverLock.AcquireWrite())
        return trelError(TREL_ERR_LOCKED);
    // Only the check-in reason skips the permission test; every other reason, including a status
    // rule's 67, must pass it.
    if (m_nReason != kReasonCheckIn && !statuses->CanChangeStatus(document, item.GetRev(), false, m_strUser))
        return trelError(TREL_ERR_INVALID_STATUS);
    if (!om->dpExists(document, u""))
        return trelError(TREL_ERR_NOT_FOUND);

    trelString project, latest;
    om->dpGetProject(document, project);
    om->dpGetLatestRevision(document, latest);
    // An empty revision means the latest: item ("", "Released") on a document whose latest
    // revision is C resolves to C, and isLatest is true.
    const trelString revision = item.GetRev().empty() ? latest : item.GetRev();
    const bool isLatest = trel_StringsEqual(revision, latest, false);
    // A revision the document does not have has no property table: nothing
    // is made for it.
    if (!om->dpExists(document, revision))
        return trelError(TREL_ERR_FILE_OPERATION);

    trelDataManager dm;
    std::unique_ptr<trelPropertyData2> properties(dm.GetPropertiesData(document, revision, project));
    if (!properties)
        return trelError(TREL_ERR_FILE_OPERATION);
    if (trelError valid = statuses->ValidateStatusName(newStatus); valid.GetCode() != TREL_ERR_SUCCESS)
        return valid;
    const trelString previous = properties->GetProperty(kStatusProperty, u"");
    // The comparison ignores case: asking for "released" on a revision that is already "Released"
    // returns 6 and writes nothing.
    if (trel_StringsEqual(previous, newStatus, false))
        return trelError(TREL_ERR_NOT_ALL_DONE);

    trelStatusChangeInstance change;
    change.m_strDocument = document;
    change.m_strRevision = revision;
    change.m_strLatestRevision = latest;
    change.m_strUser = m_strUser;
    change.m_strStatus = newStatus;
    change.m_nReason = m_nReason;
    // The rule checks run before any table is touched, so a rule's refusal returns with nothing
    // queued.
    if (trelError checked = statuses->ExecuteStatusChangeChecks(change); checked.GetCode() != TREL_ERR_SUCCESS)
        return checked;

    // Everything the item changes on disk, as one transaction. The tables
    // are all read before anything is written.
    ItemChanges changes;
    trelString mapped;
    om->MapPropertyName(document, kStatusProperty, mapped);
    // An empty path adds no action; the stored file is then left alone while the tables still
    // change.
    const trelString storedFile = trelDataManager::GetRevisionFilePath(project, document, revision);
    if (!storedFile.empty())
        changes.transaction.AddAction(std::make_unique<trelActionFileProperty>(storedFile, mapped, newStatus));
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    // The copy in the latest folder is updated only for the latest revision, and only when the
    // settings say the vault keeps such a folder.
    if (isLatest && settings.LatestFolder != 0) {
        const trelString latestCopy = trelFS::GetLatestFilePath(project, document);
        if (!latestCopy.empty())
            changes.transaction.AddAction(std::make_unique<trelActionFileProperty>(latestCopy, mapped, newStatus));
    }

    // The property table is changed in memory first and then handed to changes, which owns it from
    // here on.
    properties->SetProperty(kStatusProperty, u"", newStatus, true);
    changes.Write(properties.release());

    trelRevisionsData* revisions = dm.GetRevisionsData(document, project);
    if (!revisions)
        return trelError(TREL_ERR_FILE_OPERATION);
    changes.Write(revisions);
    // Records the revision's modified and created times as the object manager reports them.
    revisions->SetRevTimes(revision, om->dpGetModifiedTime(document, revision),
                           om->dpGetCreatedTime(document, revision));

    // Documents that are not revision-managed get no history row.
    if (!om->IsNotRevisionManaged(document, project)) {
        trelHistoryData* history = dm.GetHistoryData(document, project);
        if (!history)
            return trelError(TREL_ERR_FILE_OPERATION);
        changes.Write(history);
        if (!history->AddEntry(m_strUser, u"Status Change",
                               trel_Format(u"Status of Revision %s changed to: %s", revision, newStatus)))
            return trelError(TREL_ERR_FILE_OPERATION);
    }

    if (isLatest) {
        trelTreeInfoData* treeInfo = dm.GetTreeInfoData(project);
        if (!treeInfo)
            return trelError(TREL_ERR_FILE_OPERATION);
        changes.Write(treeInfo);
        treeInfo->SetStatus(document, newStatus);
    }

    // On failure the error comes from the transaction and is returned before the rules' actions,
    // the pool update and the note, so a failed item leaves no ChangeNote.
    if (!changes.transaction.Perform(true, true)) {
        const trelError failed = changes.transaction.MakeError();
        trel_LogMessage(TREL_LOG_ERRORA, u"trelSetDocStatus::SetRevisionStatus() -- %s revision %s: %s (%d)", document,
                        revision, failed.GetMessage(), failed.GetCode());
        return failed;
    }

    // The rules' actions (change the owner, change other revisions) see the
    // change committed; their answer does not undo it.
    (void)statuses->ExecuteStatusChangeActions(change);

    // Only the latest revision's status is mirrored into the pool, matching the tree-info row
    // written above.
    if (isLatest)
        om->dpSetStatus(document, newStatus); // the memory-tree item too
    // previous is kept so that the notification can report both the old and the new status.
    m_arrChangeNotes.push_back(ChangeNote{document, revision, project, previous, newStatus});
    return trelError(TREL_ERR_SUCCESS);
}

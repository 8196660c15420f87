// A single document's owner and the notes of a document's history.
//
// The owner of a document stands in four places: its "owner.trel", column 4
// of its row in the project's "treeinfo.trel", the document pool and the
// memory tree. SetOwnership reads both tables and makes every check before
// anything is written, then writes the two tables in one journaled
// transaction: a failure leaves both files as they were (and a crash is
// undone at the next start). Only a committed change reaches the pool, the
// memory tree, the notification and the index.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelUserManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionSet.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelFindKeyRow.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelOwnerData.h"
#include "records/trelTreeInfoData.h"
#include "records/trelTreeInfoDataEntry.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kAlreadyOwned = 103;
constexpr int kReadWrite = 1;
constexpr int kReadOnly = 2;
constexpr int kUnrestricted = 4;

// The tree-info table's name and owner columns.
constexpr int kTreeInfoName = 0;
constexpr int kTreeInfoOwner = 4;

// The document's row of a tree-info table just read, found as the table's
// own lookup finds it there (row by row, without regard to case), once: the
// single operations read and set the owner cell by row, so that a take or
// a release searches the project's rows once, not once per cell. -1 when
// the document has no row.
int FindTreeInfoRow(const trelTreeInfoData& table, trelStringView document)
{
    return trel_ScanKeyRow(table, kTreeInfoName, document);
}

} // namespace

trelError trelDataManager::SetOwnership(trelStringView document, trelStringView owner, trelStringView requester,
                                        bool force)
{
    // The requester as given goes into the notification; the checks use the
    // new owner in its place when it is empty.
    const trelStringView acting = requester.empty() ? owner : requester;
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_NOT_FOUND);
    if (held.Code() != 0)
        return trelError(held.Code());
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, trelStringView()))
        return trelError(TREL_ERR_NOT_FOUND);
    // A document without access control has nobody to own it.
    if (om->GetDocAccessPermissions(document, trelStringView(), acting, true) == kUnrestricted)
        return trelError();
    if (!owner.empty()) {
        trelUserManager* users = om->GetUserManager();
        if (!users)
            return trelError(TREL_ERR_UNAVAILABLE);
        if (!users->Exists(owner))
            return trelError(TREL_ERR_UNKNOWN_USER);
    }

    trelString project;
    om->dpGetProject(document, project);
    std::unique_ptr<trelTreeInfoData> treeInfo(GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(
            TREL_ERR_FILE_OPERATION,
            trel_Format(u"trelDataManager::SetOwnership() -- Could not retrieve treeinfo.trel for: %s", project));
    const int row = FindTreeInfoRow(*treeInfo, document);
    if (row < 0) {
        trelString text =
            trel_Format(u"trelDataManager::SetOwnership() -- Invalid doc: %s for project: %s", document, project);
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", text);
        return trelError(TREL_ERR_NOT_FOUND, std::move(text));
    }
    const trelString previousOwner = om->dpGetOwner(document);
    if (!force) {
        if (!previousOwner.empty() && trel_EqualsNoCase(previousOwner, acting))
            return trelError(kAlreadyOwned);
        if (!previousOwner.empty() && !IsProjectAdmin(project, acting))
            return trelError(kAlreadyOwned);
        if (om->GetProjectAccessPermissions(project, acting) != kReadWrite)
            return trelError(TREL_ERR_ACCESS_REFUSED);
    }
    std::unique_ptr<trelOwnerData> ownerTable(GetOwnerData(document, project));
    if (!ownerTable)
        return trelError(
            TREL_ERR_FILE_OPERATION,
            trel_Format(u"trelDataManager::SetOwnership() -- Could not retrieve owner.trel of: %s", document));

    // Both tables change in memory, then on disk together.
    if (!treeInfo->SetCell(row, kTreeInfoOwner, owner) || !ownerTable->SetOwner(owner))
        return trelError(TREL_ERR_FILE_OPERATION);
    trelTransaction transaction;
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    transaction.AddAction(std::make_unique<trelActionFileData>(ownerTable.get(), u"", u""));
    if (!transaction.Perform(true, true)) {
        const trelError failed = transaction.MakeError();
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::SetOwnership() -- %s", failed.GetMessage());
        return failed;
    }

    // The tables are written: what follows only mirrors them. A memory tree
    // without the item is rebuilt from the tables at the next load.
    (void)trelMemTreeManager::GetInstance()->SetOwner(document, owner);
    om->MarkVaultChanged();
    om->dpSetOwnership(document, owner);
    (void)trelXMLNotification().NotifyTakeOwnership(document, project, previousOwner, owner, requester); // best effort
    if (trelDebugIndexer* indexer = om->GetIndexer())
        (void)indexer->AddDoc(document, trelStringView(), project, true); // the index catches up at its rebuild
    return trelError();
}

trelResult trelDataManager::AddNote(trelStringView document, trelStringView project, trelStringView action,
                                    trelStringView note, trelStringView user)
{
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_NOT_FOUND);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    // Documents outside revision management keep no history.
    if (om->IsNotRevisionManaged(document, project))
        return trelResult();
    // The history is the one of the document the pool holds, in the
    // project the pool holds it in, whatever project the caller named: a
    // note never lands in a folder of a document that is not there.
    trelString poolProject;
    if (document.empty() || !om->dpGetProject(document, poolProject) || poolProject.empty())
        return TREL_ERR_NOT_FOUND;
    std::unique_ptr<trelHistoryData> history(trelDataManager().GetHistoryData(document, poolProject));
    if (!history) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::AddNote() -- Unable to get history data with doc: %s project: %s", document,
                        poolProject);
        return trelResult(false, 0); // not written, and no code for it
    }
    // The table is written whole to a file beside it and renamed over it:
    // the history is as before or with the row, never cut.
    if (!history->AddEntry(user, action.empty() ? trelStringView(u"Add Note") : action, note) || !history->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::AddNote() -- Unable to write history data with doc: %s project: %s",
                        document, poolProject);
        return TREL_ERR_FILE_OPERATION;
    }
    return trelResult();
}

trelResult trelDataManager::AddClientNote(trelStringView document, trelStringView action, trelStringView note,
                                          trelStringView user)
{
    // Held across the check and the write (AddNote takes it again): the
    // rights cannot change between them.
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_NOT_FOUND);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    trelString project;
    if (document.empty() || !om->dpExists(document, trelStringView()) || !om->dpGetProject(document, project) ||
        project.empty()) {
        return TREL_ERR_NOT_FOUND;
    }
    const int access = om->GetProjectAccessPermissions(project, user);
    if (access != kReadWrite && access != kUnrestricted)
        return access == kReadOnly ? TREL_ERR_NO_PROJECT_WRITE : TREL_ERR_ACCESS_REFUSED;
    return AddNote(document, trelStringView(), action, note, user);
}

trelResult trelDataManager::ReleaseOwnership(trelStringView document, trelStringView user)
{
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_NOT_FOUND);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, trelStringView()))
        return TREL_ERR_NOT_FOUND;
    // A document without access control has no owner to release: not
    // done, and no code for it.
    if (om->GetDocAccessPermissions(document, trelStringView(), user, true) == kUnrestricted)
        return trelResult(false, 0);

    // Both tables are read and every check made before anything is written,
    // so that a missing owner table never leaves the tree-info row emptied
    // while the other three places still name the owner.
    trelString project;
    om->dpGetProject(document, project);
    std::unique_ptr<trelTreeInfoData> treeInfo(GetTreeInfoData(project));
    if (!treeInfo)
        return TREL_ERR_GENERAL;
    const int row = FindTreeInfoRow(*treeInfo, document);
    if (row < 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::ReleaseOwnership() -- Could not find doc: %s in project: %s", document,
                        project);
        return TREL_ERR_NOT_FOUND;
    }
    const trelString previousOwner = treeInfo->GetCellString(row, kTreeInfoOwner);
    if (!trel_EqualsNoCase(previousOwner, user))
        return TREL_ERR_NOT_OWNER;
    std::unique_ptr<trelOwnerData> ownerTable(GetOwnerData(document, project));
    if (!ownerTable)
        return TREL_ERR_GENERAL;
    if (!treeInfo->SetCell(row, kTreeInfoOwner, u"") || !ownerTable->SetOwner(u""))
        return TREL_ERR_GENERAL;
    trelTransaction transaction;
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    transaction.AddAction(std::make_unique<trelActionFileData>(ownerTable.get(), u"", u""));
    if (!transaction.Perform(true, true)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::ReleaseOwnership() -- %s",
                        transaction.MakeError().GetMessage());
        return TREL_ERR_GENERAL;
    }

    om->MarkVaultChanged();
    om->SetChangedFlag();
    (void)trelMemTreeManager::GetInstance()->SetOwner(document, u"");
    om->dpSetOwnership(document, u"");
    (void)trelXMLNotification().NotifyReleaseOwnership(document, project, previousOwner, user); // best effort
    if (trelDebugIndexer* indexer = om->GetIndexer())
        (void)indexer->AddDoc(document, trelStringView(), project, true); // the index catches up at its rebuild
    return trelResult();
}

namespace {

// Hands the table to the set, which then owns it; false (the table still
// the caller's) when the set refuses it.
template <class Table>
bool JoinSet(trelTransactionSet& set, std::unique_ptr<Table>& table)
{
    if (set.Add(table.get()) == 0)
        return false;
    (void)table.release(); // owned by the set now
    return true;
}

// The list forms of take and release. Every listed document is checked and
// its three tables (the project's tree-info table, loaded once per project,
// the owner table and the history with its "Own" or "Disown" row) are
// changed in memory; then all of them are written in one journaled commit.
// Only a committed change reaches the pool, the memory tree, the
// notifications and the index.
bool ChangeListOwnership(trelDataManager& dm, const trelStringArray& documents, trelStringView user, int& code,
                         bool take)
{
    code = 0;
    if (documents.empty())
        return true;
    trelServerLockHold held(trelServerLockHold::Kind::Write);
    if (held.Refused(code))
        return false;
    trelObjectManager* om = held.ObjectManager();
    const char16_t* const caller = take ? u"ArraySetOwnership" : u"ArrayReleaseOwnership";
    const trelStringView newOwner = take ? user : trelStringView();

    struct ProjectTable {
        std::unique_ptr<trelTreeInfoData> owned; // until it joins the set
        trelTreeInfoData* table = nullptr;
        bool unreadable = false;
    };
    struct Change {
        trelString document;
        trelString project;
        trelString previousOwner;
    };
    trelTransactionSet set(true);
    std::map<trelString, ProjectTable> projects; // by folded project name
    std::unordered_set<trelString> seen;         // folded names already handled
    std::vector<Change> changes;

    for (const trelString& document : documents) {
        trelString project;
        if (document.empty() || !om->dpGetProject(document, project) || project.empty() ||
            om->IsNotRevisionManaged(document, project))
            continue;
        // A name listed twice is handled once.
        if (!seen.insert(trel_FoldCase(document)).second)
            continue;
        const trelString previousOwner = om->dpGetOwner(document);
        if (take ? !previousOwner.empty() : previousOwner.empty()) {
            if (take)
                code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        if (!take && !trel_EqualsNoCase(previousOwner, user)) {
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        ProjectTable& tree = projects[trel_FoldCase(project)];
        if (!tree.table && !tree.unreadable) {
            tree.owned.reset(dm.GetTreeInfoData(project));
            tree.table = tree.owned.get();
            tree.unreadable = !tree.table;
        }
        if (!tree.table) {
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        if (take && om->GetProjectAccessPermissions(project, user) != kReadWrite) {
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        trelTreeInfoDataEntry row;
        if (!tree.table->GetEntry(document, row)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::%s() -- Invalid doc: %s for project: %s", caller,
                            document, project);
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        // Every table the document needs is read and joins the set before
        // any of them changes: a document that cannot be changed whole is
        // refused with its row as it was.
        std::unique_ptr<trelOwnerData> ownerTable(dm.GetOwnerData(document, project));
        std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(document, project));
        if (!ownerTable || !history) {
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        trelOwnerData* const owner = ownerTable.get();
        trelHistoryData* const notes = history.get();
        if ((tree.owned && !JoinSet(set, tree.owned)) || !JoinSet(set, ownerTable) || !JoinSet(set, history)) {
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        if (!owner->SetOwner(newOwner) || !notes->AddEntry(user, take ? u"Own" : u"Disown", u"") ||
            !tree.table->SetOwner(document, newOwner)) {
            // Not reached for a row just found; the tables joined are
            // written as they stand.
            code = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        changes.push_back({document, project, previousOwner});
    }
    if (changes.empty())
        return true;
    if (!set.Commit(true)) {
        // The tables are as before (or, when even the restore failed, left
        // to the recovery at the next start): nothing else changes.
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::%s() -- The tables could not be written (%d).", caller,
                        set.GetError());
        code = TREL_ERR_NOT_ALL_DONE;
        return true;
    }

    om->MarkVaultChanged();
    trelGlobalSettings settings;
    const bool notify = om->GetGlobalSettings(settings) && settings.AllowNotifications != 0;
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    for (const Change& c : changes) {
        (void)tree->SetOwner(c.document, newOwner); // a missing item is rebuilt from the tables
        om->dpSetOwnership(c.document, newOwner);
        if (notify) {
            trelXMLNotification notification;
            if (take)
                (void)notification.NotifyTakeOwnership(c.document, c.project, u"", user, user); // best effort
            else
                (void)notification.NotifyReleaseOwnership(c.document, c.project, c.previousOwner, user);
        }
    }
    if (trelDebugIndexer* indexer = om->GetIndexer())
        for (const Change& c : changes)
            (void)indexer->AddDoc(c.document, trelStringView(), trelStringView(), true); // caught up at a rebuild
    return true;
}

} // namespace

trelResult trelDataManager::ArraySetOwnership(const trelStringArray& documents, trelStringView user)
{
    int code = 0;
    const bool done = ChangeListOwnership(*this, documents, user, code, true);
    return trelResult(done, code);
}

trelResult trelDataManager::ArrayReleaseOwnership(const trelStringArray& documents, trelStringView user)
{
    int code = 0;
    const bool done = ChangeListOwnership(*this, documents, user, code, false);
    return trelResult(done, code);
}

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

#include "datamgr/trelUserManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelError.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelHistoryData.h"
#include "records/trelOwnerData.h"
#include "records/trelTreeInfoData.h"
#include "records/trelTreeInfoDataEntry.h"
#include "server/trelObjectManager.h"
#include "tree/trelDebugIndexer.h"
#include "tree/trelMemTreeManager.h"

#include <memory>

namespace {

constexpr int kLockNotGranted = 10;
constexpr int kNoUserManager = 17;
constexpr int kNoSuchDocument = 22;
constexpr int kNoSuchUser = 23;
constexpr int kFileOperation = 50;
constexpr int kNoReadWriteAccess = 102;
constexpr int kAlreadyOwned = 103;
constexpr int kReadWrite = 1;
constexpr int kUnrestricted = 4;

} // namespace

trelError trelDataManager::SetOwnership(trelStringView document, trelStringView owner, trelStringView requester,
                                        bool force)
{
    // The requester as given goes into the notification; the checks use the
    // new owner in its place when it is empty.
    const trelStringView acting = requester.empty() ? owner : requester;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return trelError(kNoSuchDocument);
    ReadWriteLockInstance lock = om->GetServerLock();
    if (!lock.AcquireWrite(TREL_INFINITE))
        return trelError(kLockNotGranted);
    if (document.empty() || !om->dpExists(document, trelStringView()))
        return trelError(kNoSuchDocument);
    // A document without access control has nobody to own it.
    if (om->GetDocAccessPermissions(document, trelStringView(), acting, true) == kUnrestricted)
        return trelError();
    if (!owner.empty()) {
        trelUserManager* users = om->GetUserManager();
        if (!users)
            return trelError(kNoUserManager);
        if (!users->Exists(owner))
            return trelError(kNoSuchUser);
    }

    trelString project;
    om->dpGetProject(document, project);
    std::unique_ptr<trelTreeInfoData> treeInfo(GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(kFileOperation,
                         trel_Format(u"trelDataManager::SetOwnership() -- Could not retrieve treeinfo.trel for: %s",
                                     project));
    trelTreeInfoDataEntry row;
    if (!treeInfo->GetEntry(document, row)) {
        trelString text =
            trel_Format(u"trelDataManager::SetOwnership() -- Invalid doc: %s for project: %s", document, project);
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", text);
        return trelError(kNoSuchDocument, std::move(text));
    }
    const trelString previousOwner = om->dpGetOwner(document);
    if (!force) {
        if (!previousOwner.empty() && trel_EqualsNoCase(previousOwner, acting))
            return trelError(kAlreadyOwned);
        if (!previousOwner.empty() && !IsProjectAdmin(project, acting))
            return trelError(kAlreadyOwned);
        if (om->GetProjectAccessPermissions(project, acting) != kReadWrite)
            return trelError(kNoReadWriteAccess);
    }
    std::unique_ptr<trelOwnerData> ownerTable(GetOwnerData(document, project));
    if (!ownerTable)
        return trelError(kFileOperation,
                         trel_Format(u"trelDataManager::SetOwnership() -- Could not retrieve owner.trel of: %s", document));

    // Both tables change in memory, then on disk together.
    if (!treeInfo->SetOwner(document, owner) || !ownerTable->SetOwner(owner))
        return trelError(kFileOperation);
    trelTransaction transaction;
    transaction.AddAction(new trelActionFileData(treeInfo.get(), u"", u""));
    transaction.AddAction(new trelActionFileData(ownerTable.get(), u"", u""));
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

bool trelDataManager::AddNote(trelStringView document, trelStringView project, trelStringView action,
                              trelStringView note, trelStringView user, int& code)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om) {
        code = kNoSuchDocument;
        return false;
    }
    ReadWriteLockInstance lock = om->GetServerLock();
    if (!lock.AcquireWrite(TREL_INFINITE)) {
        code = kLockNotGranted;
        return false;
    }
    // Documents outside revision management keep no history.
    if (om->IsNotRevisionManaged(document, project))
        return true;
    // The history is the one of the document the pool holds, in the
    // project the pool holds it in, whatever project the caller named: a
    // note never lands in a folder of a document that is not there.
    trelString poolProject;
    if (document.empty() || !om->dpGetProject(document, poolProject) || poolProject.empty()) {
        code = kNoSuchDocument;
        return false;
    }
    std::unique_ptr<trelHistoryData> history(trelDataManager().GetHistoryData(document, poolProject));
    if (!history) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::AddNote() -- Unable to get history data with doc: %s project: %s",
                        document, poolProject);
        return false;
    }
    // The table is written whole to a file beside it and renamed over it:
    // the history is as before or with the row, never cut.
    if (!history->AddEntry(user, action.empty() ? trelStringView(u"Add Note") : action, note) || !history->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::AddNote() -- Unable to write history data with doc: %s project: %s",
                        document, poolProject);
        code = kFileOperation;
        return false;
    }
    code = 0;
    return true;
}

bool trelDataManager::ReleaseOwnership(trelStringView, trelStringView, int& code)
{
    code = 1;
    return false;
}

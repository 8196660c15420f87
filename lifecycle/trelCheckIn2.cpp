#include "lifecycle/trelCheckIn2.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "datamgr/trelGearcrateUtils.h"
#include "datamgr/trelItemData.h"
#include "datamgr/trelPreview.h"
#include "foundation/trelErrorCodes.h"
#include "platform/trelPngImage.h"
#include "datamgr/trelPropertyInfoBridge.h"
#include "datamgr/trelRefQueueManager.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStagingNames.h"
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileStatus.h"
#include "foundation/trelLog.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTimer.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigData.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelItemInfo.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelOwnerData.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyInfo.h"
#include "records/trelResponseCheckInInfo.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelCreatedTimeManager.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "search/trelDebugIndexer.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeItemLog.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTree.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <unistd.h>

#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kDebugTree = 401;

int ThreadId()
{
    return static_cast<int>(::gettid());
}

} // namespace

// Everything a check-in changes, held for the whole Execute: the tables
// (declared first, so that the actions that point at them go before them),
// the two transactions, and what the memory steps need to be put back.
struct trelCheckIn2::Changes {
    std::vector<std::unique_ptr<trelFileData>> tables;
    std::vector<std::unique_ptr<trelChangedFileData>> changedSets; // own the save steps' tables
    trelStringSet paths{false, 257};                               // table paths queued, so none is written twice
    trelTransaction first;
    trelTransaction second;
    // The staged file's latest copy made ahead (in the journal's folder).
    trelString preparedLatest;
    bool firstPerformed = false;
    bool secondPerformed = false;
    bool committed = false;

    // The queues before the check-in touched them.
    trelFileData referencesSnapshot;
    trelFileData extWhereUsedSnapshot;
    bool queuesTaken = false;
    // The change counts of the queue tables written (0: not written).
    uint64_t referencesWritten = 0;
    uint64_t extWhereUsedWritten = 0;

    // The pool entry before the check-in.
    bool poolChanged = false;
    bool poolHad = false;
    trelString poolProject, poolLatest, poolStatus, poolNumber, poolDescription, poolOwner;
    int poolModified = -1;
    int poolCreated = -1;

    std::unique_ptr<trelMemTreeItemLog> treeLog;
    bool treeChanged = false;

    // The stored file's times the first transaction wrote into the
    // revisions table ahead of the second phase, which then writes the
    // table again only when the file's times came out otherwise.
    bool revTimesWritten = false;
    RevTimes revTimes;

    // Queues the write of a table the check-in owns from now on; a second
    // table of a path already queued is dropped.
    void Write(trelFileData* table, trelStringView folder = trelStringView())
    {
        std::unique_ptr<trelFileData> owned(table);
        if (!owned)
            return;
        const trelString& path = owned->GetFilePath();
        if (!path.empty() && paths.Contains(path))
            return;
        if (!path.empty())
            paths.Add(path, 1);
        first.AddAction(std::make_unique<trelActionFileData>(owned.get(), folder, u""));
        tables.push_back(std::move(owned));
    }

    // Queues the write of a table that the check-in does not own (a save
    // step's set holds it).
    void WriteBorrowed(trelFileData* table)
    {
        if (!table)
            return;
        const trelString& path = table->GetFilePath();
        if (!path.empty() && paths.Contains(path))
            return;
        if (!path.empty())
            paths.Add(path, 1);
        first.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
    }

    // Collects the tables a record's save step changed. A table of the
    // record that was there but could not be read would be written without
    // its rows: the check-in fails before anything is changed.
    template <typename Record>
    void WriteSaved(Record& record, trelStringView document)
    {
        auto changed = std::make_unique<trelChangedFileData>(false);
        if (!record.SaveFileData(changed.get())) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelCheckIn2::Execute() -- A table of %s could not be read; the check-in changes "
                            u"nothing.",
                            document);
            throw trelError(TREL_ERR_FILE_OPERATION);
        }
        changed->ResetFileCursor();
        while (trelFileData* table = changed->GetNextFileData())
            WriteBorrowed(table);
        changedSets.push_back(std::move(changed));
    }

    // Undoes what was performed, the later transaction first.
    void UndoFiles()
    {
        if (committed)
            return;
        bool undone = true;
        if (secondPerformed) {
            undone = second.Undo(-2) && undone;
            secondPerformed = false;
        }
        if (firstPerformed) {
            undone = first.Undo(-2) && undone;
            firstPerformed = false;
        }
        if (!undone)
            trel_LogMessage(TREL_LOG_ERRORA | TREL_LOG_ERRORX,
                            u"trelCheckIn2::Execute() -- Could not undo the check-in; the start-up recovery finishes "
                            u"it.");
    }
};

bool trelCheckIn2::FoldLess::operator()(const trelString& a, const trelString& b) const
{
    return trel_FoldCase(a) < trel_FoldCase(b);
}

trelCheckIn2::trelCheckIn2()
{
    m_pOm = trel_GetObjectManager();
    trelPropertyInfoBridge::GetStandardNames(m_standardNames);
}

trelCheckIn2::~trelCheckIn2() = default;

trelError trelCheckIn2::Execute(trelCheckInInfo& info, trelError& error)
{
    std::unique_ptr<trelResponseCheckInInfo> response = Execute(&info);
    error = response->GetError();
    return error;
}

std::unique_ptr<trelResponseCheckInInfo> trelCheckIn2::Execute(trelCheckInInfo* request)
{
    auto response = std::make_unique<trelResponseCheckInInfo>();
    response->SetError(0, trelString());
    m_pTree = trelMemTreeManager::GetInstance();
    trelTimer timer;
    bool timing = false;
    Changes changes;
    try {
        if (!request || !m_pOm)
            throw trelError(TREL_ERR_INVALID_INPUT);
        m_bMarker = request->m_bIsUnManagedMarker;
        // The staged file's name is this check-in's until the file is stored
        // or put back (a revision bump and a project copy hold it themselves
        // while they check in): an upload of the name waits meanwhile, so
        // that neither the undo of a failure nor the start-up recovery after
        // a crash finds a newer upload where it puts the staged file back.
        // A check-in that meets an upload of its name in progress takes
        // nothing.
        trelStagingClaim staging(request->m_strDoc);
        if (request->m_nCheckInKind == trelCheckInInfo::kCheckIn && !staging.TryClaim()) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelCheckIn2::Execute() -- An upload of %s is in progress; the check-in changes nothing.",
                            request->m_strDoc);
            throw trelError(TREL_ERR_FILE_OPERATION);
        }
        PrepareAhead(*request, changes);
        // Held to the end, the undo of a failure included.
        ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
        if (!serverLock.AcquireWrite())
            throw trelError(TREL_ERR_LOCKED);
        // The memory tree's log is this check-in's only while it holds the
        // server lock: it is let go before the lock is (this goes first),
        // whatever way the check-in ends, and never after, when it may be
        // another check-in's.
        struct TreeLogRelease {
            trelMemTreeManager* tree;
            const Changes& changes;
            ~TreeLogRelease()
            {
                if (tree && changes.treeLog && tree->GetLog() == changes.treeLog.get())
                    tree->SetLog(nullptr);
            }
        } treeLogRelease{m_pTree, changes};
        if (trel_LogIsOn(TREL_LOG_TIMING_START)) {
            trel_LogMessage(TREL_LOG_TIMING_START, u"trelCheckIn2::Execute()\tSTART\t%d\t%s\t%s\t%s\t%s\r\n",
                            ThreadId(), request->m_strDoc, request->m_strRev, request->m_strProject,
                            request->m_strUser);
            timer.Start();
            timing = true;
        }
        try {
            Run(*request, changes);
        } catch (...) {
            RestoreMemory(changes);
            changes.UndoFiles();
            throw;
        }
    } catch (const trelError& e) {
        response->AssignError(e);
    }
    if (changes.committed) {
        // The backups and the journal of a committed check-in are deleted
        // once the server lock is given up: nothing reads them, and the
        // recovery at the next start finishes what a crash leaves.
        (void)changes.first.DeleteBackups(); // committed already: true
        (void)changes.second.DeleteBackups();
    }
    if (timing && trel_LogIsOn(TREL_LOG_TIMING_END)) {
        timer.Stop();
        trel_LogMessage(TREL_LOG_TIMING_END, u"trelCheckIn2::Execute()\tSTOP\t%d\t%.4f", ThreadId(),
                        timer.GetElapsedSeconds());
    }
    return response;
}

trelString trelCheckIn2::StagedFile(const trelCheckInInfo& request)
{
    return request.m_strStagedFile.empty() ? trelDataManager::GetStagedFilePath(request.m_strDoc)
                                           : request.m_strStagedFile;
}

void trelCheckIn2::PrepareAhead(const trelCheckInInfo& request, Changes& changes)
{
    // A request the checks refuse at once makes nothing.
    if (!request.m_docRevInfo || !trel_IsSafeName(request.m_strDoc) || !trel_IsSafeRevisionLabel(request.m_strRev))
        return;
    const trelString folder = changes.first.MakeJournalFolder();
    if (folder.empty() || request.m_bIsUnManagedMarker)
        return;
    trelGlobalSettings settings;
    m_pOm->GetGlobalSettings(settings);
    if (settings.LatestFolder == 0)
        return;
    // The staged file stays as it is until this check-in has done with it
    // (the caller holds its name). The copy's name needs no folder sync:
    // the link made under the lock is the name that must last.
    const trelString copy = folder + u"\\latest";
    trelFolderSyncScope unsynced(nullptr);
    if (trelFileSystem::CopyFile(StagedFile(request), copy, true) == 0)
        changes.preparedLatest = copy;
}

void trelCheckIn2::Run(trelCheckInInfo& request, Changes& changes)
{
    trelObjectManager& om = *m_pOm;

    // Everything is checked before anything changes.
    CheckRequest(request);

    // The queues as they were, put back on every failure from here on.
    if (trelRefQueueManager* queue = om.GetReferencesQueue())
        (void)queue->CopyTable(changes.referencesSnapshot); // a snapshot: the count does not matter
    if (trelRefQueueManager* queue = om.GetExtWhereUsedQueue())
        (void)queue->CopyTable(changes.extWhereUsedSnapshot); // as above
    changes.queuesTaken = true;

    // Step 15.
    QueueFirstTransaction(request, changes);

    // Step 17.
    changes.firstPerformed = true; // Perform undoes a partial run itself
    if (!changes.first.Perform(true, false)) {
        changes.firstPerformed = false;
        trelString text;
        uint32_t code = 0;
        (void)changes.first.GetError(text, code);
        trel_LogMessage(TREL_LOG_ERRORX, u"trelCheckIn2::Execute() Could not complete transaction: %s [%d]", text,
                        static_cast<int>(code));
        throw trelError(TREL_ERR_FILE_OPERATION);
    }

    // Step 18.
    RunSecondPhase(request, changes);

    // Step 20: the pool, its entry kept for an undo.
    m_strOldStatus = om.dpGetStatus(m_strDoc);
    changes.poolHad = om.dpExists(m_strDoc, u"");
    if (changes.poolHad) {
        om.dpGetProject(m_strDoc, changes.poolProject);
        om.dpGetLatestRevision(m_strDoc, changes.poolLatest);
        changes.poolStatus = m_strOldStatus;
        changes.poolOwner = om.dpGetOwner(m_strDoc);
        trelString owner;
        (void)om.dpGetBasic(m_strDoc, changes.poolProject, changes.poolLatest, changes.poolNumber,
                            changes.poolDescription, owner);
        changes.poolModified = om.dpGetModifiedTime(m_strDoc, changes.poolLatest);
        changes.poolCreated = om.dpGetCreatedTime(m_strDoc, changes.poolLatest);
    }
    changes.poolChanged = true;
    om.dpAdd(m_strDoc, m_strProject, m_strRev, m_strStatus, m_strNumber, m_strDescription, m_strUser,
             request.m_nModTime, request.m_nCreateTime);
    om.MarkVaultChanged();

    // Step 16 and 21: the memory tree, journaled.
    if (m_pTree) {
        changes.treeLog = std::make_unique<trelMemTreeItemLog>();
        m_pTree->SetLog(changes.treeLog.get());
        trelStringArray parents, children;
        m_parents.GetStrings(parents);
        m_children.GetStrings(children);
        changes.treeChanged = true;
        (void)m_pTree->CheckIn(m_strDoc, m_strProject, m_strDescription, m_strNumber, m_strRev, m_strStatus, m_strUser,
                               parents, children, request.m_nStdLibraryType);
    }

    // Step 24: the tree compare, before anything is final.
    if (om.GetRegParams().m_bDebugTree) {
        trelTree tree;
        if (tree.BuildDebugTree(u"DEBUG") != 0) {
            trel_LogMessage(TREL_LOG_ERRORA | TREL_LOG_ERRORX,
                            u"trelCheckIn2::Execute() -- The tree rebuilt after the check-in of %s differs.", m_strDoc);
            throw trelError(kDebugTree);
        }
    }

    // Step 25: the commit. One mark commits both transactions; a commit
    // that cannot be recorded is undone with the rest.
    if (!changes.first.Commit())
        throw trelError(TREL_ERR_FILE_OPERATION);
    changes.committed = true;
    if (m_pTree)
        m_pTree->SetLog(nullptr);
    if (changes.referencesWritten != 0)
        om.GetReferencesQueue()->MarkWritten(changes.referencesWritten);
    if (changes.extWhereUsedWritten != 0)
        om.GetExtWhereUsedQueue()->MarkWritten(changes.extWhereUsedWritten);

    RunCommittedEffects(request);
}

void trelCheckIn2::QueueFirstTransaction(trelCheckInInfo& request, Changes& changes)
{
    trelObjectManager& om = *m_pOm;
    trelDataManager dm;
    trelDocRevInfo2* revision = request.m_docRevInfo.Get();
    const trelString staged = StagedFile(request);
    const bool hasStaged = m_bHasStaged;
    const bool moveFile = !m_bMarker && hasStaged;
    const trelString documentFolder = trelDataManager::GetDocumentFolder(m_strDoc, m_strProject);
    const trelString revisionFolder = trelDataManager::GetRevisionFolder(m_strDoc, m_strRev, m_strProject);
    const trelString revisionFile = trelDataManager::GetRevisionFilePath(m_strProject, m_strDoc, m_strRev);
    if (documentFolder.empty() || revisionFolder.empty() || revisionFile.empty())
        throw trelError(TREL_ERR_INVALID_INPUT);

    // 1, 2: folders.
    if (m_nKind == kNewDocument)
        changes.first.AddAction(std::make_unique<trelActionCreateDirectory>(trel_RemoveTrailingSlash(documentFolder)));
    if (m_nKind != kSameRevision)
        changes.first.AddAction(std::make_unique<trelActionCreateDirectory>(revisionFolder));
    // 3: the latest copy.
    if (moveFile && m_bUseLatestFolder) {
        const trelString latest = dm.GetLatestFilePath(m_strProject, m_strDoc);
        if (!latest.empty()) {
            auto copy = std::make_unique<trelActionCopyFile>(staged, latest, u"");
            if (!changes.preparedLatest.empty())
                copy->SetPreparedCopy(changes.preparedLatest);
            changes.first.AddAction(std::move(copy));
        }
    }
    // 4, 5: the stored file.
    if (moveFile) {
        if (m_nKind == kSameRevision && trel_FileExists(revisionFile))
            changes.first.AddAction(std::make_unique<trelActionDeleteFile>(revisionFile, u""));
        changes.first.AddAction(std::make_unique<trelActionMoveFile>(staged, revisionFile));
    } else if (m_bMarker && hasStaged) {
        changes.first.AddAction(std::make_unique<trelActionDeleteFile>(staged, u""));
    }
    // 6: the preview.
    if (request.m_bCreatePreviewBitmap && moveFile) {
        const trelString preview = trelDataManager::GetPreviewBitmapPath(m_strProject, m_strDoc, m_strRev);
        const trelString temporary = trel_Format(u"%s\\%s", trelDataManager::GetTempFolder(), u"_TREL_PREVIEW_BITMAP");
        if (!preview.empty() && !trel_FileExists(preview) && CreatePreviewFile(staged, temporary))
            changes.first.AddAction(std::make_unique<trelActionMoveFile>(temporary, preview));
    }
    // 7: a marker's attributes.
    if (m_bMarker) {
        auto attributes = std::make_unique<trelNonManagedReferenceAttributesData>();
        (void)attributes->SetAttributes(request.m_nStdLibraryType, request.m_strExtraSubPath);
        attributes->SetFilePath(trel_Format(u"%sreferenceonlyattributes.trel", documentFolder));
        changes.Write(attributes.release(), trelDataManager::GetTransactionsFolder());
    }
    // 8: revisions.
    {
        std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(m_strDoc, m_strProject));
        if (!revisions)
            throw trelError(TREL_ERR_FILE_OPERATION);
        if (m_nKind == kOverWorkingCopy)
            (void)revisions->RemoveRev(m_strPreviousLatest);
        if (m_nKind != kSameRevision)
            (void)revisions->AddRev(m_strRev); // false when the row is there already
        // The times the second phase will give the stored file, written
        // now, so that its own write of the table is left out when they
        // hold. A bumped revision's file is stamped after this, so its
        // times are left to the second phase.
        if (m_nOrigin != trelCheckInInfo::kRevisionBump) {
            const RevTimes times = GetRevTimes(moveFile ? staged : revisionFile, request, true);
            if (revisions->SetRevTimes(m_strRev, times.modified, times.created)) {
                changes.revTimesWritten = true;
                changes.revTimes = times;
            }
        }
        changes.Write(revisions.release());
    }
    // 9: history.
    {
        std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(m_strDoc, m_strProject));
        if (!history)
            throw trelError(TREL_ERR_FILE_OPERATION);
        trelString action;
        switch (m_nOrigin) {
        case trelCheckInInfo::kCheckIn:
            action = (m_bLifecycle && m_bAllowStatusChange && m_bValidateWithStatus && !m_strStatus.empty())
                         ? trel_Format(u"Check In Rev: %s, Status:%s", m_strRev, m_strStatus)
                         : trel_Format(u"Check In Rev: %s", m_strRev);
            break;
        case trelCheckInInfo::kRevisionBump:
            action = trel_Format(u"Bumped Rev: %s", m_strRev);
            break;
        case trelCheckInInfo::kCopyDocRev:
            action = trel_Format(u"Copy Doc Rev: %s", m_strRev);
            break;
        default:
            break;
        }
        if (!m_bMarker) {
            (void)history->AddEntry(m_strUser, action, m_strNote);
            changes.Write(history.release());
        }
    }
    // 10: properties.
    trelPropertyInfo* properties = revision->GetPropertyInfo();
    (void)properties->RemoveDuplicates();
    m_strDescription = properties->GetValue(u"Description");
    m_strNumber = properties->GetValue(u"Number");
    (void)properties->SetValue(u"Author", m_strUser);
    (void)properties->SetValue(u"Project", m_strProject);
    (void)properties->SetValue(u"Revision", m_strRev);
    (void)properties->SetValue(u"Status", m_strStatus);
    auto propertyTable = std::make_unique<trelPropertyData2>();
    (void)trelPropertyInfoBridge::ToPropertyData(properties, propertyTable.get(), &m_standardNames, u"");
    propertyTable->SetFilePath(trel_Format(u"%s\\properties.trel", revisionFolder));
    trelPropertyData2* propertyTablePtr = propertyTable.get();
    changes.Write(propertyTable.release(), trelDataManager::GetTransactionsFolder());
    // 11: owner.
    if (!m_bMarker) {
        std::unique_ptr<trelOwnerData> owner(dm.GetOwnerData(m_strDoc, m_strProject));
        // A table that holds the user alone already is left as it is.
        if (owner && !(owner->GetRowCount() == 1 && owner->GetOwner() == m_strUser)) {
            (void)owner->SetOwner(m_strUser);
            changes.Write(owner.release());
        }
    }
    // 12: library marks, at once.
    if (request.m_nStdLibraryType != 0 && !m_bMarker && hasStaged)
        MarkLibraryFile(request.m_nStdLibraryType, staged);
    // 13: tree info.
    {
        std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(m_strProject));
        if (!treeInfo || !treeInfo->SetEntry(m_strDoc, m_strRev, m_strDescription, m_strNumber, m_strUser, m_strStatus,
                                             request.m_nCreateTime, request.m_nModTime, request.m_nStdLibraryType,
                                             m_bMarker || m_bOutsideRevisions))
            throw trelError(TREL_ERR_FILE_OPERATION);
        changes.Write(treeInfo.release());
    }
    // 14: custom properties. The document gets its row also while no
    // property is defined: the operations that follow the document (a
    // rename, a move) find it there. A table the row leaves as it was is
    // not written again.
    trelStringArray defined;
    if (trelCustPropDefsManager* definitions = om.GetCustPropDefsManager())
        definitions->GetNames(defined);
    {
        std::unique_ptr<trelTreeCustomPropertyData> custom(dm.GetCustomPropertiesData(m_strProject));
        if (custom) {
            struct Shape {
                int rows = 0, columns = 0, row = -1;
                trelStringArray cells;
                bool operator==(const Shape&) const = default;
            };
            auto shapeOf = [this](const trelTreeCustomPropertyData& table) {
                Shape shape{table.GetRowCount(), table.GetColCount(), table.FindDocumentRow(m_strDoc), {}};
                if (shape.row >= 0)
                    (void)table.GetRow(shape.row, shape.cells); // the row is there
                return shape;
            };
            const Shape before = shapeOf(*custom);
            trelStringSet names(false, 0);
            for (size_t i = 0; i < defined.size(); ++i)
                names.Add(defined[i], static_cast<int>(i));
            (void)custom->SetDocumentProperties(m_strDoc, properties, names);
            if (!(shapeOf(*custom) == before))
                changes.Write(custom.release());
        }
    }
    QueueReferenceTables(*revision, properties, propertyTablePtr, revisionFolder, changes);
}

void trelCheckIn2::QueueReferenceTables(trelDocRevInfo2& revision, trelPropertyInfo* properties,
                                        trelPropertyData2* propertyTable, const trelString& revisionFolder,
                                        Changes& changes)
{
    trelObjectManager& om = *m_pOm;
    // 15: configurations.
    trelConfigInfo* configurations = revision.GetConfigInfo();
    if (configurations->GetCount() > 0) {
        auto configTable = std::make_unique<trelConfigData>();
        configurations->ResetCursor();
        while (trelConfigEntry* entry = configurations->GetNext())
            if (!entry->GetName().empty())
                (void)configTable->AddConfig(entry->GetName(), entry->GetAlt(), entry->GetDesc());
        configTable->SetFilePath(trel_Format(u"%s\\zqconfig.trel", revisionFolder));
        changes.Write(configTable.release(), trelDataManager::GetTransactionsFolder());
    }
    // 16: reference bookkeeping.
    if (m_nKind == kSameRevision || m_nKind == kOverWorkingCopy) {
        UnlinkPreviousRevision(TREL_ITEM_KIND_REFERENCES);
        UnlinkPreviousRevision(TREL_ITEM_KIND_EXT_REFERENCES);
    }
    (void)ProcessConfigurations(configurations, m_nKind, properties, propertyTable);
    ResolveQueuedReferences(configurations, TREL_ITEM_KIND_REFERENCES, m_bMarker);
    ResolveQueuedReferences(configurations, TREL_ITEM_KIND_EXT_REFERENCES, m_bMarker);
    // 17: the revision's own item tables.
    changes.Write(configurations->CreateItemData(TREL_ITEM_KIND_REFERENCES));
    changes.Write(configurations->CreateItemData(TREL_ITEM_KIND_EXT_REFERENCES));
    // 18: the revision record's other changed tables (its where-used lists).
    changes.WriteSaved(revision, m_strDoc);
    // 19: the other documents' changed tables.
    for (auto& [name, info] : m_documents) {
        if (name == m_strDoc)
            continue;
        changes.WriteSaved(*info, name);
    }
    // The queues that changed (here or before, not flushed yet), in the same
    // transaction: a check-in answered is one whose pending links are on
    // disk.
    if (trelRefQueueManager* queue = om.GetReferencesQueue(); queue && queue->IsChanged()) {
        auto table = std::make_unique<trelFileData>();
        changes.referencesWritten = queue->CopyTable(*table);
        changes.Write(table.release());
    }
    if (trelRefQueueManager* queue = om.GetExtWhereUsedQueue(); queue && queue->IsChanged()) {
        auto table = std::make_unique<trelFileData>();
        changes.extWhereUsedWritten = queue->CopyTable(*table);
        changes.Write(table.release());
    }
}

void trelCheckIn2::RunSecondPhase(trelCheckInInfo& request, Changes& changes)
{
    trelDataManager dm;
    const trelString revisionFile = trelDataManager::GetRevisionFilePath(m_strProject, m_strDoc, m_strRev);
    if (m_nOrigin == trelCheckInInfo::kRevisionBump)
        StampCheckedInDate(revisionFile, request.m_nModTime);
    // Failures (a marker has no file) are ignored.
    (void)trel_SetFileModifiedTime(revisionFile, request.m_nModTime);
    (void)trel_SetFileCreatedTime(revisionFile, request.m_nCreateTime);
    if (m_bUseLatestFolder && !m_bMarker) {
        const trelString latest = dm.GetLatestFilePath(m_strProject, m_strDoc);
        (void)trel_SetFileModifiedTime(latest, request.m_nModTime);
        (void)trel_SetFileCreatedTime(latest, request.m_nCreateTime);
    }

    const RevTimes times = GetRevTimes(revisionFile, request, false);
    // The first transaction wrote these already.
    if (changes.revTimesWritten && changes.revTimes == times)
        return;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(m_strDoc, m_strProject));
    if (!revisions)
        throw trelError(TREL_ERR_FILE_OPERATION); // the first transaction is undone with it
    (void)revisions->SetRevTimes(m_strRev, times.modified, times.created);
    trelFileData* table = revisions.get();
    changes.tables.push_back(std::move(revisions));
    changes.second.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
    changes.second.JoinJournal(changes.first);
    changes.secondPerformed = true;
    if (!changes.second.Perform(true, false)) {
        changes.secondPerformed = false;
        trelString text;
        uint32_t code = 0;
        (void)changes.second.GetError(text, code);
        trel_LogMessage(TREL_LOG_ERRORX, u"trelCheckIn2::Execute() Could not complete transaction: %s [%d]", text,
                        static_cast<int>(code));
        throw trelError(TREL_ERR_FILE_OPERATION);
    }
}

trelCheckIn2::RevTimes trelCheckIn2::GetRevTimes(const trelString& file, const trelCheckInInfo& request,
                                                 bool asSet) const
{
    const bool exists = trelFileStatus::FileExists(file);
    int64_t created = -1;
    int64_t modified = -1;
    trelStorageFile storage;
    if (asSet) {
        if (exists && !storage.GetCreationTime(file, created))
            created = request.m_nCreateTime;
        if (exists)
            modified = request.m_nModTime;
    } else {
        const trelFileStatus status = trelFileStatus::GetStatus(file);
        if (!storage.GetCreationTime(file, created))
            created = status.GetCreatedTime();
        if (exists)
            modified = status.GetModifiedTime();
    }
    if (created <= 0 || (m_bMarker && modified <= 0)) {
        created = request.m_nCreateTime;
        modified = request.m_nModTime;
    }
    return {static_cast<int>(modified), static_cast<int>(created)};
}

void trelCheckIn2::RestoreMemory(Changes& changes)
{
    if (changes.committed)
        return;
    trelObjectManager* om = m_pOm;
    if (m_pTree && changes.treeChanged && changes.treeLog) {
        (void)changes.treeLog->Rollback(); // an item no longer there is passed over
        m_pTree->SetLog(nullptr);
        changes.treeChanged = false;
    }
    if (om && changes.poolChanged) {
        if (changes.poolHad)
            om->dpAdd(m_strDoc, changes.poolProject, changes.poolLatest, changes.poolStatus, changes.poolNumber,
                      changes.poolDescription, changes.poolOwner, changes.poolModified, changes.poolCreated);
        else
            (void)om->dpRemove(m_strDoc);
        changes.poolChanged = false;
    }
    if (om && changes.queuesTaken) {
        if (trelRefQueueManager* queue = om->GetReferencesQueue())
            queue->Restore(changes.referencesSnapshot);
        if (trelRefQueueManager* queue = om->GetExtWhereUsedQueue())
            queue->Restore(changes.extWhereUsedSnapshot);
        changes.queuesTaken = false;
    }
}

void trelCheckIn2::RunCommittedEffects(trelCheckInInfo& request)
{
    trelObjectManager& om = *m_pOm;
    trelDataManager dm;
    // Step 19.
    if (!m_bMarker) {
        if (trelCreatedTimeManager* created = om.GetCreatedTimeManager())
            (void)created->Remove(m_strDoc); // a document without a record is fine
        if ((m_nKind == kSameRevision || m_nKind == kOverWorkingCopy) && om.GetDataCacheManager())
            om.GetDataCacheManager()->RemoveRevision(m_strDoc, m_strPreviousLatest);
    }
    if (om.GetDataCacheManager())
        om.GetDataCacheManager()->RemoveDocument(m_strDoc, m_strProject);
    if (m_bAllowNotifications) {
        trelXMLNotification notification;
        // A notification that cannot be posted leaves the check-in as it is.
        if (m_nOrigin == trelCheckInInfo::kCheckIn)
            (void)notification.NotifyCheckIn(m_strDoc, m_strRev, m_strProject, m_strUser, m_strStatus,
                                             m_nKind == kNewDocument);
        else if (m_nOrigin == trelCheckInInfo::kRevisionBump)
            (void)notification.NotifyBumpRevision(m_strDoc, m_strPreviousLatest, m_strRev, m_strProject, m_strUser);
    }
    // Step 22.
    if (request.m_bReleaseOwnership) {
        if (const trelResult released = dm.ReleaseOwnership(m_strDoc, m_strUser); released.ok() && released.code() == 0)
            (void)trelDataManager::AddNote(m_strDoc, u"", u"Disown", u"", m_strUser); // not fatal
    }
    trelStatusManager* statuses = om.GetStatusManager();
    trelStatusChangeInstance change;
    change.m_strDocument = m_strDoc;
    change.m_strRevision = m_strRev;
    change.m_strLatestRevision = m_strPreviousLatest;
    change.m_strUser = m_strUser;
    change.m_strStatus = m_strStatusRecordStatus;
    change.m_nReason = 61;
    // Step 23: the rules' check-in actions commit changes of their own.
    if (!m_bMarker && statuses)
        (void)statuses->ExecuteCheckInActions(change); // their failure does not undo the check-in
    // Step 26.
    if (!m_bMarker && statuses && (m_bStatusReplaced || m_strStatus != m_strOldStatus)) {
        change.m_strStatus = m_strStatus;
        (void)statuses->ExecuteStatusChangeActions(change); // as above
        if (!m_strOldStatus.empty() && m_bAllowNotifications) {
            trelXMLNotification notification;
            (void)notification.NotifyChangeDocStatus(m_strDoc, m_strProject, m_strProject, m_strUser, m_strRev,
                                                     m_strOldStatus, m_strStatus);
        }
    }
    // Step 27: index files (an index catches up later when one cannot be written).
    if (trelDebugIndexer* indexer = om.GetIndexer()) {
        if (m_nKind == kOverWorkingCopy)
            (void)indexer->RemoveDoc(m_strDoc, m_strPreviousLatest, m_strProject, false);
        if (!m_strPreviousLatest.empty() && m_nKind != kOverWorkingCopy && m_strPreviousLatest != m_strRev)
            (void)indexer->AddDoc(m_strDoc, m_strPreviousLatest, m_strProject, false);
        (void)indexer->AddDoc(m_strDoc, m_strRev, m_strProject, false);
    }
}

void trelCheckIn2::MarkLibraryFile(int libraryType, const trelString& path)
{
    trelDataManager dm;
    trelGearcrateUtils utils(dm.GetZqApplication());
    if (libraryType == 1) {
        int32_t kind = 0;
        if (!utils.ReadLibraryKind(path, kind))
            (void)utils.WriteLibraryKind(path, 1); // results are not examined
    } else if (libraryType == 2) {
        (void)utils.MarkLibraryDocument(path); // as above
    }
}

void trelCheckIn2::StampCheckedInDate(const trelString& path, int time)
{
    trelDataManager dm;
    trelGearcrateUtils utils(dm.GetZqApplication());
    (void)utils.SetCheckedInDate(path, time); // the result is not examined
}

bool trelCheckIn2::CreatePreviewFile(const trelString& source, const trelString& target)
{
    int32_t kind = 0;
    int32_t count = 0;
    std::vector<uint8_t> buffer;
    std::unique_ptr<trelPngImage> bitmap;
    trel_ExtractPreview(source, u"", nullptr, kind, count, buffer, bitmap);
    if ((kind == 1 || kind == 2) && count > 0 && !buffer.empty())
        return trel_WriteStoredPreview(target, kind, buffer);
    if (kind == 3)
        return trel_WriteStoredPreview(target, kind, buffer);
    return false;
}

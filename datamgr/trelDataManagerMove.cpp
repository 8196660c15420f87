// Moving a document into another project.
//
// Everything the move changes on disk is one journaled transaction, in this
// order: each revision's "properties.trel" (its "Project" value), the
// history row "Change Project" (both in the source folder), the document
// folder itself, the latest copy, then the project value inside each
// revision's stored compound file, written at its new place with the old
// file kept as its backup, and last the tree-info and custom-properties
// rows of both projects. A failure anywhere undoes all of it in reverse (a
// crash is undone at the next start); only a committed move reaches the
// memory tree, the pool, the notification, the index and the data cache.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelActionFileProperty.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelPropertyData2.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <memory>
#include <vector>

namespace {

constexpr int kSameProject = 303;
constexpr int kReadWrite = 1;
constexpr int kUnrestricted = 4;

// The project's name as the project list spells it; empty when there is no
// such project.
trelString StoredProjectName(trelObjectManager& om, trelStringView project)
{
    trelStringArray projects;
    om.GetProjects(projects);
    for (const trelString& name : projects)
        if (trel_EqualsNoCase(name, project))
            return name;
    return {};
}

// The first document row (row 0 is the header) whose cell 0 names the
// document; -1 when there is none.
int FindCustomPropertyRow(const trelTreeCustomPropertyData& table, trelStringView document)
{
    for (int row = 1; row < table.GetRowCount(); ++row)
        if (trel_EqualsNoCase(table.GetCellString(row, 0), document))
            return row;
    return -1;
}

// A move of a document to another project, its names as the pool and the
// project list spell them.
struct MoveRequest {
    trelString document;
    trelString target;
    trelString source;
    bool notRevisionManaged = false;
};

// The checks of a move, before any table is read: 0 and the move's names,
// else the code that refuses it.
int CheckMoveRequest(trelObjectManager& om, trelStringView documentArg, trelStringView targetArg, trelStringView user,
                     bool force, MoveRequest& move)
{
    // Names from a client are used as the pool and the project list spell
    // them.
    trelString& document = move.document;
    if (documentArg.empty() || !om.dpExists(documentArg, trelStringView()) || !om.dpGetName(documentArg, document) ||
        document.empty())
        return TREL_ERR_NOT_FOUND;
    const trelString& target = move.target;
    move.target = om.ProjectExists(targetArg) ? StoredProjectName(om, targetArg) : trelString();
    if (target.empty())
        return TREL_ERR_PROJECT_NOT_IN_POOL;
    trelString& source = move.source;
    om.dpGetProject(document, source);
    const trelString owner = om.dpGetOwner(document);

    move.notRevisionManaged = om.IsNotRevisionManaged(document, source);
    if (move.notRevisionManaged) {
        if (om.GetProjectAccessPermissions(target, user) != kUnrestricted)
            return TREL_ERR_NO_PROJECT_WRITE;
    } else if (!force) {
        if (!trel_EqualsNoCase(owner, user))
            return TREL_ERR_NOT_OWNER;
        if (om.GetProjectAccessPermissions(target, user) != kReadWrite ||
            om.GetDocAccessPermissions(document, trelStringView(), user, true) != kReadWrite)
            return TREL_ERR_NO_PROJECT_WRITE;
    }
    if (trel_EqualsNoCase(source, target))
        return kSameProject;
    return 0;
}

// The document's copy in the latest folder moved with it (the target's
// latest folder made when it has none): 0, else the code that refuses the
// move.
int QueueLatestCopyMove(trelTransaction& transaction, const trelString& document, const trelString& source,
                        const trelString& target)
{
    const trelString sourceLatest = trelFS::GetLatestFilePath(source, document);
    const trelString targetLatest = trelFS::GetLatestFilePath(target, document);
    // A copy or a folder that cannot be looked at is never taken for a
    // missing one: the move is refused, nothing written.
    bool copyExists = false;
    bool folderExists = false;
    const trelString targetLatestFolder = trel_Format(u"%s\\latest", trelFS::GetProjectFolder(target));
    if (sourceLatest.empty() || targetLatest.empty() ||
        trelFileSystem::Exists(sourceLatest, copyExists) != kWinErrorSuccess ||
        (copyExists && trelFileSystem::Exists(targetLatestFolder, folderExists) != kWinErrorSuccess))
        return TREL_ERR_FILE_OPERATION;
    if (copyExists) {
        if (!folderExists)
            transaction.AddAction(std::make_unique<trelActionCreateDirectory>(targetLatestFolder));
        transaction.AddAction(std::make_unique<trelActionMoveFile>(sourceLatest, targetLatest));
    }
    return 0;
}

} // namespace

trelResult trelDataManager::MoveDocument(trelStringView documentArg, trelStringView targetArg, trelStringView user,
                                         bool force, bool addNote)
{
    if (user.empty() && !force)
        return TREL_ERR_UNKNOWN_USER;
    trelServerLockHold held(trelServerLockHold::Kind::Write);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    MoveRequest move;
    if (const int refused = CheckMoveRequest(*om, documentArg, targetArg, user, force, move))
        return refused;
    const trelString& document = move.document;
    const trelString& target = move.target;
    const trelString& source = move.source;
    const bool notRevisionManaged = move.notRevisionManaged;

    const trelString sourceFolder = trelFS::GetDocFolder(document, source);
    const trelString targetFolder = trelFS::GetDocFolder(document, target);
    std::unique_ptr<trelRevisionsData> revisions(GetRevisionsData(document, source));
    if (sourceFolder.empty() || targetFolder.empty() || !revisions)
        return TREL_ERR_GENERAL;
    std::vector<trelString> labels;
    revisions->ResetRowCursor();
    for (trelString label = revisions->GetNextRev(); !label.empty(); label = revisions->GetNextRev())
        labels.push_back(label);

    // Every table is read, and every change made in memory, before the
    // transaction writes anything: a table that cannot be read refuses the
    // move with nothing changed.
    std::unique_ptr<trelTreeInfoData> sourceTree(GetTreeInfoData(source));
    std::unique_ptr<trelTreeInfoData> targetTree(GetTreeInfoData(target));
    if (!sourceTree || !targetTree)
        return TREL_ERR_GENERAL;
    std::unique_ptr<trelTreeCustomPropertyData> sourceCustom(GetCustomPropertiesData(source));
    std::unique_ptr<trelTreeCustomPropertyData> targetCustom(GetCustomPropertiesData(target));
    if (!sourceCustom || !targetCustom)
        return TREL_ERR_GENERAL;
    std::vector<std::unique_ptr<trelFileData>> tables; // alive until the transaction is done
    trelTransaction transaction;
    auto queueTable = [&](trelFileData* table) {
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
    };
    for (const trelString& label : labels) {
        std::unique_ptr<trelPropertyData2> properties(GetPropertiesData(document, label, source));
        if (!properties || !properties->SetProperty(u"Project", u"", target, true))
            return TREL_ERR_GENERAL;
        queueTable(properties.get());
        tables.emplace_back(properties.release());
    }
    if (addNote && !notRevisionManaged) {
        std::unique_ptr<trelHistoryData> history(GetHistoryData(document, source));
        if (!history ||
            !history->AddEntry(user, u"Change Project", trel_Format(u"Moved from \"%s\" to \"%s\"", source, target))) {
            return TREL_ERR_GENERAL;
        }
        queueTable(history.get());
        tables.emplace_back(history.release());
    }

    transaction.AddAction(std::make_unique<trelActionMoveFile>(sourceFolder, targetFolder));

    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    if (settings.LatestFolder != 0)
        if (const int refused = QueueLatestCopyMove(transaction, document, source, target))
            return refused;

    // The project value inside each stored file, at its new place. A file
    // that is not a compound file is left as it is.
    trelString mapped;
    om->MapPropertyName(document, u"Project", mapped);
    if (mapped.empty())
        mapped = u"Project";
    for (const trelString& label : labels) {
        const trelString stored = trelFS::GetRevFilePath(document, label, target);
        if (!stored.empty())
            transaction.AddAction(std::make_unique<trelActionFileProperty>(stored, mapped, target));
    }

    if (targetTree->MoveEntry(document, sourceTree.get())) {
        queueTable(sourceTree.get());
        queueTable(targetTree.get());
    }

    if (const int row = FindCustomPropertyRow(*sourceCustom, document); row > 0) {
        trelStringArray cells;
        trelStringArray header;
        // A target without rows gets the source's header first, so that its
        // row 0 stays the header.
        const bool ok = sourceCustom->GetRow(row, cells) &&
                        (targetCustom->GetRowCount() > 0 ||
                         (sourceCustom->GetRow(0, header) && targetCustom->AddRowFromArray(header))) &&
                        targetCustom->AddRowFromArray(cells) && sourceCustom->RemoveRow(row);
        if (!ok)
            return TREL_ERR_GENERAL;
        queueTable(sourceCustom.get());
        queueTable(targetCustom.get());
    }

    if (!transaction.Perform(true, true)) {
        trelString text;
        uint32_t systemError = 0;
        const int kind = transaction.GetError(text, systemError);
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataManager::MoveDocument transaction failed on: %s (%d)", text,
                        static_cast<int>(systemError));
        return kind != 0 ? kind : TREL_ERR_FILE_OPERATION;
    }

    (void)trelMemTreeManager::GetInstance()->MoveDocument(document, target); // rebuilt from the tables at a load
    om->dpSetProject(document, target);
    om->MarkVaultChanged();
    (void)trelXMLNotification().NotifyMoveDoc(document, user, source, target); // best effort
    if (trelDebugIndexer* indexer = om->GetIndexer()) {
        // The index catches up at its rebuild when these fail.
        (void)indexer->RemoveDoc(document, trelStringView(), source, true);
        (void)indexer->AddDoc(document, trelStringView(), target, true);
    }
    om->GetDataCacheManager()->RemoveDocument(document, source);
    trel_LogMessage(TREL_LOG_NORMAL, u"Moved Document %s from project %s to project %s by user: %s", document, source,
                    target, user);
    return trelResult();
}

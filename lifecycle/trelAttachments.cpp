/*
 * Adds and removes attachment links between documents of the pool, under the server's write lock.
 * Adding first checks the attached document D, the user's read right on it and write rights on
 * every project it would change, and gathers the documents D's latest revision references; then
 * each target gets its own transaction holding a history entry, a new reference configuration in
 * D, the where-used link back in the target and D's tree row. A target that cannot be linked or
 * whose commit fails is skipped, not reported. Removing strips D's references to the target and
 * the target's where-used entries for D in every revision, then commits all changed tables at
 * once. trelAttachmentDocCache loads each document record once per case-folded name and saves them
 * together.
 */
#include "lifecycle/trelAttachments.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelHistoryData.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelRefQueueEntry.h"
#include "records/trelTreeInfoData.h"
#include "records/trelTreeInfoDataEntry.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <vector>

namespace {

// Returned when the attached document itself cannot be used: no tree manager, no latest revision,
// an obsolete revision or no project.
constexpr int32_t kCannotAttach = 116;

// Access codes of the object manager.
constexpr int kReadWrite = 1;
constexpr int kReadOnly = 2;
constexpr int kUnrestricted = 4;

// Thrown by both Run methods when no object manager was found at construction.
trelError NoObjectManager()
{
    return trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
}

trelError DocumentNotFound(trelStringView document)
{
    return trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", document));
}

// Writes the error only when the ERRORX level is on; the caller still returns the error either
// way.
void LogRefusal(const trelError& error)
{
    trelLog& log = trel_GetServerLog();
    if (log.IsOn(TREL_LOG_ERRORX))
        (void)log.WriteError(&error, TREL_LOG_ERRORX);
}

// Names compare without case, so with "Q" held, "q" is not added; the list keeps the first
// spelling seen.
void AddUnique(trelStringArray& names, trelStringView name)
{
    for (const trelString& held : names)
        if (trel_EqualsNoCase(held, name))
            return;
    names.push_back(trelString(name));
}

// One table action per changed table of the set (the set outlives the
// transaction).
void AddTableActions(trelTransaction& transaction, trelChangedFileData& changed)
{
    // The walk begins at the first changed table, whatever an earlier walk left the cursor at.
    changed.ResetFileCursor();
    while (trelFileData* table = changed.GetNextFileData())
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

// An attachment changes both documents it links: the attached one must be
// readable for the user (101) and the project of each document it changes
// writable (302). Checked under the server lock, before anything is written.
void CheckReadable(trelObjectManager& om, trelStringView document, trelStringView user)
{
    // Access codes 1, 2 and 4 pass and any other value refuses; reading needs no write right, so
    // read-only counts.
    const int access = om.GetDocAccessPermissions(document, trelStringView(), user, true);
    if (access != kReadWrite && access != kReadOnly && access != kUnrestricted)
        throw trelError(TREL_ERR_NO_READ_ACCESS);
}

void CheckProjectWritable(trelObjectManager& om, trelStringView project, trelStringView user)
{
    // Only read-write (1) and unrestricted (4) pass; read-only (2) is refused because the
    // project's tables are written.
    const int access = om.GetProjectAccessPermissions(project, user);
    if (access != kReadWrite && access != kUnrestricted)
        throw trelError(TREL_ERR_NO_PROJECT_WRITE);
}

// The name as the pool holds it, else as given.
trelString StoredName(trelObjectManager& om, trelStringView name)
{
    // Falls back to the caller's spelling when the lookup fails or yields an empty name.
    trelString stored;
    if (om.dpGetName(name, stored) && !stored.empty())
        return stored;
    return trelString(name);
}

} // namespace

// ---------------------------------------------------------------------------

trelAttachmentDocCache::trelAttachmentDocCache() = default;
trelAttachmentDocCache::~trelAttachmentDocCache() = default;

// Keys are case-folded, so "O.pdf" and "o.pdf" share one record; a load that fails stores nothing
// and returns null, and a later Get tries again.
trelDocumentInfo2* trelAttachmentDocCache::Get(trelStringView name)
{
    const trelString key = trel_FoldCase(name);
    if (auto found = m_records.find(key); found != m_records.end() && found->second)
        return found->second.get();
    auto record = std::make_unique<trelDocumentInfo2>();
    if (!trelDataManager::InitDocumentInfo2(name, record.get(), true))
        return nullptr;
    return (m_records[key] = std::move(record)).get();
}

// The skipped name is folded the same way as the keys; an empty skip saves every record held.
bool trelAttachmentDocCache::SaveAll(trelChangedFileData& changed, trelStringView skip)
{
    const trelString skipped = trel_FoldCase(skip);
    bool saved = true;
    for (auto& [key, record] : m_records)
        if (record && (skip.empty() || key != skipped))
            saved = record->SaveFileData(&changed) && saved;
    return saved;
}

void trelAttachmentDocCache::Clear()
{
    m_records.clear();
}

// ---------------------------------------------------------------------------

trelAddAttachment::trelAddAttachment() : m_pOm(trel_GetObjectManager()) {}

trelAddAttachment::~trelAddAttachment() = default;

// Refusals are thrown as trelError from Run and AttachTo; here they are logged and returned as the
// result.
trelError trelAddAttachment::Execute(trelStringView user, trelStringView docToAttach,
                                     const trelStringArray& attachToDocuments)
{
    try {
        return Run(user, docToAttach, attachToDocuments);
    } catch (const trelError& error) {
        LogRefusal(error);
        return error;
    }
}

trelError trelAddAttachment::Run(trelStringView user, trelStringView docToAttach,
                                 const trelStringArray& attachToDocuments)
{
    if (!m_pOm)
        throw NoObjectManager();
    if (!trelMemTreeManager::GetInstance())
        throw trelError(kCannotAttach);
    // Held until the call returns; D is read under it, so that no check-in
    // or rename slips between the reading and the writing.
    ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
    // A write lock that cannot be had refuses the whole request before anything is read.
    if (!serverLock.AcquireWrite())
        throw trelError(TREL_ERR_LOCKED);

    if (docToAttach.empty() || !m_pOm->dpGetLatestRevision(docToAttach, m_strLatest) || m_strLatest.empty())
        throw trelError(kCannotAttach);
    // The pool's spelling of D is used from here on, so cache keys, tables and log lines all
    // match.
    m_strDoc = StoredName(*m_pOm, docToAttach);
    m_pOm->dpGetProject(m_strDoc, m_strProject);
    trelAttachmentDocCache cache;
    trelDocumentInfo2* document = cache.Get(m_strDoc);
    trelDocRevInfo2* latest = document ? document->GetRevInfo(m_strLatest) : nullptr;
    if (!latest || latest->IsObsolete() || !m_pOm->dpExists(m_strDoc, m_strLatest) || m_strProject.empty())
        throw trelError(kCannotAttach);

    // Every target that would be attached is checked before the first one
    // is: a refusal leaves every document as it was.
    CheckReadable(*m_pOm, m_strDoc, user);
    CheckProjectWritable(*m_pOm, m_strProject, user);
    // These skip tests match those in AttachTo, so every target that could be written has had its
    // project checked.
    for (const trelString& target : attachToDocuments) {
        trelString targetProject;
        if (target.empty() || trel_EqualsNoCase(target, m_strDoc) || !m_pOm->dpGetProject(target, targetProject) ||
            targetProject.empty() || m_pOm->IsNotRevisionManaged(target, targetProject))
            continue; // skipped below, nothing written for it
        CheckProjectWritable(*m_pOm, targetProject, user);
    }

    trelDataManager dm;
    // A document outside revision management takes its library type from its attributes, or 1 when
    // it has none.
    if (m_pOm->IsNotRevisionManaged(m_strDoc, m_strProject)) {
        std::unique_ptr<trelNonManagedReferenceAttributesData> attributes(
            dm.GetNonRevManagedRefAttributesData(m_strDoc, m_strProject));
        m_nLibraryType = attributes ? attributes->GetStdLibraryType() : 1;
    } else {
        m_nLibraryType = dm.IsGearcratePart(m_strDoc, m_strLatest, m_strProject);
    }
    m_bNonModel = m_pOm->IsNonModelDocument(m_strDoc);

    // The documents D's latest revision references that the pool holds.
    trelConfigInfo* configurations = latest->GetConfigInfo();
    if (!configurations)
        throw trelError(TREL_ERR_GENERAL);
    // Collects, once each and without case, every referenced document of any configuration that
    // the pool holds; these become the parents passed to the tree.
    configurations->ResetCursor();
    while (trelConfigEntry* configuration = configurations->GetNext()) {
        trelItemInfo* references = configuration->GetRef(false);
        if (!references)
            continue;
        references->ResetCursor();
        while (trelItemEntry* item = references->GetNext())
            if (m_pOm->dpExists(item->GetName(), u""))
                AddUnique(m_arrParents, item->GetName());
    }

    // Targets run in order; a throw from a later one leaves the earlier commits in place and
    // reaches Execute as the returned error.
    for (const trelString& target : attachToDocuments)
        if (trelError result = AttachTo(user, target); !result.IsOK())
            return result;
    return trelError(TREL_ERR_SUCCESS);
}

// Returns success both when the target is linked and when it is skipped; only unexpected missing
// records throw.
trelError trelAddAttachment::AttachTo(trelStringView user, trelStringView target)
{
    // A document is never attached to itself: its two records would write
    // the same tables.
    if (target.empty() || trel_EqualsNoCase(target, m_strDoc))
        return trelError(TREL_ERR_SUCCESS);
    trelString targetLatest, targetProject;
    // Results are not checked here; a failed lookup leaves an empty string, which the next test
    // turns into a skip.
    m_pOm->dpGetLatestRevision(target, targetLatest);
    m_pOm->dpGetProject(target, targetProject);
    if (targetProject.empty() || targetLatest.empty() || m_pOm->IsNotRevisionManaged(target, targetProject))
        return trelError(TREL_ERR_SUCCESS);
    const trelString targetName = StoredName(*m_pOm, target);
    trelDataManager dm;
    std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(targetName, targetProject));
    // A target without history data is skipped with nothing written.
    if (!history)
        return trelError(TREL_ERR_SUCCESS);

    // Fresh records for every target: a target that is skipped or whose
    // commit is undone leaves nothing behind in memory for the next one.
    trelAttachmentDocCache cache;
    trelDocumentInfo2* document = cache.Get(m_strDoc);
    trelDocRevInfo2* latest = document ? document->GetRevInfo(m_strLatest) : nullptr;
    trelConfigInfo* configurations = latest ? latest->GetConfigInfo() : nullptr;
    if (!configurations)
        throw trelError(TREL_ERR_GENERAL);

    trelTransaction transaction;
    (void)history->AddEntry(user, trel_Format(u"Adding Attachment: %s", m_strDoc),
                            u""); // a table of another width keeps its rows
    // The history action goes first in the transaction, so the entry is written together with the
    // link or not at all.
    transaction.AddAction(std::make_unique<trelActionFileData>(history.get(), u"", u""));

    // Loaded before the new entry goes in, so that the stored links land in
    // the entries they belong to.
    (void)configurations->GetCount();
    // The new configuration of D holds exactly one reference, to the target's latest revision,
    // marked as an attachment.
    trelConfigEntry* added = configurations->AddEntry();
    trelItemInfo* references = added->GetRef(true);
    trelItemEntry* link = references ? references->AddEntry() : nullptr;
    if (!link)
        throw trelError(TREL_ERR_GENERAL);
    link->SetInfo(targetName, targetLatest, u"", u"", u"", u"", 0);
    (void)link->SetIsLibraryDoc(m_nLibraryType);
    link->SetLinkType(TREL_LINK_ATTACHMENT);

    // The link back, in T's latest revision.
    std::vector<trelRefQueueEntry> waiting;
    trelConfigInfo* linkConfigurations = link->GetConfigInfo();
    // A link with no configurations gets one default entry of quantity 1, so the loop below runs
    // at least once.
    if (linkConfigurations->GetCount() == 0)
        linkConfigurations->AddEntry()->SetInfo(u"", u"", u"", 1, TREL_CONFIG_STATE_UNKNOWN);
    bool placed = false;
    linkConfigurations->ResetCursor();
    // The target record comes from the same cache each pass; placed turns true as soon as it
    // loads, even if every configuration is then queued instead.
    while (trelConfigEntry* wanted = linkConfigurations->GetNext()) {
        trelDocumentInfo2* targetInfo = cache.Get(targetName);
        if (!targetInfo)
            continue;
        placed = true;
        trelDocRevInfo2* targetRevision = targetInfo->GetRevInfo(targetLatest);
        if (!targetRevision || targetRevision->IsObsolete())
            continue;
        trelConfigEntry* match = targetRevision->GetConfigInfo()->Find(wanted->GetName());
        // A configuration the target's latest revision lacks is queued as a reference row, added
        // only after the commit succeeds.
        if (!match) {
            trelRefQueueEntry row;
            if (row.Set(m_strDoc, m_strLatest, added->GetName(), targetName, wanted->GetName(), 0))
                waiting.push_back(row);
            continue;
        }
        trelItemInfo* whereUsed = match->GetWhereUsed(true);
        // An existing where-used entry for D is reused, so attaching again updates the entry
        // instead of adding a second one.
        trelItemEntry* user_ = whereUsed->Find(m_strDoc);
        if (!user_)
            user_ = whereUsed->AddEntry();
        user_->SetInfo(m_strDoc, m_strLatest, u"", u"", u"", u"", 0);
        user_->SetLinkType(link->GetLinkType());
        trelConfigInfo* userConfigurations = user_->GetConfigInfo();
        trelConfigEntry* userConfiguration = userConfigurations->Find(added->GetName());
        if (!userConfiguration)
            userConfiguration = userConfigurations->AddEntry();
        (void)userConfiguration->SetName(added->GetName());
        (void)userConfiguration->SetQuantity(wanted->GetQuantity());
        (void)userConfiguration->SetState(TREL_CONFIG_STATE_IN_VAULT);
    }

    // Gives the new reference's configuration its state (in the vault or
    // not); the table itself is written once, by the save below.
    std::unique_ptr<trelItemData>(configurations->CreateItemData(TREL_ITEM_KIND_REFERENCES)).reset();

    trelChangedFileData documentTables(false);
    trelChangedFileData targetTables(false);
    // D's reference tables come from its configurations, the target's from the cache with D
    // skipped, so no table is saved twice.
    if (!configurations->SaveFileData(&documentTables) || !cache.SaveAll(targetTables, m_strDoc))
        throw trelError(TREL_ERR_FILE_OPERATION); // before anything is written
    AddTableActions(transaction, documentTables);
    AddTableActions(transaction, targetTables);

    // D's tree row: its latest revision, status, modified time and library
    // type; its number, description, owner and created time stay.
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(m_strProject));
    if (!treeInfo)
        throw trelError(TREL_ERR_FILE_OPERATION);
    trelString number, description, owner;
    int created = -1;
    bool notRevisionManaged = false;
    // An existing tree row keeps its number, description, owner, created time and revision flag;
    // without one, these come from the pool.
    if (trelTreeInfoDataEntry row; treeInfo->GetEntry(m_strDoc, row)) {
        number = row.GetNumber();
        description = row.GetDescription();
        owner = row.GetOwner();
        created = row.GetCreatedTime();
        notRevisionManaged = row.GetNotRevisionManaged();
    } else {
        trelString project, revision;
        m_pOm->dpGetBasic(m_strDoc, project, revision, number, description, owner);
        created = m_pOm->dpGetCreatedTime(m_strDoc, m_strLatest);
        notRevisionManaged = m_pOm->IsNotRevisionManaged(m_strDoc, m_strProject);
    }
    const int modified = m_pOm->dpGetModifiedTime(m_strDoc, m_strLatest);
    if (!treeInfo->SetEntry(m_strDoc, m_strLatest, description, number, owner, m_pOm->dpGetStatus(m_strDoc), created,
                            modified, m_nLibraryType, notRevisionManaged))
        throw trelError(TREL_ERR_FILE_OPERATION);
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));

    // A failed commit skips this target only: it is logged and success is returned, so the
    // remaining targets still run.
    if (!transaction.Perform(true, true)) {
        // The target is skipped; its actions are undone.
        LogRefusal(transaction.MakeError());
        return trelError(TREL_ERR_SUCCESS);
    }

    // The target joins the parents when D is not a model document, else the children; only when
    // its record was loaded.
    if (placed)
        AddUnique(m_bNonModel ? m_arrParents : m_arrChildren, targetName);
    for (const trelRefQueueEntry& row : waiting)
        (void)m_pOm->GetReferencesQueue()->Add(row, true); // a row already waiting is kept as it is
    trelLog& log = trel_GetServerLog();
    (void)log.LogMessage(TREL_LOG_TRACE, u"DOC: %s\r\n", m_strDoc);
    for (const trelString& parent : m_arrParents)
        (void)log.LogMessage(TREL_LOG_TRACE, u"PARENT: %s\r\n", parent);
    for (const trelString& child : m_arrChildren)
        (void)log.LogMessage(TREL_LOG_TRACE, u"CHILDREN: %s\r\n", child);
    if (trelMemTreeManager* tree = trelMemTreeManager::GetInstance())
        (void)tree->AddAttachment(m_strDoc, m_strProject, m_arrParents); // the tree catches up at its next load
    (void)log.LogMessage(TREL_LOG_TRACE, u"Added Attachment: %s by user: %s", m_strDoc, user);
    (void)m_pOm->MarkVaultChanged();
    // Both documents are dropped from the data cache, so later reads load the tables just written.
    m_pOm->GetDataCacheManager()->RemoveDocument(m_strDoc, m_strProject);
    m_pOm->GetDataCacheManager()->RemoveDocument(targetName, targetProject);
    return trelError(TREL_ERR_SUCCESS);
}

// ---------------------------------------------------------------------------

trelRemoveAttachment::trelRemoveAttachment() : m_pOm(trel_GetObjectManager()) {}

trelRemoveAttachment::~trelRemoveAttachment() = default;

// Same pattern as the add request: thrown refusals are logged and returned.
trelError trelRemoveAttachment::Execute(trelStringView user, trelStringView docToRemove,
                                        trelStringView removeFromDocument)
{
    try {
        return Run(user, docToRemove, removeFromDocument);
    } catch (const trelError& error) {
        LogRefusal(error);
        return error;
    }
}

trelError trelRemoveAttachment::Run(trelStringView user, trelStringView docToRemove, trelStringView removeFromDocument)
{
    if (!m_pOm)
        throw NoObjectManager();
    ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
    if (!serverLock.AcquireWrite())
        throw trelError(TREL_ERR_LOCKED);
    // Both documents must be held by the pool under the names given, before any right is checked.
    if (docToRemove.empty() || !m_pOm->dpExists(docToRemove, u""))
        throw DocumentNotFound(docToRemove);
    if (removeFromDocument.empty() || !m_pOm->dpExists(removeFromDocument, u""))
        throw DocumentNotFound(removeFromDocument);
    trelString targetProject;
    m_pOm->dpGetProject(removeFromDocument, targetProject);
    if (targetProject.empty())
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    // Stored spellings are used for the edits below, so removal finds entries written under the
    // pool's names.
    const trelString document = StoredName(*m_pOm, docToRemove);
    const trelString target = StoredName(*m_pOm, removeFromDocument);
    trelString documentProject;
    m_pOm->dpGetProject(document, documentProject);
    CheckReadable(*m_pOm, document, user);
    CheckProjectWritable(*m_pOm, documentProject, user);
    CheckProjectWritable(*m_pOm, targetProject, user);

    // Every list of the kind in every configuration of every revision loses
    // its entries of that name.
    const auto removeAll = [](trelDocumentInfo2* record, int32_t kind, trelStringView name) {
        if (!record)
            return;
        record->ResetCursor();
        while (trelDocRevInfo2* revision = record->GetNext()) {
            trelConfigInfo* configurations = revision->GetConfigInfo();
            configurations->ResetCursor();
            while (trelConfigEntry* configuration = configurations->GetNext())
                if (trelItemInfo* items = configuration->GetItemInfo(kind, false))
                    while (items->RemoveEntry(name)) {
                    }
        }
    };
    // D loses its references to the target and the target loses its where-used entries for D; both
    // records stay in m_cache for the save.
    removeAll(m_cache.Get(document), TREL_ITEM_KIND_REFERENCES, target);
    removeAll(m_cache.Get(target), TREL_ITEM_KIND_WHERE_USED, document);

    trelChangedFileData changed(false);
    // An empty skip saves every cached record, both documents together.
    if (!m_cache.SaveAll(changed, u""))
        return trelError(TREL_ERR_FILE_OPERATION); // before anything is written
    trelTransaction transaction;
    AddTableActions(transaction, changed);
    // A failed commit is returned directly, not thrown, so Execute does not log it.
    if (!transaction.Perform(true, true))
        return transaction.MakeError();

    // The in-memory tree and data cache are updated only after the commit succeeds.
    if (trelMemTreeManager* tree = trelMemTreeManager::GetInstance())
        (void)tree->RemoveAttachment(document, target); // the tree catches up at its next load
    (void)m_pOm->MarkVaultChanged();
    (void)trel_GetServerLog().LogMessage(TREL_LOG_TRACE, u"Removed Attachment: %s by user: %s", document, user);
    m_pOm->GetDataCacheManager()->RemoveDocument(document, documentProject);
    m_pOm->GetDataCacheManager()->RemoveDocument(target, targetProject);
    return trelError(TREL_ERR_SUCCESS);
}

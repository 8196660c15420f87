/*
 * Holds a document's revisions as owned records in load order, plus its history list and its name,
 * project and owner strings. With file data enabled, the first call that needs revisions
 * (ResetCursor, GetNext, SetCursor, GetRevInfo, GetLatestRev) reads the revisions table through
 * the data manager and appends one record per row; GetPrev and AddRevInfo never load. One cursor
 * index, from kBeforeFirst up to the revision count, is shared by the walking calls and by
 * ForEachItem and HasItems, so those two move a caller's walk. Message reading and writing go
 * through the base, with store exceptions turned into a transfer error.
 */
#include "records/trelDocumentInfo2.h"

#include "datamgr/trelDataManager.h"
#include "foundation/XMLStoreException.h"
#include "foundation/trelErrorCodes.h"
#include "platform/trelCaseFold.h"
#include "records/trelRevisionsData.h"

// The history list gets this document as its query parent, so questions asked of it climb to
// AnswerQuery here.
trelDocumentInfo2::trelDocumentInfo2(QueryInfo* parent)
    : trelQueryNode(trelQueryRules::DocumentInfo2, parent), m_history(this)
{
}

trelDocumentInfo2::~trelDocumentInfo2() = default;

// Field order here is the message order. Reading the list first runs ClearRevisions, then builds
// each revision with this document as parent, so revisions already present are dropped rather than
// merged.
void trelDocumentInfo2::DescribeResponseFields(trelFieldVisitor& v)
{
    v.List(
        u"Count", m_arrRevisions, [this] { return std::make_unique<trelDocRevInfo2>(this); },
        [this] { ClearRevisions(); });
    v.Embedded(u"History", m_history);
    v.String(u"Doc", m_strDoc);
    v.String(u"Project", m_strProject);
    v.String(u"Owner", m_strOwner);
}

bool trelDocumentInfo2::Write(XMLStore& store)
{
    // Any XMLStoreException from the base becomes TREL_ERR_TRANSFER with an empty message and a
    // false result, instead of escaping to the caller.
    try {
        return trelResponseInfo::Write(store);
    } catch (const XMLStoreException&) {
        SetError(TREL_ERR_TRANSFER, trelString());
        return false;
    }
}

bool trelDocumentInfo2::Read(XMLStore& store)
{
    try {
        return trelResponseInfo::Read(store);
    } catch (const XMLStoreException&) {
        SetError(TREL_ERR_TRANSFER, trelString());
        return false;
    }
}

void trelDocumentInfo2::ResetCursor()
{
    LoadFileData();
    m_nCursor = kBeforeFirst;
}

trelDocRevInfo2* trelDocumentInfo2::GetNext()
{
    LoadFileData();
    const auto count = static_cast<ptrdiff_t>(m_arrRevisions.size());
    // Past the end the cursor is parked at the count rather than left on the last index, so
    // GetPrev from there returns the last revision. Example with 3 revisions: cursor 2 gives null
    // and leaves the cursor at 3.
    if (m_nCursor + 1 >= count) {
        m_nCursor = count;
        return nullptr;
    }
    return m_arrRevisions[static_cast<size_t>(++m_nCursor)].get();
}

trelDocRevInfo2* trelDocumentInfo2::GetPrev()
{
    // Before the first (-1) or on the first (0) there is nothing earlier. The min clamps a cursor
    // parked at the count: with 3 revisions, cursor 3 becomes 2 and the last revision is returned.
    if (m_nCursor <= 0)
        return nullptr;
    const auto count = static_cast<ptrdiff_t>(m_arrRevisions.size());
    m_nCursor = std::min(m_nCursor, count) - 1;
    return m_arrRevisions[static_cast<size_t>(m_nCursor)].get();
}

bool trelDocumentInfo2::SetCursor(trelStringView label)
{
    LoadFileData();
    // Linear search where the first case-insensitive match wins; on a miss the cursor is left
    // where it was.
    for (size_t i = 0; i < m_arrRevisions.size(); ++i) {
        if (trel_EqualsNoCase(m_arrRevisions[i]->GetRev(), label)) {
            m_nCursor = static_cast<ptrdiff_t>(i);
            return true;
        }
    }
    return false;
}

trelDocRevInfo2* trelDocumentInfo2::GetRevInfo(trelStringView label)
{
    LoadFileData();
    // The empty label means the latest, which is the last one appended.
    if (label.empty())
        return m_arrRevisions.empty() ? nullptr : m_arrRevisions.back().get();
    for (const auto& revision : m_arrRevisions)
        if (trel_EqualsNoCase(revision->GetRev(), label))
            return revision.get();
    return nullptr;
}

trelString trelDocumentInfo2::GetLatestRev()
{
    LoadFileData();
    return m_arrRevisions.empty() ? trelString() : m_arrRevisions.back()->GetRev();
}

trelDocRevInfo2* trelDocumentInfo2::AddRevInfo(trelStringView label)
{
    // The cursor is left as it is.
    auto revision = std::make_unique<trelDocRevInfo2>(this);
    if (!label.empty())
        revision->SetRev(label);
    m_arrRevisions.push_back(std::move(revision));
    return m_arrRevisions.back().get();
}

void trelDocumentInfo2::ClearRevisions()
{
    m_arrRevisions.clear();
    m_nCursor = kBeforeFirst;
}

bool trelDocumentInfo2::SetDoc(trelStringView document)
{
    m_strDoc.assign(document);
    return true;
}

bool trelDocumentInfo2::SetProject(trelStringView project)
{
    m_strProject.assign(project);
    return true;
}

bool trelDocumentInfo2::SetOwner(trelStringView owner)
{
    m_strOwner.assign(owner);
    return true;
}

void trelDocumentInfo2::ForEachItem(const std::function<void(trelItemEntry*, void*)>& callback, int32_t kind,
                                    void* context)
{
    ResetCursor();
    // Walks with the shared cursor, so afterwards it is parked past the end.
    while (trelDocRevInfo2* revision = GetNext())
        revision->GetConfigInfo()->ForEachItem(callback, kind, context);
}

bool trelDocumentInfo2::HasItems(int32_t kind)
{
    ResetCursor();
    // Stops at the first revision that has the kind, leaving the cursor on it.
    while (trelDocRevInfo2* revision = GetNext())
        if (revision->GetConfigInfo()->HasItems(kind))
            return true;
    return false;
}

bool trelDocumentInfo2::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    // Only the history list is told here; revisions receive the flag when loading creates them.
    m_history.EnableFileData(enable);
    return true;
}

bool trelDocumentInfo2::LoadFileData()
{
    // Disabled or already loaded counts as success, so a document built by hand never reads the
    // table and a loaded one reads it only once.
    if (!m_bFileDataEnabled || m_bLoaded)
        return true;
    trelDataManager dataManager;
    // The record's own project when it has one (the data manager takes the
    // document pool's otherwise).
    std::unique_ptr<trelRevisionsData> table(dataManager.GetRevisionsData(m_strDoc, m_strProject));
    // Without a table m_bLoaded stays false, so the next access tries to load again.
    if (!table)
        return false;
    table->ResetRowCursor();
    // An empty label ends the load, so rows after a blank one are never read. Loaded rows are
    // appended after any revisions already present.
    for (trelString label = table->GetNextRev(); !label.empty(); label = table->GetNextRev()) {
        trelDocRevInfo2* revision = AddRevInfo(label);
        revision->SetObsolete(table->IsArchived(label));
        revision->EnableFileData(true);
        revision->SetPreload(m_bPreload);
    }
    m_bLoaded = true;
    return true;
}

bool trelDocumentInfo2::SaveFileData(trelChangedFileData* changed)
{
    if (!changed)
        return false;
    // False when a table of a revision could not be read: that revision's
    // tables are left out, and the caller fails whole.
    bool saved = true;
    for (const auto& revision : m_arrRevisions)
        saved = revision->SaveFileData(changed) && saved;
    return saved;
}

trelString trelDocumentInfo2::AnswerQuery(const QueryParams& params)
{
    // Of the fields the query base sends here, the name field is answered with the document and
    // any other field with the project.
    return params.m_nField == TREL_QUERY_FIELD_NAME ? m_strDoc : m_strProject;
}

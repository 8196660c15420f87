/*
 * Collect clears its state and seeds a work deque with the root's link rows. It then pops rows
 * from the front, and ExpandDocument pushes each document's own link rows back onto the front, so
 * the deque behaves as a stack and the walk goes depth first. BuildRow brings each raw view row to
 * a fixed width and settles its revision. The object manager supplies types, revisions, projects,
 * access and times. m_seen stops a document from being handled twice, and m_listed, which holds
 * what the record accepted, lets later pushes leave out documents already emitted.
 */
#include "datamgr/trelRefConnectionUtils.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "records/trelRefDrawingData.h"
#include "records/trelReferenceData.h"
#include "records/trelTierReferences.h"
#include "records/trelWhereUsedData.h"
#include "server/trelObjectManager.h"

namespace {

// Cells per built row; the document types below are compared with GetDocType results.
constexpr int kCells = 11;
constexpr int kAssembly = 2;
constexpr int kPart = 3;
constexpr int kDrawing = 4;
// Link classes that BuildRow passes on and that the walk reads back from cell 8.
constexpr int kReferenceClass = 2;
constexpr int kExternalClass = 1;
// The column-7 link type that marks an attachment row.
constexpr int kAttachmentLink = 1;

// The number this walk wrote into a cell ("%d").
int CellNumber(trelStringView text)
{
    int value = 0;
    bool negative = !text.empty() && text[0] == u'-';
    // Reads an optional minus sign and then leading digits, stopping at the first non-digit or
    // once the value reaches 100000000, which keeps it within int: "12x" gives 12, "-3" gives -3
    // and "" gives 0.
    for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000; ++i)
        value = value * 10 + (text[i] - u'0');
    return negative ? -value : value;
}

} // namespace

trelRefConnectionUtils::trelRefConnectionUtils(trelStringView document, trelStringView revision, trelStringView project,
                                               trelStringView user, bool includeDrawings, bool includeAttachments,
                                               trelTierReferences* references)
    : m_strDocument(document), m_strRevision(revision), m_strProject(project), m_strUser(user),
      m_bIncludeDrawings(includeDrawings), m_bIncludeAttachments(includeAttachments), m_pReferences(references),
      m_pObjectManager(trel_GetObjectManager()), m_pDataManager(std::make_unique<trelDataManager>())
{
    // Evaluated once; a non-CAD root without the attachments switch makes every Collect fail.
    m_bRootIsNonCad = m_pObjectManager && m_pObjectManager->IsNonCadDocument(m_strDocument);
}

trelRefConnectionUtils::~trelRefConnectionUtils() = default;

bool trelRefConnectionUtils::CollectReferencesWithLatest()
{
    return Collect(true);
}

bool trelRefConnectionUtils::CollectReferencesAsUsed()
{
    return Collect(false);
}

bool trelRefConnectionUtils::Collect(bool latest)
{
    m_bLatest = latest;
    // Drops the state of an earlier walk; the caller's record is not cleared.
    m_work.clear();
    m_seen.clear();
    m_listed.clear();
    if (!m_pObjectManager || !m_pReferences || (m_bRootIsNonCad && !m_bIncludeAttachments))
        return false;
    const int rootType = m_pObjectManager->GetDocType(m_strDocument);

    Tables tables;
    // The root's ordinary and external tables are required, and the walk stops if either cannot be
    // had.
    if (!GetRootTables(Links::Ordinary, tables)) {
        LogFailure(u"trelDataManager::GetReferencesWithLatest2 -- Failing on finding References with %s, %s, %s");
        return false;
    }
    // The root's direct links are tier 0.
    PushRows(tables, kReferenceClass, 0, false, false);
    if (!GetRootTables(Links::External, tables)) {
        LogFailure(u"trelDataManager::GetReferencesWithLatest2 -- Failing on finding References with %s, %s, %s");
        return false;
    }
    PushRows(tables, kExternalClass, 0, false, false);
    // Attachments are optional, so a missing where-used table is not a failure.
    if (!m_bRootIsNonCad && m_bIncludeAttachments && GetRootTables(Links::WhereUsed, tables))
        PushRows(tables, kReferenceClass, 0, true, false);
    // Drawings are required only with the switch on and a root that is not a drawing; being pushed
    // last, they are popped first.
    if (rootType != kDrawing && m_bIncludeDrawings) {
        if (!GetRootTables(Links::Drawings, tables)) {
            LogFailure(u"trelDataManager::GetReferencesWithLatest2 -- Failing on finding referencing drawings with "
                       u"%s, %s, %s");
            return false;
        }
        PushRows(tables, kReferenceClass, 0, false, false);
    }

    while (!m_work.empty()) {
        Row row = std::move(m_work.front());
        m_work.pop_front();
        // Names compare case-blind, so a second row for the same document is dropped.
        if (m_seen.count(row[0]) != 0)
            continue;
        const int type = m_pObjectManager->GetDocType(row[0]);
        const int linkClass = CellNumber(row[8]);
        // External assemblies may appear more than once.
        if (!(linkClass == kExternalClass && type == kAssembly))
            m_seen.insert(row[0]);
        const trelString project = ProjectOf(row);
        // Only reference-class links and external parts with a known project are expanded, so
        // documents outside the vault are emitted but not followed.
        if ((linkClass == kReferenceClass || (linkClass == kExternalClass && type == kPart)) && !project.empty())
            ExpandDocument(row, type);
        const int32_t access = m_pObjectManager->GetDocAccessPermissions(row[0], row[1], m_strUser, false);
        const int32_t modified = project.empty() ? -1 : m_pObjectManager->dpGetModifiedTime(row[0], row[1]);
        // Only documents the record accepts go into m_listed, which feeds the root-or-listed skip.
        if (m_pReferences->AddReference(&row, access, modified))
            m_listed.insert(row[0]);
    }
    return true;
}

bool trelRefConnectionUtils::GetRootTables(Links links, Tables& tables)
{
    return GetTables(m_strDocument, m_strRevision, m_strProject, m_bRootIsNonCad, links, tables);
}

bool trelRefConnectionUtils::GetTables(trelStringView document, trelStringView revision, trelStringView project,
                                       bool nonCad, Links links, Tables& tables)
{
    // Clearing first means a failed call never leaves the previous link's tables behind.
    tables.view.reset();
    tables.table.reset();
    if (nonCad && !m_bIncludeAttachments)
        return false;
    trelDataManager& dm = *m_pDataManager;
    switch (links) {
    case Links::Drawings:
        tables.view.reset(dm.GetRefDrawingData(document, revision, project));
        tables.table.reset(dm.GetDrawingWhereUsedData(document, revision, true));
        break;
    case Links::External:
        if (nonCad) {
            tables.view.reset(trelDataManager::GetExtWhereUsedData(document, revision, project));
            tables.table.reset(dm.GetUniqueExtWhereUsedData(document, revision, true));
        } else {
            tables.view.reset(dm.GetExtReferencesData(document, revision, project));
            tables.table.reset(dm.GetUniqueExtReferencesData(document, revision, true));
        }
        break;
    case Links::WhereUsed:
        tables.view.reset(dm.GetWhereUsedData(document, revision, project));
        tables.table.reset(dm.GetUniqueWhereUsedData(document, revision, true));
        break;
    case Links::Ordinary:
        if (nonCad) {
            tables.view.reset(dm.GetWhereUsedData(document, revision, project));
            tables.table.reset(dm.GetUniqueWhereUsedData(document, revision, true));
        } else {
            // Documents outside the vault are left out.
            tables.view.reset(dm.GetReferencesData(document, revision, project, false));
            tables.table.reset(dm.GetUniqueReferencesData(document, revision, true));
        }
        break;
    }
    // Both tables are needed; if one is missing the call fails, and the other is freed with the
    // struct.
    return tables.view && tables.table;
}

void trelRefConnectionUtils::PushRows(const Tables& tables, int linkClass, int tier, bool attachmentsOnly,
                                      bool skipRootOrListed)
{
    // Walking back to front while pushing at the head keeps view order: rows A, B, C leave the
    // deque as A, B, C.
    for (int i = tables.view->GetRowCount() - 1; i >= 0; --i) {
        Row row;
        if (!tables.view->GetRow(i, row) || row.empty())
            continue;
        // Keeps the walk from returning to the root or repeating an emitted document through
        // drawing links.
        if (skipRootOrListed && IsRootOrListed(row[0]))
            continue;
        // The link type is known only after the table lookup, so the row is built before the
        // attachment filter runs.
        const int linkType = BuildRow(row, tables.table.get(), linkClass, tier);
        if (attachmentsOnly && linkType != kAttachmentLink)
            continue;
        m_work.push_front(std::move(row));
    }
}

int trelRefConnectionUtils::BuildRow(Row& row, const trelFileData* table, int linkClass, int tier)
{
    // Padding with empty cells makes the fixed indices used below and in Collect valid even for
    // short view rows.
    row.resize(kCells);
    int libraryFlag = 0;
    int linkType = 0;
    // A name missing from the item table leaves the library flag and link type at 0.
    const int found = trelDataManager::FindItemRow(row[0], table);
    if (found >= 0) {
        libraryFlag = table->GetCellInt(found, 6);
        linkType = table->GetCellInt(found, 7);
    }
    if (linkType == kAttachmentLink) {
        // A where-used row then reads "0", number, description, project.
        row.insert(row.begin() + 2, u"0");
        row.resize(kCells);
    }
    // The revision is settled once the project stands in cell 5, so that an
    // attachment's row, whose project moved there, names its revision too.
    if (m_bLatest) {
        trelString latest;
        // With no project in cell 5, cell 1 ends up empty.
        if (!row[5].empty())
            m_pObjectManager->dpGetLatestRevision(row[0], latest);
        row[1] = latest;
    } else if (!m_pObjectManager->dpExists(row[0], row[1])) {
        m_pObjectManager->dpGetLatestRevision(row[0], row[1]);
    }
    // The tier and link class that Collect and ExpandDocument read back from cells 6 and 8 are
    // written here.
    trelDataManager::FillRowDetailsWithLibrary(row, tier, linkClass, libraryFlag);
    return linkType;
}

void trelRefConnectionUtils::ExpandDocument(const Row& row, int docType)
{
    // One level below the parent: the root's links are tier 0, so theirs are tier 1.
    const int tier = CellNumber(row[6]) + 1;
    const trelString name = row[0];
    const trelString revision = row[1];
    const trelString project = ProjectOf(row);
    const bool nonCad = m_pObjectManager->IsNonCadDocument(name);
    const bool drawing = docType == kDrawing;

    Tables tables;
    // Missing child tables are skipped quietly, unlike the root's; a drawing's ordinary links
    // leave out the root and documents already emitted.
    if (GetTables(name, revision, project, nonCad, Links::Ordinary, tables))
        PushRows(tables, kReferenceClass, tier, false, drawing);
    if (GetTables(name, revision, project, nonCad, Links::External, tables))
        PushRows(tables, kExternalClass, tier, false, false);
    if (!nonCad && m_bIncludeAttachments && GetTables(name, revision, project, nonCad, Links::WhereUsed, tables))
        PushRows(tables, kReferenceClass, tier, true, false);
    if (!drawing && m_bIncludeDrawings && GetTables(name, revision, project, nonCad, Links::Drawings, tables))
        PushRows(tables, kReferenceClass, tier, false, true);
}

bool trelRefConnectionUtils::IsRootOrListed(trelStringView name) const
{
    // The root is compared case-blind, like the folded names in m_listed.
    return trel_EqualsNoCase(name, m_strDocument) || m_listed.count(name) != 0;
}

void trelRefConnectionUtils::LogFailure(const char16_t* format)
{
    // The format's three %s take the document, revision and project, in that order.
    trel_LogMessage(TREL_LOG_ERRORA, format, m_strDocument, m_strRevision, m_strProject);
}

trelString trelRefConnectionUtils::ProjectOf(const Row& row)
{
    // Cell 5 comes first, then the pool's project; the result is empty when neither has one.
    trelString project = row[5];
    if (project.empty())
        m_pObjectManager->dpGetProject(row[0], project);
    return project;
}

/*
 * Implements the per-document reply object. Revision records sit in a string map as owned raw
 * pointers, replaced or freed only through SetRevisionRecord and DeleteRevisionRecords, and found
 * by label with a fallback to the selected or last listed revision. The public Reset, GetNext and
 * Get calls all go through GetRevisionTable to reach one of the chosen record's six tables, then
 * pad the copied row so fixed cell indexes are readable. Serialize writes and reads the map,
 * history, revision list and project descriptions in one shared order.
 */
#include "records/trelDocumentInfo.h"

#include "foundation/trelStrings.h"

#include <algorithm>

namespace {

trelMfcObject* CreateDocumentInfo()
{
    return new trelDocumentInfo;
}
const trelMfcClassRegistration s_registration(trelDocumentInfo::s_class);

} // namespace

const trelMfcClass trelDocumentInfo::s_class = {"trelDocumentInfo", 1, &CreateDocumentInfo, nullptr};

trelDocumentInfo::~trelDocumentInfo()
{
    DeleteRevisionRecords();
}

// Deletes each record in the map (deleting a null one does nothing), then empties the map so no
// key is left pointing at freed memory; the destructor and loading both rely on this.
void trelDocumentInfo::DeleteRevisionRecords()
{
    trelMapStringToOb::Position pos = m_revisionRecords.GetStartPosition();
    while (pos) {
        trelString key;
        trelMfcObject* record = nullptr;
        m_revisionRecords.GetNextAssoc(pos, key, record);
        delete record;
    }
    m_revisionRecords.RemoveAll();
}

trelDocRevInfo* trelDocumentInfo::SetRevisionRecord(trelStringView label, std::unique_ptr<trelDocRevInfo> record)
{
    // operator[] yields the label's slot, creating it for a new label, so the assignment below
    // updates the map in place.
    trelMfcObject*& slot = m_revisionRecords[label];
    // Storing the same pointer again must not free it, or the map would keep a freed record; any
    // other earlier record is freed, so passing null keeps the label with no record.
    if (slot != record.get())
        delete slot;
    slot = record.release();
    return static_cast<trelDocRevInfo*>(slot);
}

trelDocRevInfo* trelDocumentInfo::GetRevisionRecord(trelStringView label) const
{
    trelString key(label);
    // An empty label means the selected revision, else the last listed one: with nothing selected
    // and revisions "A", "B", the record of "B" is returned; with neither, the result is null.
    if (key.empty())
        key = !m_strSelectedRevision.empty() ? m_strSelectedRevision
                                             : (m_arrRevisions.empty() ? trelString() : m_arrRevisions.back());
    trelMfcObject* record = nullptr;
    if (key.empty() || !m_revisionRecords.Lookup(key, record))
        return nullptr;
    return static_cast<trelDocRevInfo*>(record);
}

void trelDocumentInfo::SetProjectDescription(trelStringView project, trelStringView description)
{
    // Keys are lower-cased here and in GetProjectDescription, so "ProjA" and "proja" share one
    // entry and the later description replaces the earlier.
    m_projectDescriptions[trel_ToLower(project)] = trelString(description);
}

trelString trelDocumentInfo::GetProjectDescription(trelStringView project) const
{
    auto it = m_projectDescriptions.find(trel_ToLower(project));
    return it == m_projectDescriptions.end() ? trelString() : it->second;
}

bool trelDocumentInfo::GetNextRevision(trelString& label)
{
    // The negative check keeps a bad cursor from becoming a huge size_t index; at the end the
    // cursor stays put until ResetRevisionCursor.
    if (m_nRevisionCursor < 0 || static_cast<size_t>(m_nRevisionCursor) >= m_arrRevisions.size())
        return false;
    label = m_arrRevisions[static_cast<size_t>(m_nRevisionCursor++)];
    return true;
}

bool trelDocumentInfo::GetNextHistory(trelString& date, trelString& user, trelString& action, trelString& note)
{
    trelStringArray cells;
    if (!m_history.GetNextRow(cells))
        return false;
    // Short rows are padded with empty strings so all four indexes are readable: a two-cell row
    // gives an empty action and note.
    cells.resize(std::max<size_t>(cells.size(), 4));
    date = cells[0];
    user = cells[1];
    action = cells[2];
    note = cells[3];
    return true;
}

trelFileData* trelDocumentInfo::GetRevisionTable(trelStringView revision, RevisionTable which) const
{
    trelDocRevInfo* record = GetRevisionRecord(revision);
    if (!record)
        return nullptr;
    switch (which) {
    case RevisionTable::Properties:
        // The property table is handed back as a trelFileData, so it is walked with the same row
        // calls as the other tables.
        return &record->GetPropertyData();
    case RevisionTable::References:
        return &record->GetReferencesData();
    case RevisionTable::ExtReferences:
        return &record->GetExtReferencesData();
    case RevisionTable::WhereUsed:
        return &record->GetWhereUsedData();
    case RevisionTable::ExtWhereUsed:
        return &record->GetExtWhereUsedData();
    case RevisionTable::Configs:
        return &record->GetConfigData();
    }
    // Reached only for a value outside the enumerators, which gives null, just as a missing record
    // does.
    return nullptr;
}

void trelDocumentInfo::ResetRevisionRows(trelStringView revision, RevisionTable which)
{
    if (trelFileData* table = GetRevisionTable(revision, which))
        table->ResetRowCursor();
}

bool trelDocumentInfo::GetNextRevisionRow(trelStringView revision, RevisionTable which, size_t columns,
                                          trelStringArray& cells)
{
    trelFileData* table = GetRevisionTable(revision, which);
    if (!table || !table->GetNextRow(cells))
        return false;
    // Padding to columns keeps the callers' fixed indexes in range: a one-cell property row yields
    // its name and an empty value.
    cells.resize(std::max(cells.size(), columns));
    return true;
}

bool trelDocumentInfo::FindRevisionRow(trelStringView revision, RevisionTable which, trelStringView key, size_t columns,
                                       trelStringArray& cells) const
{
    const trelFileData* table = GetRevisionTable(revision, which);
    // Column 0 holds the key; a missing table gives -1, so the check below never touches a null
    // table.
    const int row = table ? table->FindRowNoCase(0, key) : -1;
    if (row < 0 || !table->GetRow(row, cells))
        return false;
    cells.resize(std::max(cells.size(), columns));
    return true;
}

// Reads cells 0 to 5, so callers pad rows to six cells first.
trelDocumentInfo::ItemRow trelDocumentInfo::ToItemRow(RevisionTable which, const trelStringArray& cells) const
{
    ItemRow row;
    row.document = cells[0];
    row.revision = cells[1];
    // Reference rows carry a count in column 2, putting description, number and project at 3, 4
    // and 5; where-used rows hold number, description and project at 2, 3 and 4 and leave count
    // empty.
    if (which == RevisionTable::References || which == RevisionTable::ExtReferences) {
        row.count = cells[2];
        row.description = cells[3];
        row.number = cells[4];
        row.project = cells[5];
    } else {
        row.number = cells[2];
        row.description = cells[3];
        row.project = cells[4];
    }
    // Empty when the row's project has no known description.
    row.projectDescription = GetProjectDescription(row.project);
    return row;
}

bool trelDocumentInfo::GetNextItem(trelStringView revision, RevisionTable which, ItemRow& row)
{
    trelStringArray cells;
    // Six cells is the width of the widest item row, the reference layout.
    if (!GetNextRevisionRow(revision, which, 6, cells))
        return false;
    row = ToItemRow(which, cells);
    return true;
}

bool trelDocumentInfo::FindItem(trelStringView revision, RevisionTable which, trelStringView document,
                                ItemRow& row) const
{
    trelStringArray cells;
    if (!FindRevisionRow(revision, which, document, 6, cells))
        return false;
    row = ToItemRow(which, cells);
    return true;
}

void trelDocumentInfo::ResetProperties(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::Properties);
}

bool trelDocumentInfo::GetNextProperty(trelStringView revision, trelString& name, trelString& value)
{
    trelStringArray cells;
    if (!GetNextRevisionRow(revision, RevisionTable::Properties, 2, cells))
        return false;
    name = cells[0];
    value = cells[1];
    return true;
}

void trelDocumentInfo::ResetReferences(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::References);
}

bool trelDocumentInfo::GetNextReference(trelStringView revision, ItemRow& row)
{
    return GetNextItem(revision, RevisionTable::References, row);
}

void trelDocumentInfo::ResetExtReferences(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::ExtReferences);
}

bool trelDocumentInfo::GetNextExtReference(trelStringView revision, ItemRow& row)
{
    return GetNextItem(revision, RevisionTable::ExtReferences, row);
}

void trelDocumentInfo::ResetWhereUsed(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::WhereUsed);
}

bool trelDocumentInfo::GetNextWhereUsed(trelStringView revision, ItemRow& row)
{
    return GetNextItem(revision, RevisionTable::WhereUsed, row);
}

void trelDocumentInfo::ResetExtWhereUsed(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::ExtWhereUsed);
}

bool trelDocumentInfo::GetNextExtWhereUsed(trelStringView revision, ItemRow& row)
{
    return GetNextItem(revision, RevisionTable::ExtWhereUsed, row);
}

void trelDocumentInfo::ResetConfigs(trelStringView revision)
{
    ResetRevisionRows(revision, RevisionTable::Configs);
}

bool trelDocumentInfo::GetNextConfig(trelStringView revision, trelString& name, trelString& alternateName,
                                     trelString& description)
{
    trelStringArray cells;
    if (!GetNextRevisionRow(revision, RevisionTable::Configs, 3, cells))
        return false;
    name = cells[0];
    alternateName = cells[1];
    description = cells[2];
    return true;
}

bool trelDocumentInfo::GetProperty(trelStringView revision, trelStringView name, trelString& value) const
{
    // The cells are local, so on a miss the caller's value is left as it was; the other Get calls
    // work the same way.
    trelStringArray cells;
    if (!FindRevisionRow(revision, RevisionTable::Properties, name, 2, cells))
        return false;
    value = cells[1];
    return true;
}

bool trelDocumentInfo::GetConfig(trelStringView revision, trelStringView name, trelString& alternateName,
                                 trelString& description) const
{
    trelStringArray cells;
    if (!FindRevisionRow(revision, RevisionTable::Configs, name, 3, cells))
        return false;
    alternateName = cells[1];
    description = cells[2];
    return true;
}

bool trelDocumentInfo::GetReference(trelStringView revision, trelStringView document, ItemRow& row) const
{
    return FindItem(revision, RevisionTable::References, document, row);
}

bool trelDocumentInfo::GetExtReference(trelStringView revision, trelStringView document, ItemRow& row) const
{
    return FindItem(revision, RevisionTable::ExtReferences, document, row);
}

bool trelDocumentInfo::GetWhereUsed(trelStringView revision, trelStringView document, ItemRow& row) const
{
    return FindItem(revision, RevisionTable::WhereUsed, document, row);
}

bool trelDocumentInfo::GetExtWhereUsed(trelStringView revision, trelStringView document, ItemRow& row) const
{
    return FindItem(revision, RevisionTable::ExtWhereUsed, document, row);
}

void trelDocumentInfo::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring()) {
        // The map's own order; records held as null are not sent.
        std::vector<std::pair<trelString, trelMfcObject*>> entries;
        // Gathered first because the count written below must equal the number of pairs that
        // follow.
        trelMapStringToOb::Position pos = m_revisionRecords.GetStartPosition();
        while (pos) {
            trelString key;
            trelMfcObject* record = nullptr;
            m_revisionRecords.GetNextAssoc(pos, key, record);
            if (record)
                entries.emplace_back(std::move(key), record);
        }
        ar.WriteCount(entries.size());
        for (const auto& [key, record] : entries) {
            ar.WriteString(key);
            ar.WriteObject(record);
        }
        m_history.Serialize(ar);
        ar.WriteStringArray(m_arrRevisions);
        ar.WriteStringMap(m_projectDescriptions);
        return;
    }

    // Loading replaces the map: existing records are freed first so none remain beside the loaded
    // ones.
    DeleteRevisionRecords();
    const uint64_t count = ar.ReadCount();
    for (uint64_t i = 0; i < count; ++i) {
        trelString key = ar.ReadString();
        std::unique_ptr<trelDocRevInfo> record = ar.ReadObjectOf<trelDocRevInfo>();
        // A null result is skipped and its label left out of the map; a repeated label goes
        // through the replace path of SetRevisionRecord.
        if (record)
            SetRevisionRecord(key, std::move(record));
    }
    // The remaining parts are read in the order they were stored: history table, revision list,
    // then project descriptions.
    m_history.Serialize(ar);
    ar.ReadStringArray(m_arrRevisions);
    std::map<trelString, trelString> descriptions;
    ar.ReadStringMap(descriptions);
    // Descriptions are cleared and re-added through SetProjectDescription so every key is
    // lower-cased again, whatever case the archive holds; the name, cursor and selected revision
    // are left untouched by loading.
    m_projectDescriptions.clear();
    for (auto& [project, description] : descriptions)
        SetProjectDescription(project, description);
}

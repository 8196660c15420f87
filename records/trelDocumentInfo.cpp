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
    trelMfcObject*& slot = m_revisionRecords[label];
    if (slot != record.get())
        delete slot;
    slot = record.release();
    return static_cast<trelDocRevInfo*>(slot);
}

trelDocRevInfo* trelDocumentInfo::GetRevisionRecord(trelStringView label) const
{
    trelString key(label);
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
    m_projectDescriptions[trel_ToLower(project)] = trelString(description);
}

trelString trelDocumentInfo::GetProjectDescription(trelStringView project) const
{
    auto it = m_projectDescriptions.find(trel_ToLower(project));
    return it == m_projectDescriptions.end() ? trelString() : it->second;
}

bool trelDocumentInfo::GetNextRevision(trelString& label)
{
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
    cells.resize(std::max<size_t>(cells.size(), 4));
    date = cells[0];
    user = cells[1];
    action = cells[2];
    note = cells[3];
    return true;
}

void trelDocumentInfo::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring()) {
        // The map's own order; records held as null are not sent.
        std::vector<std::pair<trelString, trelMfcObject*>> entries;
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

    DeleteRevisionRecords();
    const uint64_t count = ar.ReadCount();
    for (uint64_t i = 0; i < count; ++i) {
        trelString key = ar.ReadString();
        std::unique_ptr<trelDocRevInfo> record = ar.ReadObjectOf<trelDocRevInfo>();
        if (record)
            SetRevisionRecord(key, std::move(record));
    }
    m_history.Serialize(ar);
    ar.ReadStringArray(m_arrRevisions);
    std::map<trelString, trelString> descriptions;
    ar.ReadStringMap(descriptions);
    m_projectDescriptions.clear();
    for (auto& [project, description] : descriptions)
        SetProjectDescription(project, description);
}

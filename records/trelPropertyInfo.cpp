/*
 * Keeps an ordered list of owned property entries with a read cursor, filled lazily from the
 * revision's property table when file data is enabled. The read methods, and SetValue through
 * Find, call LoadFileData first, which loads at most once; AddEntry does not load. LoadFromTable
 * asks the query chain for the document, revision, project and configuration and appends the
 * matching rows.
 */
#include "records/trelPropertyInfo.h"

#include "datamgr/trelDataManager.h"
#include "platform/trelCaseFold.h"
#include "records/trelPropertyData2.h"

#include <memory>

#include <unordered_set>

trelPropertyInfo::trelPropertyInfo(QueryInfo* parent) : trelQueryNode(trelQueryRules::PropertyInfo, parent) {}

trelPropertyInfo::~trelPropertyInfo() = default;

void trelPropertyInfo::DescribeFields(trelFieldVisitor& v)
{
    // The list field is named "Count"; new elements come from the first callback, and the second
    // one empties the list.
    v.List(
        u"Count", m_arrEntries, [] { return std::make_unique<trelPropertyEntry>(); }, [this] { Clear(); });
}

void trelPropertyInfo::ResetCursor()
{
    LoadFileData();
    m_nCursor = 0;
}

trelPropertyEntry* trelPropertyInfo::GetNext()
{
    LoadFileData();
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}

trelPropertyEntry* trelPropertyInfo::Find(trelStringView label)
{
    LoadFileData();
    for (const auto& entry : m_arrEntries)
        if (trel_EqualsNoCase(entry->GetLabel(), label))
            return entry.get();
    return nullptr;
}

trelString trelPropertyInfo::GetValue(trelStringView label)
{
    trelPropertyEntry* entry = Find(label);
    return entry ? entry->GetValue() : trelString();
}

int trelPropertyInfo::GetCount()
{
    LoadFileData();
    return static_cast<int>(m_arrEntries.size());
}

bool trelPropertyInfo::SetValue(trelStringView label, trelStringView value)
{
    trelPropertyEntry* entry = Find(label);
    if (!entry) {
        // A miss after loading appends the entry at the end; a later call with another case of the
        // same label finds this entry.
        entry = AddEntry();
        entry->SetLabel(label);
    }
    entry->SetValue(value);
    return true;
}

trelPropertyEntry* trelPropertyInfo::AddEntry()
{
    m_arrEntries.push_back(std::make_unique<trelPropertyEntry>());
    return m_arrEntries.back().get();
}

bool trelPropertyInfo::CopyFrom(trelPropertyInfo* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // Clear runs before the other list loads; the self-copy check returns earlier because Clear
    // would otherwise empty the source too.
    Clear();
    // The other list is only read (its cursor stays where it is), so lists
    // shared between threads may be copied side by side.
    other->LoadFileData();
    m_arrEntries.reserve(other->m_arrEntries.size());
    for (const auto& entry : other->m_arrEntries)
        AddEntry()->CopyFrom(entry.get());
    return true;
}

bool trelPropertyInfo::RemoveDuplicates()
{
    std::unordered_set<trelString, trelNoCaseHash, trelNoCaseEqual> seen;
    bool removed = false;
    // Walking backwards makes the last entry of each label the first one inserted into the set, so
    // earlier entries are erased; erasing at i leaves the indexes below i unchanged. Example:
    // A(1), B(2), a(3), empty: the empty entry is erased, a and B are kept, and A is erased.
    for (size_t i = m_arrEntries.size(); i-- > 0;) {
        trelString label = m_arrEntries[i]->GetLabel();
        if (label.empty() || !seen.insert(label).second) {
            m_arrEntries.erase(m_arrEntries.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    m_nCursor = 0;
    return removed;
}

void trelPropertyInfo::Clear()
{
    m_arrEntries.clear();
    m_nCursor = 0;
}

bool trelPropertyInfo::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    return true;
}

bool trelPropertyInfo::LoadFileData()
{
    if (!m_bFileDataEnabled || m_bLoaded)
        return true;
    // Set first: a table that cannot be read is not asked for again.
    m_bLoaded = true;
    // Loaded entries are appended after any already present, such as ones added through AddEntry
    // before the first load.
    return LoadFromTable();
}

bool trelPropertyInfo::SaveFileData(trelChangedFileData*)
{
    return false;
}

bool trelPropertyInfo::LoadFromTable()
{
    trelString document = Ask(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_NAME);
    trelString revision = Ask(TREL_QUERY_LEVEL_REVISION, TREL_QUERY_FIELD_REVISION);
    trelString project = Ask(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_PROJECT);
    trelString configuration = Ask(TREL_QUERY_LEVEL_CONFIGURATION, TREL_QUERY_FIELD_CONFIGURATION);
    trelDataManager dataManager;
    std::unique_ptr<trelPropertyData2> table(dataManager.GetPropertiesData(document, revision, project));
    if (!table)
        return false;
    // The cursor is reset so the scan covers every row, with GetNextProperty filtering by the
    // configuration from the chain.
    table->ResetRowCursor();
    trelString name, value;
    while (table->GetNextProperty(configuration, name, value)) {
        trelPropertyEntry* entry = AddEntry();
        entry->SetLabel(name);
        entry->SetValue(value);
    }
    return true;
}

/*
 * Keeps the definitions as owned entries in insertion order, with one built-in cursor that a
 * caller may replace by a position of its own. Lookup and removal compare names without regard to
 * case and stop at the first match.
 */
#include "records/trelCustPropDefsInfo.h"

#include "foundation/trelStringSet.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"

trelCustPropDefsInfo::~trelCustPropDefsInfo() = default;

void trelCustPropDefsInfo::DescribeFields(trelFieldVisitor& v)
{
    // The visitor gets a maker of empty definitions and RemoveAll as its clearing step, so a read
    // also puts the cursor back to the start.
    v.List(
        u"Count", m_entries, [] { return std::make_unique<trelCustPropDefEntry>(); }, [this] { RemoveAll(); });
}

trelCustPropDefEntry* trelCustPropDefsInfo::AddEntry()
{
    m_entries.push_back(std::make_unique<trelCustPropDefEntry>());
    return m_entries.back().get();
}

trelCustPropDefEntry* trelCustPropDefsInfo::FindEntry(trelStringView name) const
{
    for (const auto& entry : m_entries)
        if (entry && trel_EqualsNoCase(entry->GetName(), name))
            return entry.get();
    return nullptr;
}

bool trelCustPropDefsInfo::RemoveEntry(trelStringView name)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i] && trel_EqualsNoCase(m_entries[i]->GetName(), name)) {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            // Only the list's own cursor is moved back, so it still points at the same next entry;
            // for example, with the cursor at 3, removing index 1 leaves it at 2. Positions held
            // by callers are not adjusted.
            if (m_nCursor > i)
                --m_nCursor;
            return true;
        }
    }
    return false;
}

void trelCustPropDefsInfo::RemoveAll()
{
    m_entries.clear();
    m_nCursor = 0;
}

void trelCustPropDefsInfo::CopyFrom(const trelCustPropDefsInfo& other)
{
    // Without this guard, RemoveAll would empty the source before it is copied.
    if (&other == this)
        return;
    RemoveAll();
    for (const auto& entry : other.m_entries)
        if (entry)
            m_entries.push_back(std::make_unique<trelCustPropDefEntry>(*entry));
}

bool trelCustPropDefsInfo::HasNonSystemEntry() const
{
    for (const auto& entry : m_entries)
        if (entry && entry->GetSystem() == 0)
            return true;
    return false;
}

void trelCustPropDefsInfo::ResetEntryCursor(size_t* position)
{
    (position ? *position : m_nCursor) = 0;
}

trelCustPropDefEntry* trelCustPropDefsInfo::GetNextEntry(size_t* position)
{
    // Refers to either the caller's position or the list's cursor, so both walks advance in the
    // same way.
    size_t& at = position ? *position : m_nCursor;
    if (at >= m_entries.size())
        return nullptr;
    return m_entries[at++].get();
}

trelError trelCustPropDefsInfo::Validate()
{
    trelStringSet names(false);
    for (const auto& entry : m_entries) {
        if (!entry)
            return trelError(TREL_ERR_GENERAL);
        trelError error = entry->Validate();
        if (error.IsError())
            return error;
        trelString name = entry->GetName();
        // Trimmed, so that "Mass " and "Mass" count as the same name.
        trel_Trim(name);
        if (names.Contains(name))
            return trelError(TREL_ERR_PROPERTY_NAME_DUPLICATE);
        names.Add(name, 1);
    }
    return trelError(TREL_ERR_SUCCESS);
}

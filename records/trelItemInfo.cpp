/*
 * Keeps owned item entries in insertion order, with a cursor for GetNext walks; each entry created
 * here answers queries to this list. The changed flag is set by every edit and is also picked up
 * from entries. SetItem merges a name, revision and configuration into the list without
 * duplicating names.
 */
#include "records/trelItemInfo.h"

#include "platform/trelCaseFold.h"
#include "records/trelConfigInfo.h"

#include <algorithm>

trelString GetItemTypeName(int32_t type)
{
    switch (type) {
    case 0:
        return u"Other";
    case 1:
        return u"Project";
    case 2:
        return u"Assembly";
    case 3:
        return u"Part";
    case 4:
        return u"Drawing";
    default:
        return u"Unknown";
    }
}

trelItemInfo::trelItemInfo(QueryInfo* parent) : trelQueryNode(trelQueryRules::ItemInfo, parent) {}

trelItemInfo::~trelItemInfo() = default;

void trelItemInfo::DescribeFields(trelFieldVisitor& v)
{
    // Message reading creates entries parented to this list and clears through ClearEntries, so
    // reading into an empty list leaves it unchanged.
    v.List(
        u"Count", m_arrEntries, [this] { return std::make_unique<trelItemEntry>(this); }, [this] { ClearEntries(); });
}

trelItemEntry* trelItemInfo::GetNext()
{
    // At the end the cursor does not advance; after a removal it may equal the size.
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}

trelItemEntry* trelItemInfo::AddEntry()
{
    m_arrEntries.push_back(std::make_unique<trelItemEntry>(this));
    m_bChanged = true;
    return m_arrEntries.back().get();
}

trelItemEntry* trelItemInfo::Find(trelStringView name) const
{
    for (const auto& entry : m_arrEntries)
        if (trel_EqualsNoCase(entry->GetName(), name))
            return entry.get();
    return nullptr;
}

bool trelItemInfo::RemoveEntry(trelStringView name)
{
    for (size_t i = 0; i < m_arrEntries.size(); ++i) {
        if (trel_EqualsNoCase(m_arrEntries[i]->GetName(), name)) {
            // Keep the removed entry alive until the list is consistent: the
            // caller may be that entry.
            std::unique_ptr<trelItemEntry> removed = std::move(m_arrEntries[i]);
            m_arrEntries.erase(m_arrEntries.begin() + static_cast<std::ptrdiff_t>(i));
            // The entry that followed now sits at i. Removing b from a, b, c leaves the cursor on
            // c, even if the cursor was before b.
            m_nCursor = i;
            m_bChanged = true;
            return true;
        }
    }
    return false;
}

bool trelItemInfo::Clear()
{
    m_arrEntries.clear();
    m_nCursor = 0;
    m_bChanged = true;
    return true;
}

void trelItemInfo::ClearEntries()
{
    if (!m_arrEntries.empty())
        Clear();
}

bool trelItemInfo::SetItem(trelStringView name, trelStringView revision, trelStringView configuration, int32_t quantity,
                           int32_t isLibraryDoc)
{
    // Lookup ignores case, so "BOLT.PRT" updates an existing "bolt.prt" entry and keeps its stored
    // name.
    trelItemEntry* entry = Find(name);
    if (!entry) {
        entry = AddEntry();
        entry->SetName(name);
    }
    entry->SetRev(revision);
    entry->SetIsLibraryDoc(isLibraryDoc);
    trelConfigInfo* configs = entry->GetConfigInfo();
    trelConfigEntry* config = configs->Find(configuration);
    if (!config) {
        config = configs->AddEntry();
        config->SetName(configuration);
    }
    config->SetQuantity(quantity);
    return true;
}

bool trelItemInfo::IsChanged()
{
    if (!m_bChanged)
        for (const auto& entry : m_arrEntries)
            if (entry->IsChanged()) {
                m_bChanged = true;
                break;
            }
    return m_bChanged;
}

void trelItemInfo::SetChanged(bool changed, bool cascade)
{
    m_bChanged = changed;
    // Entries receive cascade but do not pass it on to their configuration lists.
    if (cascade)
        for (const auto& entry : m_arrEntries)
            entry->SetChanged(changed, cascade);
}

void trelItemInfo::SortByTypeAndName()
{
    // Doc types 2, 3 and 4 rank 0 to 2, and every other type, including the unset -1, ranks 3.
    // stable_sort keeps the incoming order of names that are equal without regard to case.
    auto rank = [](int32_t docType) {
        switch (docType) {
        case 2:
            return 0;
        case 3:
            return 1;
        case 4:
            return 2;
        default:
            return 3;
        }
    };
    std::stable_sort(m_arrEntries.begin(), m_arrEntries.end(), [&](const auto& a, const auto& b) {
        int ra = rank(a->GetDocType()), rb = rank(b->GetDocType());
        if (ra != rb)
            return ra < rb;
        return trel_CompareNoCase(a->GetName(), b->GetName()) < 0;
    });
}

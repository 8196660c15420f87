/*
 * Holds one configuration of a revision and fills its item and property lists lazily from the
 * revision's stored tables. Each loader asks the query chain, starting at this entry, for a
 * document, revision and project key, then reads a table through a data manager. It marks itself
 * done before reading, so it runs once unless forced. kListSources, the List enum and the message
 * names in DescribeFields share one index, so their orders must agree.
 */
#include "records/trelConfigEntry.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "records/trelItemInfo.h"
#include "records/trelItemInfoBridge.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyInfo.h"

#include <optional>

namespace {

// Where each list loads from: the item kind asked, whether the data manager
// reads the other table of the pair, and the link type taken (-1: every
// row).
struct ListSource {
    int32_t kind;
    bool swap;
    int32_t linkType;
};

constexpr ListSource kListSources[trelConfigEntry::kListCount] = {
    {TREL_ITEM_KIND_REFERENCES, false, 0},     // references
    {TREL_ITEM_KIND_EXT_REFERENCES, false, 0}, // external references
    {TREL_ITEM_KIND_WHERE_USED, false, -1},    // where-used
    {TREL_ITEM_KIND_EXT_WHERE_USED, false, 0}, // external where-used
    {TREL_ITEM_KIND_REFERENCES, true, 1},      // attachments: the where-used table
    {TREL_ITEM_KIND_REFERENCES, false, 1},     // attachment where-used: the references table
};

} // namespace

__DocRevProject::__DocRevProject(QueryInfo& chain)
    : m_strDocument(chain.Query(QueryParams(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_NAME, TREL_QUERY_MODE_VALUE))),
      m_strRevision(
          chain.Query(QueryParams(TREL_QUERY_LEVEL_REVISION, TREL_QUERY_FIELD_REVISION, TREL_QUERY_MODE_VALUE))),
      m_strProject(chain.Query(QueryParams(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_PROJECT, TREL_QUERY_MODE_VALUE)))
{
}

trelConfigEntry::trelConfigEntry(QueryInfo* parent) : trelQueryNode(trelQueryRules::ConfigEntry, parent) {}

trelConfigEntry::~trelConfigEntry() = default;

// Fields are visited in message order; a list read from a message is built by the factory, so item
// lists answer to this entry.
void trelConfigEntry::DescribeFields(trelFieldVisitor& v)
{
    static const char16_t* const kListNames[kListCount] = {u"Ref",          u"ExtRef",      u"WhereUsed",
                                                           u"ExtWhereUsed", u"Attachments", u"AttachmentWhereUsed"};
    v.String(u"Name", m_strName);
    v.String(u"Alt", m_strAlt);
    v.String(u"Desc", m_strDesc);
    v.Int(u"Quantity", m_nQuantity);
    v.Int(u"State", m_nState);
    for (int i = 0; i < kListCount; ++i)
        v.Child(kListNames[i], m_pLists[i], [this] { return std::make_unique<trelItemInfo>(this); });
    // A property list read from a message answers to nobody.
    v.Child(u"Properties", m_pProperties, [] { return std::make_unique<trelPropertyInfo>(nullptr); });
}

bool trelConfigEntry::SetName(trelStringView name)
{
    m_strName = trelString(name);
    return true;
}

bool trelConfigEntry::SetAlt(trelStringView alt)
{
    m_strAlt = trelString(alt);
    return true;
}

bool trelConfigEntry::SetDesc(trelStringView description)
{
    m_strDesc = trelString(description);
    return true;
}

bool trelConfigEntry::SetQuantity(int32_t quantity)
{
    m_nQuantity = quantity;
    return true;
}

int32_t trelConfigEntry::SetState(int32_t state)
{
    int32_t previous = m_nState;
    m_nState = state;
    return previous;
}

bool trelConfigEntry::SetInfo(trelStringView name, trelStringView alt, trelStringView description, int32_t quantity,
                              int32_t state)
{
    m_strName = trelString(name);
    m_strAlt = trelString(alt);
    m_strDesc = trelString(description);
    m_nQuantity = quantity;
    m_nState = state;
    return true;
}

// Loading comes first, so a list found in the tables is returned even without create; with file
// data disabled nothing loads and only create yields a list.
trelItemInfo* trelConfigEntry::GetList(List which, bool create)
{
    LoadList(which);
    if (!m_pLists[which] && create)
        m_pLists[which] = std::make_unique<trelItemInfo>(this);
    return m_pLists[which].get();
}

trelItemInfo* trelConfigEntry::GetRef(bool create)
{
    return GetList(kRef, create);
}
trelItemInfo* trelConfigEntry::GetExtRef(bool create)
{
    return GetList(kExtRef, create);
}
trelItemInfo* trelConfigEntry::GetWhereUsed(bool create)
{
    return GetList(kWhereUsed, create);
}
trelItemInfo* trelConfigEntry::GetExtWhereUsed(bool create)
{
    return GetList(kExtWhereUsed, create);
}
trelItemInfo* trelConfigEntry::GetAttachments(bool create)
{
    return GetList(kAttachments, create);
}
trelItemInfo* trelConfigEntry::GetAttachmentWhereUsed(bool create)
{
    return GetList(kAttachmentWhereUsed, create);
}

// Attachment lists have no kind here, so code that walks lists by kind never reaches them.
trelItemInfo* trelConfigEntry::GetItemInfo(int32_t kind, bool create)
{
    switch (kind) {
    case TREL_ITEM_KIND_REFERENCES:
        return GetRef(create);
    case TREL_ITEM_KIND_WHERE_USED:
        return GetWhereUsed(create);
    case TREL_ITEM_KIND_EXT_REFERENCES:
        return GetExtRef(create);
    case TREL_ITEM_KIND_EXT_WHERE_USED:
        return GetExtWhereUsed(create);
    default:
        return nullptr;
    }
}

// With file data enabled, the first call always leaves a list in place, because LoadProperties
// makes one even without a table; create matters only when file data is disabled.
trelPropertyInfo* trelConfigEntry::GetProperties(bool create)
{
    LoadProperties();
    if (!m_pProperties && create)
        m_pProperties = std::make_unique<trelPropertyInfo>(this);
    return m_pProperties.get();
}

// Only the flags change: the lists stay as they are, and later LoadList calls without force return
// at once; m_bPropertiesLoaded is left alone.
void trelConfigEntry::MarkAllLoaded()
{
    for (bool& loaded : m_bListLoaded)
        loaded = true;
}

void trelConfigEntry::LoadWhereUsed(bool force)
{
    LoadList(kWhereUsed, force);
}

void trelConfigEntry::LoadExtWhereUsed(bool force)
{
    LoadList(kExtWhereUsed, force);
}

void trelConfigEntry::LoadList(List which, bool force)
{
    if (!force && (!m_bFileDataEnabled || m_bListLoaded[which]))
        return;
    // Marked before reading, so a missing, empty or faulty table is not asked for again on the
    // next access.
    m_bListLoaded[which] = true;
    const ListSource& source = kListSources[which];
    __DocRevProject key(*this);
    trelDataManager dataManager;
    bool readFault = false;
    std::unique_ptr<trelItemData> table(dataManager.GetItemData(key.m_strDocument, key.m_strRevision, source.kind,
                                                                key.m_strProject, source.swap, &readFault));
    // A fault is kept even when no table comes back, and it stays set after later loads succeed.
    if (readFault)
        m_bReadFault = true;
    if (!table || table->GetRowCount() < 1)
        return;
    // A list already present, made by create or read from a message, is filled into rather than
    // replaced.
    if (!m_pLists[which])
        m_pLists[which] = std::make_unique<trelItemInfo>(this);
    trelItemInfoBridge bridge;
    // A negative link type leaves the filter unset, so the where-used list takes every row.
    if (source.linkType >= 0)
        bridge.SetLinkTypeFilter(source.linkType);
    // The entry's name selects the rows whose parent configuration is this one; renaming after
    // loading does not load again.
    bridge.Fill(m_pLists[which].get(), table.get(), m_strName);
    m_pLists[which]->SetFilledFromVault(true);
}

void trelConfigEntry::LoadProperties()
{
    if (!m_bFileDataEnabled || m_bPropertiesLoaded)
        return;
    m_bPropertiesLoaded = true;
    __DocRevProject key(*this);
    trelDataManager dataManager;
    // The property list already held, including one made by create or read from a message, is
    // replaced next even when no table comes back.
    std::unique_ptr<trelPropertyData2> table(
        dataManager.GetPropertiesData(key.m_strDocument, key.m_strRevision, key.m_strProject));
    // The list built here answers to nobody and never loads by itself.
    m_pProperties = std::make_unique<trelPropertyInfo>(nullptr);
    if (!table)
        return;
    // Rewinds the table so the walk starts at its first row.
    table->ResetRowCursor();
    trelString name;
    trelString value;
    // Passing this entry's name keeps only this configuration's properties; each becomes a label
    // and value pair, in table order.
    while (table->GetNextProperty(m_strName, name, value)) {
        trelPropertyEntry* entry = m_pProperties->AddEntry();
        entry->SetLabel(name);
        entry->SetValue(value);
    }
}

bool trelConfigEntry::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    return true;
}

// Each item list loads under the same enabled and loaded checks as on-demand access; properties
// are not loaded here, and the result is true even after a read fault.
bool trelConfigEntry::LoadFileData()
{
    for (int i = 0; i < kListCount; ++i)
        LoadList(static_cast<List>(i));
    return true;
}

// Item rows are written by trelConfigInfo::SaveFileData, which builds them from every entry's
// lists.
bool trelConfigEntry::SaveFileData(trelChangedFileData*)
{
    return false;
}

trelString trelConfigEntry::AnswerQuery(const QueryParams& params)
{
    // Only the configuration field is answered; any other field gives an empty string.
    return params.m_nField == TREL_QUERY_FIELD_CONFIGURATION ? m_strName : trelString();
}

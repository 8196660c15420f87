/*
 * Holds one item's document fields and owns its configuration list. The string and library setters
 * store the value and mark the entry changed, while SetState and SetLinkType do not. The changed
 * flag and the summary state are also drawn from the configuration list when asked. DescribeFields
 * visits the fields in message order, ending with the embedded configurations, and
 * RemoveFromParent hands removal to the owning item list.
 */
#include "records/trelItemEntry.h"

#include "records/trelConfigInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelRecordServices.h"

#include <algorithm>

// The configuration list gets this entry as query parent; the other constructor gives it none.
trelItemEntry::trelItemEntry(QueryInfo* parent)
    : trelQueryNode(trelQueryRules::ItemEntry, parent), m_pConfigInfo(std::make_unique<trelConfigInfo>(this))
{
}

trelItemEntry::trelItemEntry(trelStringView name, trelStringView revision, trelStringView description,
                             trelStringView number, trelStringView project, trelStringView projectDescription,
                             int32_t isLibraryDoc)
    : trelQueryNode(trelQueryRules::ItemEntry, nullptr), m_strName(name), m_strRev(revision), m_strDesc(description),
      m_strNumber(number), m_strProject(project), m_strProjectDesc(projectDescription), m_nIsLibraryDoc(isLibraryDoc),
      m_pConfigInfo(std::make_unique<trelConfigInfo>(nullptr))
{
}

trelItemEntry::~trelItemEntry() = default;

void trelItemEntry::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Name", m_strName);
    v.String(u"Rev", m_strRev);
    v.String(u"Desc", m_strDesc);
    v.String(u"Number", m_strNumber);
    v.String(u"Project", m_strProject);
    v.String(u"Project Desc", m_strProjectDesc);
    v.Int(u"State", m_nState);
    v.Int(u"IsLibraryDoc", m_nIsLibraryDoc);
    v.Int(u"LinkType", m_nLinkType);
    v.Embedded(u"Configs", *m_pConfigInfo);
}

bool trelItemEntry::SetName(trelStringView name)
{
    m_bChanged = true;
    m_strName = trelString(name);
    // The type is derived from the new name through the record services.
    m_nDocType = trel_RecordDocType(name);
    return true;
}

bool trelItemEntry::SetRev(trelStringView revision)
{
    m_bChanged = true;
    m_strRev = trelString(revision);
    return true;
}

bool trelItemEntry::SetDesc(trelStringView description)
{
    m_bChanged = true;
    m_strDesc = trelString(description);
    return true;
}

bool trelItemEntry::SetNumber(trelStringView number)
{
    m_bChanged = true;
    m_strNumber = trelString(number);
    return true;
}

bool trelItemEntry::SetProject(trelStringView project)
{
    m_bChanged = true;
    m_strProject = trelString(project);
    return true;
}

bool trelItemEntry::SetProjectDesc(trelStringView projectDescription)
{
    m_bChanged = true;
    m_strProjectDesc = trelString(projectDescription);
    return true;
}

bool trelItemEntry::SetIsLibraryDoc(int32_t isLibraryDoc)
{
    m_bChanged = true;
    m_nIsLibraryDoc = isLibraryDoc;
    return true;
}

bool trelItemEntry::SetInfo(trelStringView name, trelStringView revision, trelStringView description,
                            trelStringView number, trelStringView project, trelStringView projectDescription,
                            int32_t isLibraryDoc)
{
    m_bChanged = true;
    m_strName = trelString(name);
    m_strRev = trelString(revision);
    m_strDesc = trelString(description);
    m_strNumber = trelString(number);
    m_strProject = trelString(project);
    m_strProjectDesc = trelString(projectDescription);
    m_nIsLibraryDoc = isLibraryDoc;
    return true;
}

int32_t trelItemEntry::GetTotalQuantity()
{
    // A configuration list whose total is 0 or negative still reports 1; for example, a total of 0
    // gives 1.
    return std::max<int32_t>(1, m_pConfigInfo->GetTotalQuantity());
}

int32_t trelItemEntry::SetState(int32_t state)
{
    int32_t previous = m_nState;
    m_nState = state;
    return previous;
}

int32_t trelItemEntry::GetState()
{
    // A nonzero state is cached, so later configuration changes show only once SetState resets it
    // to 0.
    if (m_nState != TREL_ITEM_STATE_UNKNOWN)
        return m_nState;
    bool seen[4] = {false, false, false, false};
    m_pConfigInfo->ResetCursor();
    while (trelConfigEntry* config = m_pConfigInfo->GetNext()) {
        // States outside 1..3 are ignored, so the index always fits seen[4].
        int32_t s = config->GetState();
        if (s >= 1 && s <= 3)
            seen[s] = true;
    }
    // The fixed order gives precedence: configurations with states 3 and 2 yield 2. With no state
    // in 1..3, m_nState stays 0 and the next call looks again.
    for (int32_t s : {TREL_ITEM_STATE_IN_VAULT, TREL_ITEM_STATE_NOT_IN_VAULT, TREL_ITEM_STATE_OTHER})
        if (seen[s]) {
            m_nState = s;
            break;
        }
    return m_nState;
}

bool trelItemEntry::IsChanged()
{
    // Once the configuration list reports a change, the flag stays true even if that list is later
    // marked unchanged.
    if (!m_bChanged && m_pConfigInfo->IsChanged())
        m_bChanged = true;
    return m_bChanged;
}

void trelItemEntry::SetChanged(bool changed, bool)
{
    m_bChanged = changed;
}

bool trelItemEntry::RemoveFromParent()
{
    // The cast yields null for any parent that is not an item list. The list removes the first
    // entry matching this name without regard to case, which may be another entry of the same
    // name.
    auto* list = dynamic_cast<trelItemInfo*>(GetQueryParent());
    if (!list)
        return false;
    trelString name = m_strName; // this entry is gone once the list removes it
    return list->RemoveEntry(name);
}

trelString trelItemEntry::AnswerQuery(const QueryParams& params)
{
    // Only name, revision and project are answered; every other field gets an empty string.
    switch (params.m_nField) {
    case TREL_QUERY_FIELD_NAME:
        return m_strName;
    case TREL_QUERY_FIELD_REVISION:
        return m_strRev;
    case TREL_QUERY_FIELD_PROJECT:
        return m_strProject;
    default:
        return trelString();
    }
}

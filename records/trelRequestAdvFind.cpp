/*
 * Lists the advanced find fields for the visitor in message order and owns the criteria through
 * unique pointers, handing them out by index or by a cursor. Write and Read pass to the base
 * record and catch only XMLStoreException, so any other exception still leaves the call. Read
 * refuses a store that is not reading, and it clears what it holds before delegating.
 */
#include "records/trelRequestAdvFind.h"

#include "foundation/XMLStoreException.h"

void trelRequestAdvFind::DescribeFields(trelFieldVisitor& v)
{
    DescribeRequestCode(v);
    v.Bool(u"ignore_case", m_bIgnoreCase);
    v.Bool(u"ignore_links", m_bIgnoreLinks);
    v.Bool(u"config_props", m_bConfigProps);
    v.Bool(u"include_hidden", m_bIncludeHidden);
    v.Bool(u"include_allrevisions", m_bIncludeAllRevisions);
    v.Bool(u"include_duplicates", m_bIncludeDuplicates);
    v.Bool(u"direction", m_bDirection);
    v.String(u"children_of", m_strChildrenOf);
    v.Int(u"display_flags", m_nDisplayFlags);
    v.String(u"display_prop", m_strDisplayProp);
    v.String(u"start_path", m_strStartPath);
    v.Bool(u"stop", m_bStop);
    v.Int(u"max_results", m_nMaxResults);
    // The first lambda makes each criterion that is read. The second clears through ClearCriteria,
    // so the cursor is reset along with the list.
    v.List(
        u"criteria_count", m_arrCriteria, [] { return std::make_unique<trelSearchCriteria>(); },
        [this] { ClearCriteria(); });
    // "proj_count" and the names: the form of a string array.
    v.StringArray(u"proj_count", m_arrHiddenProjects);
}

bool trelRequestAdvFind::Write(XMLStore& store)
{
    try {
        return trelRequestInfo::Write(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}

bool trelRequestAdvFind::Read(XMLStore& store)
{
    // A writing store gives false here, before anything held is cleared.
    if (!store.IsReading())
        return false;
    // Emptied before the base Read, so nothing from before this call survives, even when the read
    // then fails.
    ClearCriteria();
    m_arrHiddenProjects.clear();
    try {
        return trelRequestInfo::Read(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}

trelSearchCriteria* trelRequestAdvFind::AddCriterion(bool andOr, trelStringView property, int32_t condition,
                                                     trelStringView value)
{
    // Appending does not move the cursor, so a criterion added after the cursor has reached the
    // end is still returned by the next GetNextCriterion.
    m_arrCriteria.push_back(std::make_unique<trelSearchCriteria>(andOr, property, condition, value));
    return m_arrCriteria.back().get();
}

trelSearchCriteria* trelRequestAdvFind::GetNextCriterion()
{
    // Example: with two criteria, the calls return index 0, then 1, then null, with the cursor
    // left at 2.
    if (m_nCursor >= m_arrCriteria.size())
        return nullptr;
    return m_arrCriteria[m_nCursor++].get();
}

void trelRequestAdvFind::ClearCriteria()
{
    // The cursor is reset with the list so it never points past a list that has shrunk.
    m_arrCriteria.clear();
    m_nCursor = 0;
}

/*
 * Lists the report request's fields for the field visitor in message order and keeps its item and
 * its further items.
 */
#include "records/trelRequestReport.h"

void trelRequestReport::DescribeFields(trelFieldVisitor& v)
{
    // No request code is listed first, unlike requests that call DescribeRequestCode; the line
    // order here is the message order, so moving a line changes the wire form.
    v.String(u"ItemName", m_strItemName);
    v.String(u"Rev", m_strRev);
    v.String(u"Config", m_strConfig);
    v.Int(u"StartRange", m_nStartRange);
    v.Int(u"EndRange", m_nEndRange);
    v.Int(u"Item Type", m_nItemType);
    v.Embedded(u"Filters", m_filterGroup);
    // "ArraySize" and then the items: the form of a string array.
    v.StringArray(u"ArraySize", m_arrItems);
    v.Int(u"Std Lib Type", m_nStdLibType);
}

void trelRequestReport::SetItem(trelStringView name, trelStringView revision, trelStringView configuration)
{
    m_strItemName = trelString(name);
    m_strRev = trelString(revision);
    m_strConfig = trelString(configuration);
}

bool trelRequestReport::AddItem(trelStringView item)
{
    // An empty text is refused and leaves the further items unchanged.
    if (item.empty())
        return false;
    m_arrItems.emplace_back(item);
    return true;
}

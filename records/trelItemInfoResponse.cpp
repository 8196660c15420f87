/*
 * Attaches the handler's two where-used lists to the response and declares both as carried child
 * records for the field visitor.
 */
#include "records/trelItemInfoResponse.h"

bool trelItemInfoResponse::SetItemInfo(trelItemInfo* itemList, trelItemInfo* externalItemList)
{
    m_itemInfo.Borrow(itemList);
    m_extItemInfo.Borrow(externalItemList);
    return true;
}

void trelItemInfoResponse::DescribeResponseFields(trelFieldVisitor& v)
{
    // Both children are item lists, so one factory serves both.
    auto make = [] { return std::make_unique<trelItemInfo>(); };
    v.CarriedChild(u"ItemInfo", m_itemInfo, make);
    v.CarriedChild(u"ExtItemInfo", m_extItemInfo, make);
}

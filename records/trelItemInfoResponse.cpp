#include "records/trelItemInfoResponse.h"

trelItemInfoResponse::~trelItemInfoResponse()
{
    SetItemInfo(nullptr, nullptr);
}

bool trelItemInfoResponse::SetItemInfo(trelItemInfo* itemList, trelItemInfo* externalItemList)
{
    if (m_bOwnsItemInfo && m_pItemInfo != itemList)
        delete m_pItemInfo;
    if (m_bOwnsExtItemInfo && m_pExtItemInfo != externalItemList)
        delete m_pExtItemInfo;
    m_pItemInfo = itemList;
    m_pExtItemInfo = externalItemList;
    m_bOwnsItemInfo = false;
    m_bOwnsExtItemInfo = false;
    return true;
}

void trelItemInfoResponse::DescribeResponseFields(trelFieldVisitor& v)
{
    auto make = [] { return std::make_unique<trelItemInfo>(); };
    v.CarriedChild(u"ItemInfo", m_pItemInfo, m_bOwnsItemInfo, make);
    v.CarriedChild(u"ExtItemInfo", m_pExtItemInfo, m_bOwnsExtItemInfo, make);
}

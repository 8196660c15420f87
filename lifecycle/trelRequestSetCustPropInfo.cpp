/*
 * Writes the request code, then the definitions list in place, creating an empty owned list when
 * none is held.
 */
#include "lifecycle/trelRequestSetCustPropInfo.h"

#include <memory>

void trelRequestSetCustPropInfo::DescribeFields(trelFieldVisitor& v)
{
    DescribeRequestCode(v);
    v.Embedded(u"Info", *GetInfo());
}

bool trelRequestSetCustPropInfo::IsValid()
{
    // No list held counts as valid; otherwise the list is valid only when Validate returns code 0.
    return !m_info || m_info->Validate().GetCode() == 0;
}

trelCustPropDefsInfo* trelRequestSetCustPropInfo::GetInfo()
{
    if (!m_info)
        m_info.Own(std::make_unique<trelCustPropDefsInfo>());
    return m_info.Get();
}

bool trelRequestSetCustPropInfo::SetInfo(trelCustPropDefsInfo* info)
{
    if (!info)
        return false;
    m_info.Reset(info, true);
    return true;
}

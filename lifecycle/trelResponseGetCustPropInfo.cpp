/*
 * Writes or reads the error record followed by the embedded definitions list, turning any store
 * exception into error TREL_ERR_TRANSFER with the store's message instead of letting it escape.
 */
#include "lifecycle/trelResponseGetCustPropInfo.h"

#include "foundation/XMLStoreException.h"
#include "foundation/trelErrorCodes.h"

#include <memory>

void trelResponseGetCustPropInfo::DescribeResponseFields(trelFieldVisitor& v)
{
    v.Embedded(u"Info", *GetInfo());
}

bool trelResponseGetCustPropInfo::Write(XMLStore& store)
{
    try {
        return trelResponseInfo::Write(store);
    } catch (const XMLStoreException& e) {
        SetError(TREL_ERR_TRANSFER, e.GetMessage());
        return false;
    }
}

bool trelResponseGetCustPropInfo::Read(XMLStore& store)
{
    try {
        return trelResponseInfo::Read(store);
    } catch (const XMLStoreException& e) {
        SetError(TREL_ERR_TRANSFER, e.GetMessage());
        return false;
    }
}

trelCustPropDefsInfo* trelResponseGetCustPropInfo::GetInfo()
{
    if (!m_info)
        m_info.Own(std::make_unique<trelCustPropDefsInfo>());
    return m_info.Get();
}

trelCustPropDefsInfo* trelResponseGetCustPropInfo::SetInfo(trelCustPropDefsInfo* info)
{
    // The previous list is taken out before the new one is borrowed, so it is not deleted here; if
    // the response owned it, the caller must now delete it.
    trelCustPropDefsInfo* previous = m_info.Release();
    m_info.Borrow(info);
    return previous;
}

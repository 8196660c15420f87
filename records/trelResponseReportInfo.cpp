#include "records/trelResponseReportInfo.h"

bool trelResponseReportInfo::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    try {
        trelStoreWriter writer(store);
        DescribeFields(writer);
    } catch (const XMLStoreException& e) {
        AssignError(trel_StoreError(e));
        return false;
    }
    return true;
}

bool trelResponseReportInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    try {
        trelStoreReader reader(store);
        DescribeFields(reader);
    } catch (const XMLStoreException& e) {
        AssignError(trel_StoreError(e));
        return false;
    }
    return true;
}

/*
 * Writes and reads the report answer through the field visitor, and turns a store exception into
 * the response's own error with a false result.
 */
#include "records/trelResponseReportInfo.h"

bool trelResponseReportInfo::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    try {
        trelStoreWriter writer(store);
        DescribeFields(writer);
        return writer.IsWhole();
    } catch (const XMLStoreException& e) {
        // The error assigned here replaces whatever error the response held, so a caller can take
        // the cause from GetError.
        AssignError(trel_StoreError(e));
        return false;
    }
}

bool trelResponseReportInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    try {
        trelStoreReader reader(store);
        DescribeFields(reader);
        return reader.IsWhole();
    } catch (const XMLStoreException& e) {
        AssignError(trel_StoreError(e));
        return false;
    }
}

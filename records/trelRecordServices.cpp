/*
 * Keeps the record services the server core hands over in one table behind a shared mutex. Setting
 * replaces the whole table under the exclusive lock. Each query takes the shared lock and answers
 * its default when its function is unset.
 */
#include "records/trelRecordServices.h"

#include "platform/trelSharedMutex.h"

namespace {

trelSharedMutex g_lock;
trelRecordServices g_services TREL_GUARDED_BY(g_lock);

} // namespace

void trel_SetRecordServices(const trelRecordServices& services)
{
    trelExclusiveLock lock(g_lock);
    g_services = services;
}

int32_t trel_RecordDocType(trelStringView fileName)
{
    trelSharedLock lock(g_lock);
    return g_services.getDocType ? g_services.getDocType(fileName) : 0;
}

int32_t trel_RecordLibraryDocFlag(trelStringView document, int32_t defaultValue)
{
    trelSharedLock lock(g_lock);
    return g_services.getLibraryDocFlag ? g_services.getLibraryDocFlag(document, defaultValue) : defaultValue;
}

bool trel_RecordDocumentBasics(trelStringView document, trelDocumentBasics& basics)
{
    // The values are cleared before the lock is taken, so the caller sees empty values both when
    // no service is set and when the pool does not hold the document.
    basics = trelDocumentBasics();
    trelSharedLock lock(g_lock);
    return g_services.getDocumentBasics && g_services.getDocumentBasics(document, basics);
}

#include "records/trelRecordServices.h"

#include <mutex>
#include <shared_mutex>

namespace {

std::shared_mutex g_lock;
trelRecordServices g_services;

} // namespace

void trel_SetRecordServices(const trelRecordServices& services)
{
    std::unique_lock<std::shared_mutex> lock(g_lock);
    g_services = services;
}

int32_t trel_RecordDocType(trelStringView fileName)
{
    std::shared_lock<std::shared_mutex> lock(g_lock);
    return g_services.getDocType ? g_services.getDocType(fileName) : 0;
}

int32_t trel_RecordLibraryDocFlag(trelStringView document, int32_t defaultValue)
{
    std::shared_lock<std::shared_mutex> lock(g_lock);
    return g_services.getLibraryDocFlag ? g_services.getLibraryDocFlag(document, defaultValue) : defaultValue;
}

bool trel_RecordDocumentBasics(trelStringView document, trelDocumentBasics& basics)
{
    basics = trelDocumentBasics();
    std::shared_lock<std::shared_mutex> lock(g_lock);
    return g_services.getDocumentBasics && g_services.getDocumentBasics(document, basics);
}

/*
 * Walks the record with its own cursor, which loads the list on demand, and copies every named
 * entry, so the unnamed configuration gets no row.
 */
#include "records/trelConfigInfoBridge.h"

#include "records/trelConfigData.h"
#include "records/trelConfigInfo.h"

trelConfigData* trelConfigInfoBridge::CreateConfigData(trelConfigInfo* configInfo)
{
    if (!configInfo)
        return nullptr;
    auto* table = new trelConfigData;
    configInfo->ResetCursor();
    while (trelConfigEntry* entry = configInfo->GetNext())
        if (!entry->GetName().empty())
            table->AddConfig(entry->GetName(), entry->GetAlt(), entry->GetDesc());
    return table;
}

#include "server/trelObjectManager.h"

void trelObjectManager::LoadCadStores()
{
    m_acadDrawingStore.Load();
    m_zqMappingStore.Load();
    m_oleMappingStore.Load();
}

void trelObjectManager::MapPropertyName(trelStringView document, trelStringView property, trelString& mapped)
{
    int type = GetDocType(document);
    trelZqOleMappingInfoStore& store = (type == 2 || type == 3 || type == 4) ? m_zqMappingStore : m_oleMappingStore;
    if (!store.Lookup(property, mapped))
        mapped = trelString(property);
}

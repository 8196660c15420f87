#include "server/trelObjectManager.h"

void trelObjectManager::LoadCadStores()
{
    // Start-up holds none of the stores' locks, so each write hold is
    // granted; a refused one has been logged by the store, which keeps its
    // empty description, as for missing files.
    (void)m_acadDrawingStore.Load();
    (void)m_zqMappingStore.Load();
    (void)m_oleMappingStore.Load();
}

void trelObjectManager::MapPropertyName(trelStringView document, trelStringView property, trelString& mapped)
{
    int type = GetDocType(document);
    trelZqOleMappingInfoStore& store = (type == 2 || type == 3 || type == 4) ? m_zqMappingStore : m_oleMappingStore;
    if (!store.Lookup(property, mapped))
        mapped = trelString(property);
}

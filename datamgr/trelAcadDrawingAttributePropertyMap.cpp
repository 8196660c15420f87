/*
 * Writes the attribute-to-property map as a count followed by Name/Value pairs in map order, and
 * reads it back into an emptied map.
 */
#include "datamgr/trelAcadDrawingAttributePropertyMap.h"

#include "foundation/XMLStore.h"

bool trelAcadDrawingAttributePropertyMap::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"Count", m_map.GetCount());
    for (const auto& [name, value] : GetPairs()) {
        store.WriteString(u"Name", name);
        store.WriteString(u"Value", value);
    }
    return true;
}

bool trelAcadDrawingAttributePropertyMap::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_map.RemoveAll();
    int32_t count = store.ReadInt(u"Count");
    store.CheckCount(count, 16, u"trelAcadDrawingAttributePropertyMap");
    for (int32_t i = 0; i < count; ++i) {
        trelString name = store.ReadString(u"Name");
        trelString value = store.ReadString(u"Value");
        // Each pair goes in through SetAt in message order, so the map's own key rules decide what
        // a repeated name does.
        m_map.SetAt(name, value);
    }
    return true;
}

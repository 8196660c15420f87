/*
 * Copies the two option integers to or from an XMLStore, returning false without touching anything
 * when the store is in the other mode.
 */
#include "datamgr/trelAcadTitleBlockOptions.h"

#include "foundation/XMLStore.h"

bool trelAcadTitleBlockOptions::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"DefaultAcadSpace", m_nDefaultAcadSpace);
    store.WriteInt(u"DefaultSearch", m_nDefaultSearch);
    return true;
}

bool trelAcadTitleBlockOptions::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    // Reads in the same order Write puts the values.
    m_nDefaultAcadSpace = store.ReadInt(u"DefaultAcadSpace");
    m_nDefaultSearch = store.ReadInt(u"DefaultSearch");
    return true;
}

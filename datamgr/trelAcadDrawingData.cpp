/*
 * Reads and writes one drawing entry (sort order, the two names, then its block list and attribute
 * map nested one level) and the list of entries. Writes and reads need the store in the matching
 * mode; otherwise they answer false and touch nothing.
 */
#include "datamgr/trelAcadDrawingData.h"

#include "foundation/XMLStore.h"

bool trelAcadDrawingData::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"SortOrder", m_nSortOrder);
    store.WriteString(u"DrawingName", m_strDrawingName);
    store.WriteString(u"BlockName", m_strBlockName);
    XMLStore::NestingGuard nest(store);
    // The parts share the store's mode; a false one is passed on.
    const bool blocks = m_blocks.Write(store);
    const bool attributes = m_attributes.Write(store);
    return blocks && attributes;
}

bool trelAcadDrawingData::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_nSortOrder = store.ReadInt(u"SortOrder");
    m_strDrawingName = store.ReadString(u"DrawingName");
    m_strBlockName = store.ReadString(u"BlockName");
    XMLStore::NestingGuard nest(store);
    const bool blocks = m_blocks.Read(store);
    const bool attributes = m_attributes.Read(store);
    return blocks && attributes;
}

bool trelAcadDrawingDataMap::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    int32_t count = 0;
    // Null entries are skipped both here and in the loop below, so "Array Size" equals the number
    // of entries actually written: three slots with one null give 2.
    for (const auto& drawing : m_arrDrawings)
        count += drawing != nullptr;
    store.WriteInt(u"Array Size", count);
    bool written = true;
    for (const auto& drawing : m_arrDrawings) {
        if (!drawing)
            continue;
        XMLStore::NestingGuard nest(store);
        // Write is called before && so one failed entry does not stop the rest from being written.
        written = drawing->Write(store) && written;
    }
    return written;
}

bool trelAcadDrawingDataMap::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_arrDrawings.clear();
    int32_t count = store.ReadInt(u"Array Size");
    // An entry takes at least: SortOrder 4, two strings 8 each, two counts 4.
    store.CheckCount(count, 28, u"trelAcadDrawingDataMap");
    for (int32_t i = 0; i < count; ++i) {
        auto drawing = std::make_unique<trelAcadDrawingData>();
        XMLStore::NestingGuard nest(store);
        // An entry whose Read fails is not kept, so the list can end shorter than count while Read
        // still answers true.
        if (drawing->Read(store))
            m_arrDrawings.push_back(std::move(drawing));
    }
    return true;
}

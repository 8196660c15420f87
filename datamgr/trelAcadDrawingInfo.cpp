#include "datamgr/trelAcadDrawingInfo.h"

#include "foundation/XMLStore.h"

trelAcadDrawingInfo::~trelAcadDrawingInfo()
{
    DeleteParts();
}

void trelAcadDrawingInfo::DeleteParts()
{
    if (m_bOwned) {
        delete m_pDrawings;
        delete m_pOptions;
    }
    m_pDrawings = nullptr;
    m_pOptions = nullptr;
}

void trelAcadDrawingInfo::Set(trelAcadDrawingDataMap* drawings, trelAcadTitleBlockOptions* options, bool owned)
{
    if (drawings != m_pDrawings || options != m_pOptions)
        DeleteParts();
    m_pDrawings = drawings;
    m_pOptions = options;
    m_bOwned = owned;
}

bool trelAcadDrawingInfo::Write(XMLStore& store)
{
    if (!store.IsWriting() || !m_pDrawings || !m_pOptions)
        return false;
    XMLStore::NestingGuard nest(store);
    m_pDrawings->Write(store);
    m_pOptions->Write(store);
    return true;
}

bool trelAcadDrawingInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    if (!m_pDrawings || !m_pOptions) {
        if (!m_bOwned) { // parts lent by someone else stay theirs
            m_pDrawings = nullptr;
            m_pOptions = nullptr;
        }
        if (!m_pDrawings)
            m_pDrawings = new trelAcadDrawingDataMap;
        if (!m_pOptions)
            m_pOptions = new trelAcadTitleBlockOptions;
        m_bOwned = true;
    }
    XMLStore::NestingGuard nest(store);
    m_pDrawings->Read(store);
    m_pOptions->Read(store);
    return true;
}

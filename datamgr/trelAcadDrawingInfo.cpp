#include "datamgr/trelAcadDrawingInfo.h"

#include "foundation/XMLStore.h"

#include <memory>

void trelAcadDrawingInfo::Set(trelAcadDrawingDataMap* drawings, trelAcadTitleBlockOptions* options, bool owned)
{
    // A part given back as it is held keeps what it was: a lent list passed
    // again with new options of the description's own stays the caller's.
    m_drawings.Reset(drawings, drawings == m_drawings.Get() ? m_drawings.IsOwned() : owned);
    m_options.Reset(options, options == m_options.Get() ? m_options.IsOwned() : owned);
}

bool trelAcadDrawingInfo::Write(XMLStore& store)
{
    if (!store.IsWriting() || !m_drawings || !m_options)
        return false;
    XMLStore::NestingGuard nest(store);
    // The parts share the store's mode, so each answers as the whole does;
    // a false one is passed on all the same.
    const bool drawings = m_drawings->Write(store);
    const bool options = m_options->Write(store);
    return drawings && options;
}

bool trelAcadDrawingInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    if (!m_drawings || !m_options) {
        // Parts lent by someone else stay theirs: the read fills parts of
        // its own.
        if (!m_drawings || !m_drawings.IsOwned())
            m_drawings.Own(std::make_unique<trelAcadDrawingDataMap>());
        if (!m_options || !m_options.IsOwned())
            m_options.Own(std::make_unique<trelAcadTitleBlockOptions>());
    }
    XMLStore::NestingGuard nest(store);
    const bool drawings = m_drawings->Read(store);
    const bool options = m_options->Read(store);
    return drawings && options;
}

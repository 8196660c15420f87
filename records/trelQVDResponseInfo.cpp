/*
 * Writes and reads a viewer-data reply by hand instead of through the field visitors. It also
 * lists the reply's fields for dumps and comparisons.
 */
#include "records/trelQVDResponseInfo.h"

#include <cstring>
#include <memory>
#include <utility>

trelViewerDataResponse::~trelViewerDataResponse() = default;

bool trelViewerDataResponse::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"Error", m_nError);
    if (m_nError != 0)
        return true;
    // Presence comes from the data pointer alone. A buffer with Size 0 therefore still writes a
    // Data Status of 1 and its Size.
    const bool present = m_data.Get() != nullptr;
    store.WriteBool(u"Data Status", present);
    if (!present)
        return true;
    store.WriteInt(u"Size", m_nSize);
    store.WriteBytes(u"Data", m_nSize, m_data.Get());
    return true;
}

bool trelViewerDataResponse::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_nError = store.ReadInt(u"Error");
    if (m_nError != 0)
        return true;
    if (!store.ReadBool(u"Data Status"))
        return true;
    m_nSize = store.ReadInt(u"Size");
    if (m_nSize < 1) {
        m_nSize = 0;
        m_nError = 1;
        return false;
    }
    std::string block;
    // The old buffer is dropped before the block is read, so a failed block read leaves no data
    // and Size 0.
    m_data.Reset();
    if (!store.ReadBytes(u"Data", block)) {
        m_nSize = 0;
        return true;
    }
    auto data = std::make_unique<char[]>(block.size());
    std::memcpy(data.get(), block.data(), block.size());
    m_data.Own(std::move(data));
    // Size becomes the length that arrived, not the declared one: a declared Size of 5 with the
    // two-byte block "AB" gives Size 2.
    m_nSize = static_cast<int32_t>(block.size());
    return true;
}

void trelViewerDataResponse::DescribeFields(trelFieldVisitor& v)
{
    v.Int(u"Error", m_nError);
    v.Int(u"Size", m_nSize);
    std::string data;
    if (m_data && m_nSize > 0)
        data.assign(m_data.Get(), static_cast<size_t>(m_nSize));
    v.Bytes(u"Data", data);
}

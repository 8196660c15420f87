/*
 * Holds and swaps the preview image and lists it with its size, the size always taken from the
 * bytes held.
 */
#include "records/trelResponseGetPreviewBitmap.h"

#include <utility>

std::string trelResponseGetPreviewBitmap::SetData(std::string data)
{
    // Swapping hands the old image back to the caller without copying it.
    std::swap(m_data, data);
    return data;
}

void trelResponseGetPreviewBitmap::DescribeResponseFields(trelFieldVisitor& v)
{
    v.Int(u"Preview Type", m_nPreviewType);
    // Writing: the size of the image held. Reading: the size announced.
    if (m_data.size() > static_cast<size_t>(INT32_MAX))
        throw XMLStoreException(u"WriteInt() : preview too large");
    int32_t size = static_cast<int32_t>(m_data.size());
    v.Int(u"Data Size", size);
    // With a size of 0 or below no Data block is listed, and any image held is cleared.
    if (size > 0)
        v.Bytes(u"Data", m_data);
    else
        m_data.clear();
}

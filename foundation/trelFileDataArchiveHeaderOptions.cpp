/*
 * Maps a header byte's top four bits to option bits and back: header bit 7−n is option bit n.
 * Apply only sets bits and never clears any.
 */
#include "foundation/trelFileDataArchiveHeaderOptions.h"

trelFileDataArchiveHeaderOptions::trelFileDataArchiveHeaderOptions(uint8_t headerByte)
{
    for (int bit = 0; bit < 4; ++bit)
        if (headerByte & (0x80 >> bit))
            m_options |= static_cast<uint8_t>(1 << bit);
}

void trelFileDataArchiveHeaderOptions::Apply(uint8_t& headerByte) const
{
    for (int bit = 0; bit < 4; ++bit)
        if (m_options & (1 << bit))
            headerByte |= static_cast<uint8_t>(0x80 >> bit);
}

/*
 * Reads a table archive held in one byte block. Attach, AttachView and AttachShared first clear
 * every field through Reset. They then point m_pData at an owned, borrowed or shared block and,
 * when asked, run Parse, which checks the header and records the version, dimensions, entry width
 * and where the cell table and pool start. Every cell read goes through CellSpan, which decodes
 * one entry and bounds its text to the pool; ReadCell copies that text, and GetCell and
 * GetCellByIndex check the cell's range first. A failed parse resets the object, so it is never
 * left half attached.
 */
#include "foundation/trelFileDataArchive.h"

#include "foundation/trelFileDataArchiveHeaderOptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Assembles bytes little-endian by starting at the highest byte and shifting each lower one in;
// for bytes {0x34, 0x12} with 2 it gives 0x1234. Callers pass at most 4 bytes, so the result fits
// in 32 bits.
uint32_t ReadLe(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

trelFileDataArchive::trelFileDataArchive(trelArchiveBuffer buffer, bool parse)
{
    Attach(std::move(buffer), parse);
}

// Returns every field to the unattached state; m_nRows of -1 is what IsParsed and the range checks
// in GetCell, TextsAreDisjoint and CheckRegular read as not parsed.
void trelFileDataArchive::Reset()
{
    m_owned.clear();
    m_shared.reset();
    m_pData = nullptr;
    m_nSize = 0;
    m_nRows = m_nCols = -1;
    m_nEntrySize = 0;
    m_nPoolStart = m_nCellTableStart = 0;
    m_nVersion = 0;
    m_bWritten = false;
    m_bRegular = false;
    m_nIndexColumn = -1;
}

bool trelFileDataArchive::Attach(trelArchiveBuffer buffer, bool parse)
{
    Reset();
    m_owned = std::move(buffer);
    // An empty buffer leaves m_pData null, so Parse fails on it and IsAttached reports false.
    m_pData = m_owned.empty() ? nullptr : m_owned.data();
    m_nSize = m_owned.size();
    if (parse && !Parse()) {
        Reset();
        return false;
    }
    return true;
}

bool trelFileDataArchive::AttachView(const uint8_t* data, size_t size, bool parse)
{
    Reset();
    // A zero size makes the view null whatever data is, and a null data makes the size 0, so
    // m_pData and m_nSize always agree.
    m_pData = size ? data : nullptr;
    m_nSize = m_pData ? size : 0;
    if (parse && !Parse()) {
        Reset();
        return false;
    }
    return true;
}

bool trelFileDataArchive::AttachShared(std::shared_ptr<const trelArchiveBuffer> buffer, bool parse, bool regular)
{
    Reset();
    if (buffer && !buffer->empty()) {
        m_shared = std::move(buffer);
        m_pData = m_shared->data();
        m_nSize = m_shared->size();
    }
    if (parse && !Parse()) {
        Reset();
        return false;
    }
    // Regular is kept only when a block was attached and parsed; a call without parse never sets
    // it.
    m_bRegular = regular && m_pData && parse;
    return true;
}

trelArchiveBuffer trelFileDataArchive::Detach()
{
    // A viewed or shared block has no owned buffer to hand over, so a copy of m_nSize bytes is
    // made; otherwise the owned buffer moves out before Reset clears the rest.
    trelArchiveBuffer out = m_owned.empty() && m_pData ? GetBufferCopy() : std::move(m_owned);
    Reset();
    return out;
}

bool trelFileDataArchive::Parse()
{
    if (!m_pData || m_nSize < 5)
        return false;
    // The low nibble is the version; the other bits are the options read through
    // trelFileDataArchiveHeaderOptions.
    const uint8_t header = m_pData[0];
    const int version = header & 0x0F;
    if (version < 3 || version > 5)
        return false;
    const uint32_t total = ReadLe(m_pData + 1, 4);
    trelFileDataArchiveHeaderOptions options(header);
    const bool hasIndex = options.GetOptions() & trelFileDataArchiveHeaderOptions::kIndexColumn;
    size_t pos = 5;
    // Version 3 packs rows and columns in 2 bytes, later versions in 4. The total must reach past
    // the header, the optional index byte and the dimensions, and may not exceed the bytes
    // actually held.
    const size_t dimensionBytes = version == 3 ? 2 : 4;
    if (total > m_nSize || total < pos + (hasIndex ? 1 : 0) + dimensionBytes)
        return false;
    int indexColumn = -1;
    if (hasIndex)
        indexColumn = m_pData[pos++];
    int rows, cols;
    if (version == 3) {
        const uint32_t d = ReadLe(m_pData + pos, 2);
        // Version 3 example: d = 0x2005 gives rows 5 and cols 2.
        rows = static_cast<int>(d & 0x0FFF);
        cols = static_cast<int>(d >> 12);
    } else {
        rows = static_cast<int>(ReadLe(m_pData + pos, 3));
        cols = m_pData[pos + 3];
    }
    pos += dimensionBytes;
    if (rows > 0 && cols == 0)
        return false; // rows without cells: no table has them
    const int entry = version == 3 ? 3 : version == 4 ? 4 : 5;
    // Computed in 64 bits so that rows (below 2^24) times cols (at most 255) times entry cannot
    // wrap; version 4 with no index byte, 1000 rows and 3 columns ends the table at 9 + 12000 =
    // 12009.
    const uint64_t cellTableEnd = pos + static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * entry;
    if (cellTableEnd > total)
        return false;

    // The size is trimmed to the declared total, so bytes after the archive in the buffer are
    // never read as pool.
    m_nSize = total;
    m_nVersion = version;
    m_bWritten = options.GetOptions() & trelFileDataArchiveHeaderOptions::kWritten;
    m_nIndexColumn = indexColumn;
    m_nRows = rows;
    m_nCols = cols;
    m_nEntrySize = entry;
    m_nCellTableStart = pos;
    m_nPoolStart = static_cast<size_t>(cellTableEnd);
    return true;
}

trelError trelFileDataArchive::Validate() const
{
    if (!m_pData)
        return trelError(TREL_ERR_INVALID_INPUT);
    // Only a version nibble of 0 is refused here; Validate neither parses nor checks the range 3
    // to 5.
    if ((m_pData[0] & 0x0F) == 0)
        return trelError(TREL_ERR_NOT_AN_ARCHIVE);
    return trelError();
}

int trelFileDataArchive::GetVersion() const
{
    return m_pData ? (m_pData[0] & 0x0F) : 0;
}

uint32_t trelFileDataArchive::GetSize(const uint8_t* data, size_t size)
{
    if (!data || size < 5)
        return 0;
    const int version = data[0] & 0x0F;
    if (version < 3 || version > 5)
        return 0;
    return ReadLe(data + 1, 4);
}

bool trelFileDataArchive::ReadCell(int64_t cell, trelString& text) const
{
    text.clear();
    size_t offset = 0, bytes = 0, span = 0;
    if (!CellSpan(cell, offset, bytes, span))
        return true;
    // The byte count is even (CellSpan rounds lengths down and counts 16-bit units), so it becomes
    // bytes / 2 UTF-16 units copied straight from the pool. An empty cell or an offset outside the
    // pool leaves text empty and still returns true.
    text.resize(bytes / 2);
    std::memcpy(text.data(), m_pData + m_nPoolStart + offset, bytes);
    return true;
}

bool trelFileDataArchive::TextsAreDisjoint() const
{
    if (!m_pData || m_nRows < 0)
        return false;
    const int64_t cells = static_cast<int64_t>(m_nRows) * m_nCols;
    size_t end = 0; // the end of the last text seen
    for (int64_t cell = 0; cell < cells; ++cell) {
        size_t offset = 0, bytes = 0, span = 0;
        if (!CellSpan(cell, offset, bytes, span))
            continue;
        // A text starting before the end of the previous text's span, terminator included,
        // overlaps it or breaks cell order; empty cells are skipped.
        if (offset < end)
            return false;
        end = offset + span;
    }
    return true;
}

bool trelFileDataArchive::CheckRegular() const
{
    if (!m_pData || m_nRows < 0)
        return false;
    const int64_t cells = static_cast<int64_t>(m_nRows) * m_nCols;
    const size_t poolSize = m_nSize - m_nPoolStart;
    // Each entry is its offset bytes plus one last byte: the length in versions 3 and 4, the
    // reserved byte in version 5.
    const int width = m_nEntrySize - 1; // offset bytes
    size_t end = 0;                     // where the next text must start
    for (int64_t cell = 0; cell < cells; ++cell) {
        const uint8_t* entry = m_pData + m_nCellTableStart + cell * m_nEntrySize;
        uint64_t offset = 0;
        for (int i = width - 1; i >= 0; --i)
            offset = (offset << 8) | entry[i];
        const unsigned length = entry[width];
        // An all-ones offset of the entry's width marks an empty cell; its last byte must then be
        // 0xFF in versions 3 and 4 and 0 in version 5.
        const uint64_t none = (uint64_t{1} << (8 * width)) - 1;
        if (offset == none) {
            if (length != (m_nVersion == 5 ? 0u : 0xFFu))
                return false;
            continue;
        }
        // Each text must begin exactly where the previous one ended, the first at offset 0, so the
        // pool has no gaps.
        if (offset != end || offset >= poolSize)
            return false;
        size_t span;
        if (m_nVersion != 5 && length != 0) {
            // A text with a length byte must have an even length below 255 that fits in the pool.
            if (length % 2 != 0 || length == 255 || length > poolSize - offset)
                return false;
            span = length;
        } else {
            if (length != 0)
                return false;
            const uint8_t* text = m_pData + m_nPoolStart + offset;
            const size_t available = (poolSize - offset) / 2;
            size_t units = 0;
            while (units < available && (text[units * 2] | text[units * 2 + 1]) != 0)
                ++units;
            // A terminated text must find its NUL inside the pool and be non-empty. Outside
            // version 5 it must also be 255 bytes or longer, since a shorter text carries a length
            // byte: 127 units (254 bytes) fail, 128 units pass.
            if (units == available || units == 0 || (m_nVersion != 5 && units * 2 < 255))
                return false;
            // The span counts the 2-byte NUL.
            span = units * 2 + 2;
        }
        end = static_cast<size_t>(offset) + span;
    }
    return true;
}

bool trelFileDataArchive::GetCell(int row, int column, trelString& text) const
{
    if (row < 0 || column < 0 || row >= m_nRows || column >= m_nCols)
        return false;
    return ReadCell(static_cast<int64_t>(row) * m_nCols + column, text);
}

trelString trelFileDataArchive::GetCell(int row, int column) const
{
    trelString text;
    GetCell(row, column, text);
    return text;
}

trelString trelFileDataArchive::GetCellByIndex(int cell) const
{
    trelString text;
    // The same range check as GetCell, but an out-of-range index just yields an empty text.
    if (cell >= 0 && m_nRows >= 0 && static_cast<int64_t>(cell) < static_cast<int64_t>(m_nRows) * m_nCols)
        ReadCell(cell, text);
    return text;
}

#pragma once
// The compact read-only form of a table: one byte block with a small
// header, a fixed-width cell table and a pool of UTF-16LE texts. It lives in
// memory (and in the data cache's snapshot) and is never a file of its own.
//
// Layout (little-endian; idx is 1 when the index-column byte is present):
//   0        1  header byte: bits 0-3 version (3, 4 or 5), bit 5 index-column
//               byte follows, bit 7 set by every writer, bits 4 and 6 left 0
//   1        4  total size in bytes, header through the end of the pool
//   5        1  only with bit 5: the index column (0-255)
//   5+idx    2  version 3: rows in bits 0-11, columns in bits 12-15
//   5+idx    3  versions 4 and 5: rows (24 bits), then 1 byte of columns
//   then        the cell table, row after row, E bytes a cell:
//               version 3: 16-bit pool offset + length byte (E = 3)
//               version 4: 24-bit pool offset + length byte (E = 4)
//               version 5: 32-bit pool offset + reserved byte 0 (E = 5)
//   then        the pool of texts, in cell order.
// An empty cell has the all-ones offset (its entry all FF in versions 3 and
// 4). A length byte below 255 is the text's length in bytes and the text has
// no terminator; 0 means the text is 255 bytes or longer and ends with a
// 16-bit NUL. Version 5 ends every text with a NUL.
//
// Attaching with parsing checks the version, the total size, that the cell
// table and pool lie inside the block and that rows have columns; every
// cell read stays inside the block.
#include "foundation/trelError.h"
#include "foundation/trelFileDataArchiveBuffer.h"
#include "platform/trelString.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

// Error codes of the table archive.
inline constexpr int32_t TREL_ERR_TABLE_FILE_NOT_FOUND = 52;
inline constexpr int32_t TREL_ERR_TABLE_FILE_EMPTY = 54;
inline constexpr int32_t TREL_ERR_NOT_AN_ARCHIVE = 721;
inline constexpr int32_t TREL_ERR_CANNOT_ARCHIVE = 724;

class trelFileDataArchive {
public:
    trelFileDataArchive() = default;
    // As Attach.
    explicit trelFileDataArchive(trelArchiveBuffer buffer, bool parse = true);
    virtual ~trelFileDataArchive() = default;
    trelFileDataArchive(const trelFileDataArchive&) = delete;
    trelFileDataArchive& operator=(const trelFileDataArchive&) = delete;

    // Takes the buffer. With parse, reads the header; a header that does not
    // describe a whole archive inside the buffer is refused: false, and
    // nothing stays attached.
    bool Attach(trelArchiveBuffer buffer, bool parse = true);
    // The same over a block that the caller owns and keeps alive.
    bool AttachView(const uint8_t* data, size_t size, bool parse = true);
    // The same over a block that others may read too: nobody changes it,
    // and it lives while anyone holds it. regular: the block is known to
    // hold its texts as a creator writes them (IsRegular).
    bool AttachShared(std::shared_ptr<const trelArchiveBuffer> buffer, bool parse = true, bool regular = false);
    // Gives up the block: the owned buffer (a copy of a viewed or shared
    // block).
    trelArchiveBuffer Detach();

    // 13 without a block, 721 when the version nibble is 0, else 0.
    trelError Validate() const;
    bool IsAttached() const { return m_pData != nullptr; }
    // Whether the block is one others may read too (AttachShared).
    bool IsShared() const { return m_shared != nullptr; }
    bool IsParsed() const { return m_nRows >= 0; }
    // Whether the block is known, from where it was made, to hold its
    // texts as a creator (trelFileDataArchiveCreator) writes them: every
    // text at an even offset in the pool, the texts one right after the
    // other in cell order, each in the form its length gives it (a length
    // byte for a text below 255 bytes outside version 5, else a NUL after
    // it, never an empty text), every empty cell's entry as the creator
    // writes it. Only AttachShared with regular sets it.
    bool IsRegular() const { return m_bRegular; }
    // One pass over the cells: whether the block holds its texts so.
    bool CheckRegular() const;

    int GetVersion() const;
    // The total size at offset 1 for versions 3 to 5, else 0.
    uint32_t GetSize() const { return GetSize(m_pData, m_nSize); }
    static uint32_t GetSize(const uint8_t* data, size_t size);

    int GetRowCount() const { return m_nRows; }
    int GetColCount() const { return m_nCols; }
    int GetIndexColumn() const { return m_nIndexColumn; }

    // False (text unchanged) for a cell out of range; the text is empty for
    // an empty cell.
    bool GetCell(int row, int column, trelString& text) const;
    trelString GetCell(int row, int column) const;
    // Cell row * columns + column.
    trelString GetCellByIndex(int cell) const;

    const uint8_t* GetData() const { return m_pData; }
    size_t GetDataSize() const { return m_nSize; }
    // For an archive from outside (a snapshot, an object stream): true when
    // every text lies inside the pool, in cell order, and no two texts
    // share bytes, so that reading every cell yields no more text than the
    // pool holds. One pass over the cell table and the pool.
    bool TextsAreDisjoint() const;

    // The cell table: an entry per cell, in cell order (of a parsed block).
    const uint8_t* GetCellTable() const { return m_pData ? m_pData + m_nCellTableStart : nullptr; }
    // Bytes of an entry of the cell table, and of the whole cell table.
    int GetEntrySize() const { return m_nEntrySize; }
    size_t GetCellTableBytes() const { return m_nPoolStart - m_nCellTableStart; }

    // The pool of texts, and where the text of cell row * columns + column
    // lies in it: its byte offset from the pool's start and its bytes
    // (without a terminator); false for an empty cell (or one read as
    // empty). The cell must be in range.
    const uint8_t* GetPool() const { return m_pData ? m_pData + m_nPoolStart : nullptr; }
    size_t GetPoolSize() const { return m_pData ? m_nSize - m_nPoolStart : 0; }
    bool GetCellText(int64_t cell, size_t& offset, size_t& bytes) const
    {
        size_t span = 0;
        return CellSpan(cell, offset, bytes, span);
    }
    // The same with the bytes the text spans in the pool, its terminator
    // included when it has one.
    bool GetCellTextSpan(int64_t cell, size_t& offset, size_t& spanBytes) const
    {
        size_t bytes = 0;
        return CellSpan(cell, offset, bytes, spanBytes);
    }

    // The text of cell row * columns + column (in range) where it lies in
    // the pool: for a parsed block whose texts lie at even addresses (a
    // regular block whose pool starts at one); empty for an empty cell.
    trelStringView GetCellView(int64_t cell) const
    {
        size_t offset = 0, bytes = 0, span = 0;
        if (!CellSpan(cell, offset, bytes, span))
            return trelStringView();
        return trelStringView(reinterpret_cast<const char16_t*>(m_pData + m_nPoolStart + offset), bytes / 2);
    }
    // Whether the pool starts at an even address.
    bool PoolIsEven() const { return m_pData && (reinterpret_cast<uintptr_t>(m_pData + m_nPoolStart) & 1) == 0; }

    // A copy of the whole block.
    trelArchiveBuffer GetBufferCopy() const { return trelArchiveBuffer(m_pData, m_pData + m_nSize); }

private:
    bool Parse();
    void Reset();
    bool ReadCell(int64_t cell, trelString& text) const;
    // Where a cell's text lies in the pool: its offset, its bytes, and the
    // bytes it spans with its terminator; false for an empty cell.
    bool CellSpan(int64_t cell, size_t& offset, size_t& textBytes, size_t& spanBytes) const;

    trelArchiveBuffer m_owned;                         // the block when owned
    std::shared_ptr<const trelArchiveBuffer> m_shared; // the block when shared
    const uint8_t* m_pData = nullptr;                  // the block (owned or viewed)
    size_t m_nSize = 0;                                // bytes of the archive (its total size once parsed)
    int m_nRows = -1;
    int m_nCols = -1;
    int m_nEntrySize = 0;
    size_t m_nPoolStart = 0;
    size_t m_nCellTableStart = 0;
    int m_nVersion = 0;
    bool m_bWritten = false; // header bit 7
    bool m_bRegular = false;
    int m_nIndexColumn = -1;
};

inline bool trelFileDataArchive::CellSpan(int64_t cell, size_t& offsetOut, size_t& textBytes, size_t& spanBytes) const
{
    const uint8_t* entry = m_pData + m_nCellTableStart + cell * m_nEntrySize;
    uint32_t offset;
    uint32_t length = 0;
    bool terminated;
    switch (m_nVersion) {
    case 3:
        offset = static_cast<uint32_t>(entry[0] | entry[1] << 8);
        if (offset == 0xFFFF)
            return false;
        length = entry[2];
        terminated = length == 0;
        break;
    case 4: {
        // The entry read whole: offset and length (the block is
        // little-endian, as the processor is).
        static_assert(std::endian::native == std::endian::little);
        uint32_t whole;
        std::memcpy(&whole, entry, 4);
        offset = whole & 0xFFFFFF;
        if (offset == 0xFFFFFF)
            return false;
        length = whole >> 24;
        terminated = length == 0;
        break;
    }
    default:
        std::memcpy(&offset, entry, 4);
        if (offset == 0xFFFFFFFFu)
            return false;
        terminated = true;
        break;
    }
    const size_t poolSize = m_nSize - m_nPoolStart;
    if (offset >= poolSize)
        return false; // points outside the pool: read as empty
    const uint8_t* text8 = m_pData + m_nPoolStart + offset;
    const size_t available = poolSize - offset;
    if (!terminated) {
        textBytes = spanBytes = std::min<size_t>(length, available) & ~static_cast<size_t>(1);
    } else {
        size_t units = 0;
        while ((units + 1) * 2 <= available && (text8[units * 2] | text8[units * 2 + 1]) != 0)
            ++units;
        textBytes = units * 2;
        spanBytes = textBytes + ((units + 1) * 2 <= available ? 2 : 0); // the terminator when there is one
    }
    offsetOut = offset;
    return true;
}

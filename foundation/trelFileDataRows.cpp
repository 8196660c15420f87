/*
 * Keeps a table's rows either as spans into one shared block of text or as a row's own text array,
 * and moves a row to its own array when it is edited. A file read fills the block through
 * AdoptText, AddTextCell, EndTextRow and EndText, in that order, or ReadInPlace points the block
 * at an archive's pool. In both cases m_blockRows counts the rows still reading from the block,
 * and Forget releases the block when that count reaches zero.
 */
#include "foundation/trelFileDataRows.h"

#include <algorithm>

// A copy gets its own text array, so editing a row in one copy leaves the other copy's row
// unchanged; a block row (own null) copies only its offsets and widths.
trelFileDataRows::Row::Row(const Row& other)
    : first(other.first), stored(other.stored), width(other.width),
      own(other.own ? std::make_unique<trelStringArray>(*other.own) : nullptr)
{
}

trelFileDataRows::Row& trelFileDataRows::Row::operator=(const Row& other)
{
    if (this != &other) {
        Row copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The block is shared between the two stores, not copied, so both keep it alive; m_rowStart starts
// at zero in the copy.
trelFileDataRows::trelFileDataRows(const trelFileDataRows& other)
    : m_rows(other.m_rows), m_text(other.m_text), m_blockRows(other.m_blockRows)
{
}

trelFileDataRows& trelFileDataRows::operator=(const trelFileDataRows& other)
{
    if (this != &other) {
        trelFileDataRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void trelFileDataRows::clear()
{
    m_rows.clear();
    m_text.reset();
    m_blockRows = 0;
    m_rowStart = 0;
}

trelStringArray& trelFileDataRows::Edit(size_t row)
{
    Row& r = m_rows[row];
    if (!r.own) {
        // The array is sized to the full width, so cells past stored stay empty. The block's cells
        // are copied before own is set, because Cell reads the block only while own is null.
        auto cells = std::make_unique<trelStringArray>(r.width);
        for (size_t c = 0; c < r.stored; ++c)
            (*cells)[c].assign(Cell(row, c));
        r.own = std::move(cells);
        // Forget comes last: when this was the last block row, it releases the block that the copy
        // above read from.
        Forget(1);
    }
    return *r.own;
}

void trelFileDataRows::Append(size_t width)
{
    Row& r = m_rows.emplace_back();
    r.own = std::make_unique<trelStringArray>(width);
}

void trelFileDataRows::Insert(size_t at, size_t width)
{
    Row r;
    r.own = std::make_unique<trelStringArray>(width);
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
}

void trelFileDataRows::Erase(size_t at)
{
    // This is checked before the erase, because only rows without their own array are counted in
    // m_blockRows.
    const bool fromBlock = !m_rows[at].own;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(at));
    if (fromBlock)
        Forget(1);
}

void trelFileDataRows::Resize(size_t row, size_t width)
{
    Row& r = m_rows[row];
    if (r.own) {
        r.own->resize(width);
        return;
    }
    // A block row narrows by its width alone, and stored is cut with it, so a later widening gives
    // empty cells, not the old ones. For example, width 5 resized to 3 and then to 5 leaves cells
    // 3 and 4 empty.
    r.width = static_cast<uint32_t>(width);
    r.stored = std::min(r.stored, r.width);
}

void trelFileDataRows::RemoveCell(size_t row, size_t column)
{
    Row& r = m_rows[row];
    // Dropping the last cell of a block row needs only a narrower width, with no copy out of the
    // block.
    if (!r.own && column + 1 == r.width) {
        Resize(row, column);
        return;
    }
    trelStringArray& cells = Edit(row);
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(column));
}

void trelFileDataRows::PadTo(size_t width)
{
    for (Row& r : m_rows) {
        if (r.own) {
            if (r.own->size() < width)
                r.own->resize(width);
        } else {
            // Rows are only widened here; a row already wider keeps its width.
            r.width = std::max(r.width, static_cast<uint32_t>(width));
        }
    }
}

void trelFileDataRows::AdoptText(std::unique_ptr<char16_t[]> units, size_t count)
{
    clear();
    m_text = std::make_shared<Block>();
    m_text->owned = std::move(units);
    m_text->units = m_text->owned.get();
    m_text->count = count;
}

bool trelFileDataRows::ReadInPlace(std::unique_ptr<trelFileDataArchive>& archive)
{
    if (!archive || !archive->IsParsed() || !archive->IsRegular() || !archive->PoolIsEven())
        return false;
    const size_t rows = static_cast<size_t>(archive->GetRowCount());
    const uint32_t columns = static_cast<uint32_t>(archive->GetColCount());
    // The store is cleared only after the checks, so a false return leaves it as it was.
    clear();
    // An empty archive gives an empty store and is not taken from the caller.
    if (rows == 0 || columns == 0)
        return true;
    auto block = std::make_shared<Block>();
    block->units = reinterpret_cast<const char16_t*>(archive->GetPool());
    block->count = archive->GetPoolSize() / 2;
    block->inSource = true;
    m_rows.resize(rows);
    uint32_t first = 0;
    for (Row& r : m_rows) {
        // Row i starts at cell i*columns of the archive's cell table (row 2 of a 4-column archive
        // starts at cell 8), which SourceRow reverses.
        r.first = first;
        r.stored = r.width = columns;
        first += columns;
    }
    // The archive is taken only on success, after which the caller's pointer is null.
    block->source = std::move(archive);
    m_text = std::move(block);
    m_blockRows = rows;
    return true;
}

void trelFileDataRows::ReserveTextCells(size_t cells)
{
    m_text->cells.reserve(cells);
}

void trelFileDataRows::EndTextRow()
{
    Row& r = m_rows.emplace_back();
    const size_t end = m_text->cells.size();
    // The row spans the cells added since the previous EndTextRow: with m_rowStart 3 and 7 cells
    // added, first is 3 and the width is 4.
    r.first = static_cast<uint32_t>(m_rowStart);
    r.stored = r.width = static_cast<uint32_t>(end - m_rowStart);
    m_rowStart = end;
    ++m_blockRows;
}

void trelFileDataRows::EndText()
{
    m_rowStart = 0;
    // A file with no data rows keeps no block.
    if (m_blockRows == 0)
        m_text.reset();
}

void trelFileDataRows::KeepSource(std::unique_ptr<const trelFileDataArchive> archive)
{
    // Without a block, the archive is destroyed when this call returns.
    if (m_text)
        m_text->source = std::move(archive);
}

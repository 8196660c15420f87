#pragma once
// The row store of a table: rows of text cells, each row editable on its own.
//
// Rows read from a table file keep their cells in the file's own block of
// text (escapes undone in place), each cell an offset and a length into it:
// reading a file makes no text per cell, and a cell is copied out only when
// asked for. A row gets cells of its own (a text array) when it is first
// changed; rows added later have their own from the start. Copies of a store
// share the block, which nothing changes once it is read.
//
// A block row may be wider than the cells it holds in the block (a short
// line padded to the table's width): the cells past them are empty.
#include "foundation/trelFileDataArchive.h"
#include "platform/trelString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class trelFileDataRows {
public:
    trelFileDataRows() = default;
    trelFileDataRows(const trelFileDataRows& other);
    trelFileDataRows& operator=(const trelFileDataRows& other);
    trelFileDataRows(trelFileDataRows&&) noexcept = default;
    trelFileDataRows& operator=(trelFileDataRows&&) noexcept = default;
    ~trelFileDataRows() = default;

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    void clear();
    void reserve(size_t rows) { m_rows.reserve(rows); }

    // The number of cells of a row (row < size()).
    size_t Width(size_t row) const
    {
        const Row& r = m_rows[row];
        return r.own ? r.own->size() : r.width;
    }
    // A cell (row < size(), column < Width(row)); valid until the store
    // changes.
    trelStringView Cell(size_t row, size_t column) const
    {
        const Row& r = m_rows[row];
        if (r.own)
            return (*r.own)[column];
        if (column >= r.stored)
            return trelStringView();
        if (m_text->inSource)
            return m_text->source->GetCellView(static_cast<int64_t>(r.first) + static_cast<int64_t>(column));
        const Span& s = m_text->cells[r.first + column];
        return trelStringView(m_text->units + s.begin, s.size);
    }
    // The row's own cells, made from the block's on first use.
    trelStringArray& Edit(size_t row);
    // Something that tells the row apart from every other row of the store
    // while the store is not changed (object archives key objects by it).
    const void* Identity(size_t row) const { return &m_rows[row]; }

    // Rows of empty cells: appended, or inserted before row at.
    void Append(size_t width);
    void Insert(size_t at, size_t width);
    void Erase(size_t at);
    // The row made width cells wide: empty cells added at its end, or its
    // last cells removed.
    void Resize(size_t row, size_t width);
    // The cell at column removed (column < Width(row)).
    void RemoveCell(size_t row, size_t column);
    // Rows narrower than width get empty cells up to it.
    void PadTo(size_t width);

    // Reading a table file into an empty store: the store takes the file's
    // units and hands them out for the cells' escapes to be undone in place;
    // cells are then added in order (an offset into the units and a length),
    // and EndTextRow closes a row over the cells added since the last one.
    void AdoptText(std::unique_ptr<char16_t[]> units, size_t count);
    char16_t* Text() { return m_text ? m_text->owned.get() : nullptr; }
    // The units of the block the rows read from (0 without one).
    size_t TextUnits() const { return m_text ? m_text->count : 0; }
    void ReserveTextCells(size_t cells);
    void AddTextCell(size_t begin, size_t size)
    {
        m_text->cells.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(size)});
    }
    void EndTextRow();
    // The file is read: the block goes when no row uses it.
    void EndText();

    // Rows read from a compact archive (one row of the block for each of
    // its rows, in order) may keep it as their source, while the block
    // lives: a row the store has not changed is then known to hold the
    // source row's cells as they stand. The archive must not change.
    void KeepSource(std::unique_ptr<const trelFileDataArchive> archive);
    // Rows read from a compact archive where it lies: an empty store takes
    // the archive as its source and reads every cell from its cell table
    // and its pool in place, without a pass over the cells. Only for a
    // regular archive (trelFileDataArchive::IsRegular) whose pool starts at
    // an even address; false (archive and store left alone) otherwise.
    bool ReadInPlace(std::unique_ptr<trelFileDataArchive>& archive);
    const trelFileDataArchive* Source() const { return m_text ? m_text->source.get() : nullptr; }
    // The source, when the rows read it in place (ReadInPlace).
    const trelFileDataArchive* InPlaceSource() const
    {
        return m_text && m_text->inSource ? m_text->source.get() : nullptr;
    }
    // The source row whose cells the row holds unchanged; false for a row
    // changed, added or made wider or narrower since, or without a source.
    bool SourceRow(size_t row, size_t& sourceRow) const
    {
        const Row& r = m_rows[row];
        const trelFileDataArchive* source = Source();
        if (r.own || !source)
            return false;
        const uint32_t columns = static_cast<uint32_t>(source->GetColCount());
        if (columns == 0 || r.stored != columns || r.width != columns || r.first % columns != 0)
            return false;
        sourceRow = r.first / columns;
        return true;
    }

private:
    struct Span {
        uint32_t begin;
        uint32_t size;
    };
    struct Block {
        std::unique_ptr<char16_t[]> owned; // the units, when the block holds them
        const char16_t* units = nullptr;   // the units the spans point into
        size_t count = 0;                  // units
        std::vector<Span> cells;
        std::unique_ptr<const trelFileDataArchive> source; // the archive the cells came from (see KeepSource)
        bool inSource = false;                             // cells read from the source itself (ReadInPlace); no spans
    };
    struct Row {
        uint32_t first = 0;  // its first cell in the block's cell list
        uint32_t stored = 0; // cells it has in the block
        uint32_t width = 0;  // cells it has (stored and empty ones after them)
        std::unique_ptr<trelStringArray> own;

        Row() = default;
        Row(const Row& other);
        Row& operator=(const Row& other);
        Row(Row&&) noexcept = default;
        Row& operator=(Row&&) noexcept = default;
    };

    // The block goes once no row uses it.
    void Forget(size_t blockRows)
    {
        m_blockRows -= blockRows;
        if (m_blockRows == 0)
            m_text.reset();
    }

    std::vector<Row> m_rows;
    std::shared_ptr<Block> m_text; // changed only while a file is read into an empty store
    size_t m_blockRows = 0;        // rows still reading from the block
    size_t m_rowStart = 0;         // while reading: the first cell of the row being read
};

#pragma once
// Builds a table archive (see trelFileDataArchive.h): from a table in
// memory, or straight from a table text file through the tokenizer.
#include "foundation/trelError.h"
#include "foundation/trelFileDataArchive.h"
#include "platform/trelString.h"

#include <cstdint>
#include <string_view>

class trelFileData;

// The line of a table text file being read, as AddTextCells keeps it.
struct trelTextLine {
    int64_t columns = 0; // the cells a line must hold
    int64_t cells = 0;   // cells of this line taken so far
    bool empty = true;   // every one of them empty
};

class trelFileDataArchiveCreator {
public:
    trelFileDataArchiveCreator() = default;
    virtual ~trelFileDataArchiveCreator() = default;
    trelFileDataArchiveCreator(const trelFileDataArchiveCreator&) = delete;
    trelFileDataArchiveCreator& operator=(const trelFileDataArchiveCreator&) = delete;

    // Starts an archive of the version (3, 4 or 5) and dimensions: a
    // growable block with the header written. False (nothing started) when
    // the dimensions do not fit the version, or for rows without columns. An index column outside 0-255
    // cannot be held and is left out. poolBytes: as ReservePool.
    bool Begin(int version, int rows, int columns, int indexColumn, size_t poolBytes = 0);
    // Optional: the pool bytes expected, so that the block grows once.
    void ReservePool(size_t bytes);
    // Room for bytes of text right after the cell table (at an even
    // offset), from which cells are then added with AddEscapedString: the
    // block does not move until Finish (a text that would need it to is
    // refused). Null when the block cannot grow that far.
    char16_t* ReserveInPlace(size_t bytes);
    // Adds the next cell in row-major order; length -1 reads up to a NUL.
    // False when every cell is added, when the block cannot grow, when
    // the text's pool offset would reach the version's limit, or when a text
    // the version ends with a NUL holds U+0000.
    bool AddString(const char16_t* text, int length);
    bool AddString(trelStringView text) { return AddString(text.data(), static_cast<int>(text.size())); }
    // The same for a cell as the text file writes it: the escapes "[\t]",
    // "[\n]" and "[\#]" are undone on the way into the pool.
    bool AddEscapedString(const char16_t* text, int length);
    // Adds count cells of the source archive from its cell first on, as
    // AddString would add their texts one by one, copying their texts in
    // one piece: the source must be of this archive's version and hold
    // them as this creator writes them (each text in the form its length
    // gives it, the texts one after the other in cell order). False, and
    // nothing added, when it does not or they cannot be added. A regular
    // source (trelFileDataArchive::IsRegular) is known to hold them so: its
    // texts are not looked at, and its entries are moved in one piece.
    bool AddSourceCells(const trelFileDataArchive& source, int64_t first, int64_t count);
    // Adds the cells of a table text file from text (the start of a cell)
    // on, as AddEscapedString would one by one: a cell ends at TAB or LF,
    // one CR before an LF is not part of it. Takes only what is sure to be
    // added and to keep the line regular: stops at the start of a cell that
    // begins with '#', holds U+0000, ends at the data's last unit or has no
    // TAB or LF in the whole blocks of 64 units it can look at, whose TAB
    // would make the line longer than line.columns or whose LF would end it
    // shorter, that ends an empty line, or that cannot be added (every cell
    // added, no room). Returns where it stopped; line is kept up to there.
    // The text lies outside the block or in the room ReserveInPlace gave.
    const char16_t* AddTextCells(const char16_t* text, const char16_t* end, trelTextLine& line);
    // AddTextCells runs one of two forms of its pass, with the same result:
    // one for every processor, and one for processors with AVX2, taken by
    // default where the processor has it (known once per process).
    static bool WideCellPassAvailable();
    // Chooses the form (for tests); false, and no change, when the wide
    // form is asked for where it is not available.
    bool UseWideCellPass(bool wide);
    bool UsesWideCellPass() const { return m_bWideCellPass; }
    // Ends the archive: cells never added become empty cells, the total size
    // is written, and the block is trimmed to it and stops growing. False
    // when nothing was begun.
    bool Finish();
    // Hands the block to the caller.
    trelArchiveBuffer Detach();
    const trelArchiveBuffer& GetBuffer() const { return m_buffer; }
    trelArchiveBuffer GetBufferCopy() const { return m_buffer; }

    bool IsStarted() const { return m_bStarted; }
    int64_t GetCellCount() const { return m_nCellCount; }
    int64_t GetCellsAdded() const { return m_nCellsAdded; }
    int32_t GetFileTime() const { return m_nFileTime; }
    void SetFileTime(int32_t time) { m_nFileTime = time; }

    // Version 5 from a table's cells: 13 for null, 724 when the table cannot
    // be archived; the archive is kept (GetBuffer, Detach).
    trelError CreateFromFileData(const trelFileData* table);
    // From a table text file: 52 not found, 50 (with a message) for any other
    // failure to open it, 54 for a file of 0 bytes, 724 when the table does
    // not fit an archive (the caller then reads it as rows). The file is
    // never written: one without a usable "D" line is read with counted
    // dimensions. When the cells found do not fill the dimensions, or a line
    // holds another number of cells than the column count, the table is
    // built from the row reader's result (each line a row, padded to the
    // widest), so that both readers give the same rows. Nothing throws.
    trelError CreateFromFile(trelStringView path);
    // The same from the bytes of a table file held in memory and the file's
    // time, giving the archive CreateFromFile gives for a file of these
    // bytes; 724 also where CreateFromFile would rebuild the table from the
    // row reader's result (the caller then reads the file).
    trelError CreateFromBytes(std::string_view bytes, int32_t fileTime);

    // Frees the block and forgets everything but the file time and the
    // form of the cell pass.
    void Reset();

private:
    bool Grow(size_t needed);
    void FillMissingCells();

    trelArchiveBuffer m_buffer;
    int m_nRows = 0;
    int m_nCols = 0;
    size_t m_nPoolStart = 0;
    size_t m_nPoolPos = 0;
    size_t m_nCellPos = 0;
    int m_nVersion = 0;
    int m_nOffsetWidth = 0;
    uint64_t m_nOffsetLimit = 0;
    int64_t m_nCellCount = 0;
    int64_t m_nCellsAdded = 0;
    bool m_bGrowable = false;
    bool m_bPinned = false; // texts are read from inside the block
    bool m_bStarted = false;
    int32_t m_nFileTime = -1;
    bool m_bWideCellPass = WideCellPassAvailable(); // kept by Reset
};

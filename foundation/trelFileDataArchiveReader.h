#pragma once
// The token receiver that turns a table text file into an archive: header
// lines give the dimensions and the index column, cells go to the creator.
//
// The "D" line's dimensions are used only when they can be true for the
// data: fewer than 2^24 rows, 1 to 255 columns, and no more cells than the
// file has characters (every cell takes at least one). Otherwise the
// dimensions count as unknown and the tokenizer counts them.
#include "foundation/trelTokenHandlerInterface.h"

#include <cstdint>

class trelFileDataArchiveCreator;

class trelFileDataArchiveReader : public trelTokenHandlerInterface {
public:
    explicit trelFileDataArchiveReader(trelFileDataArchiveCreator* creator = nullptr) : m_pCreator(creator) {}
    ~trelFileDataArchiveReader() override = default;

    bool HandleHeaderLine(const char16_t* text, int length) override;
    bool HandleCell(const char16_t* text, int length) override;
    bool EndRow() override;
    bool SetDataSize(uint32_t bytes) override;
    bool EndData() override;
    bool IsSizeUnknown() override;
    bool SetDimensions(int rows, int columns) override;
    bool SetFileTime(int32_t time) override;
    // For a file whose header lines lie in the head and whose dimensions can
    // be used: the archive is begun, and the file is read into its block
    // right after the cell table, where each text is moved down into the
    // pool (a text never takes more room in the pool than it and its
    // separator take in the file, so the pool never overtakes the text).
    char16_t* PlaceData(const char16_t* head, size_t headUnits, uint64_t fileBytes) override;
    // Whole runs of regular cells go to the creator in one call.
    const char16_t* HandleCells(const char16_t* text, const char16_t* end) override;

    int GetIndexColumn() const { return m_nIndexColumn; }
    int GetRowCount() const { return m_nRows; }
    int GetColCount() const { return m_nCols; }
    // The counted dimensions could not be used (they cannot be true for the
    // data, or do not fit an archive): no archive was begun.
    bool Failed() const { return m_bFailed; }
    // The cells found did not fill the declared dimensions exactly, a line
    // held another number of cells than the column count, or an empty line
    // stood in a table that is not of one column: the archive cannot give
    // the rows the row reader gives, and the caller builds it from those.
    bool CellsMismatch() const;

    // The archive version a text of dataSize bytes with the dimensions of
    // its "D" line is read into, and whether it is read into an archive at
    // all by those dimensions.
    static int VersionFor(int64_t dataSize, int64_t rows, int64_t columns);
    static bool DimensionsUsableFor(int64_t dataSize, int64_t rows, int64_t columns);

private:
    bool DimensionsUsable(int64_t rows, int64_t columns) const;
    // At the first cell: begins the archive; false when it cannot be.
    bool Start();
    void EndLine();
    int ChooseVersion() const;

    int m_nIndexColumn = -1;
    int m_nRows = 0;
    int m_nCols = 0;
    bool m_bFirstCell = true;
    int64_t m_nDataSize = -1;
    trelFileDataArchiveCreator* m_pCreator = nullptr;
    bool m_bCounted = false;
    bool m_bFailed = false;
    bool m_bOverflow = false; // more cells offered than the dimensions hold
    int m_nHeaderCols = 0;    // the column count of the last "D" line, as written
    int64_t m_nLineCells = 0; // cells of the current line so far
    bool m_bLineEmpty = true; // every cell of the current line is empty
    bool m_bRagged = false;   // a line did not hold the column count
};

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
    bool EndRow() override { return true; }
    bool SetDataSize(uint32_t bytes) override;
    bool EndData() override;
    bool IsSizeUnknown() override;
    bool SetDimensions(int rows, int columns) override;
    bool SetFileTime(int32_t time) override;

    int GetIndexColumn() const { return m_nIndexColumn; }
    int GetRowCount() const { return m_nRows; }
    int GetColCount() const { return m_nCols; }
    // The counted dimensions could not be used (they cannot be true for the
    // data, or do not fit an archive): no archive was begun.
    bool Failed() const { return m_bFailed; }
    // The cells found did not fill the declared dimensions exactly.
    bool CellsMismatch() const;

private:
    bool DimensionsUsable(int64_t rows, int64_t columns) const;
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
};

#include "foundation/trelFileDataArchiveReader.h"

#include "foundation/trelFileDataArchiveCreator.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelUnitScan.h"

namespace {

constexpr int64_t kMaxRows = 1 << 24; // rows below this
constexpr int64_t kMaxColumns = 256;  // columns below this

} // namespace

bool trelFileDataArchiveReader::DimensionsUsableFor(int64_t dataSize, int64_t rows, int64_t columns)
{
    if (rows < 1 || rows >= kMaxRows || columns < 1 || columns >= kMaxColumns)
        return false;
    // Every cell takes at least one character of the file.
    return dataSize < 0 || rows * columns <= dataSize / 2;
}

bool trelFileDataArchiveReader::DimensionsUsable(int64_t rows, int64_t columns) const
{
    return DimensionsUsableFor(m_nDataSize, rows, columns);
}

int trelFileDataArchiveReader::VersionFor(int64_t dataSize, int64_t rows, int64_t columns)
{
    const int64_t cells = rows * columns;
    const int64_t size = dataSize < 0 ? 0 : dataSize;
    if (size + 3 * cells < 0x10000)
        return columns < 16 && rows < 4096 ? 3 : 4;
    return size + 4 * cells <= 0x1000000 ? 4 : 5;
}

int trelFileDataArchiveReader::ChooseVersion() const
{
    return VersionFor(m_nDataSize, m_nRows, m_nCols);
}

bool trelFileDataArchiveReader::HandleHeaderLine(const char16_t* text, int length)
{
    if (m_nLineCells > 0) {
        // A cell starting with '#' after a TAB: the tokenizer takes the rest
        // of the line as a header line, the row reader as cells.
        m_bRagged = true;
        m_nLineCells = 0;
        m_bLineEmpty = true;
    }
    if (length <= 0 || !m_bFirstCell)
        return true; // empty, or met after the data began: ignored
    trelStringView line(text, static_cast<size_t>(length));
    if (line[0] == u'D') {
        const size_t tab = line.find(u'\t', 1);
        if (tab == trelStringView::npos)
            return true;
        m_nRows = trelFileDataText::LeadingInt(line.substr(1, tab - 1));
        m_nCols = trelFileDataText::LeadingInt(line.substr(tab + 1));
        m_nHeaderCols = m_nCols;
        return true;
    }
    m_nIndexColumn = trelFileDataText::LeadingInt(line);
    return true;
}

bool trelFileDataArchiveReader::IsSizeUnknown()
{
    if (m_bCounted || !m_bFirstCell)
        return false;
    return !DimensionsUsable(m_nRows, m_nCols);
}

bool trelFileDataArchiveReader::SetDimensions(int rows, int columns)
{
    m_nRows = rows;
    m_nCols = columns;
    m_bCounted = true;
    return true;
}

bool trelFileDataArchiveReader::SetDataSize(uint32_t bytes)
{
    m_nDataSize = bytes;
    return true;
}

bool trelFileDataArchiveReader::SetFileTime(int32_t time)
{
    if (!m_pCreator)
        return false;
    m_pCreator->SetFileTime(time);
    return true;
}

void trelFileDataArchiveReader::EndLine()
{
    if (m_nLineCells == 0)
        return;
    // An empty line is a row of one empty cell only in a table of one
    // column by its "D" line; any other line must hold every column.
    const bool emptyLine = m_nLineCells == 1 && m_bLineEmpty;
    if (emptyLine ? m_nHeaderCols != 1 : m_nLineCells != m_nCols)
        m_bRagged = true;
    m_nLineCells = 0;
    m_bLineEmpty = true;
}

bool trelFileDataArchiveReader::EndRow()
{
    EndLine();
    return true;
}

bool trelFileDataArchiveReader::Start()
{
    m_bFirstCell = false;
    const size_t poolBytes = m_nDataSize > 0 ? static_cast<size_t>(m_nDataSize) : 0;
    if (!DimensionsUsable(m_nRows, m_nCols) ||
        !m_pCreator->Begin(ChooseVersion(), m_nRows, m_nCols, m_nIndexColumn, poolBytes)) {
        m_bFailed = true;
        return false;
    }
    return true;
}

char16_t* trelFileDataArchiveReader::PlaceData(const char16_t* head, size_t headUnits, uint64_t fileBytes)
{
    if (!m_pCreator || m_bFailed || !m_bFirstCell || headUnits < 1 || fileBytes > UINT32_MAX)
        return nullptr;
    // The header lines, as the tokenizer hands them over; it hands them
    // again when it meets them, which changes nothing.
    const char16_t* p = head + 1;
    const char16_t* const end = head + headUnits;
    while (p < end && *p == u'#') {
        const char16_t* lf = trelUnitScan::Find(p + 1, end, u'\n');
        if (lf >= end)
            return nullptr; // a header line longer than the head
        const char16_t* stop = lf;
        if (stop > p + 1 && stop[-1] == u'\r')
            --stop;
        HandleHeaderLine(p + 1, static_cast<int>(stop - p - 1));
        p = lf + 1;
    }
    if (p >= end)
        return nullptr;
    SetDataSize(static_cast<uint32_t>(fileBytes));
    if (IsSizeUnknown() || !Start())
        return nullptr; // the tokenizer counts the dimensions, or the table goes as rows
    return m_pCreator->ReserveInPlace(static_cast<size_t>(fileBytes));
}

bool trelFileDataArchiveReader::HandleCell(const char16_t* text, int length)
{
    ++m_nLineCells;
    if (length > 0)
        m_bLineEmpty = false;
    if (!m_pCreator || m_bFailed)
        return true;
    if (m_bFirstCell && !Start())
        return true;
    const bool added = m_pCreator->AddEscapedString(text, length);
    if (!added)
        m_bOverflow = true;
    return true;
}

const char16_t* trelFileDataArchiveReader::HandleCells(const char16_t* text, const char16_t* end)
{
    if (!m_pCreator || m_bFailed)
        return text;
    if (m_bFirstCell && !Start())
        return text;
    // The creator takes only cells that keep every line at the column count
    // and that it adds: what HandleCell and EndRow would do for them leaves
    // m_bOverflow and m_bRagged as they are.
    trelTextLine line{m_nCols, m_nLineCells, m_bLineEmpty};
    const char16_t* stop = m_pCreator->AddTextCells(text, end, line);
    m_nLineCells = line.cells;
    m_bLineEmpty = line.empty;
    return stop;
}

bool trelFileDataArchiveReader::EndData()
{
    EndLine();
    if (!m_pCreator)
        return false;
    if (m_pCreator->IsStarted())
        m_pCreator->Finish();
    return true;
}

bool trelFileDataArchiveReader::CellsMismatch() const
{
    if (!m_pCreator || !m_pCreator->IsStarted())
        return false;
    return m_bOverflow || m_bRagged || m_pCreator->GetCellsAdded() != m_pCreator->GetCellCount();
}

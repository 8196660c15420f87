#include "foundation/trelFileDataArchiveCreator.h"

#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchiveHeaderOptions.h"
#include "foundation/trelFileDataArchiveReader.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelStdioFile.h"
#include "foundation/trelUnitScan.h"
#include "platform/trelFormat.h"
#include "platform/trelWinError.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kGrowStep = 0x10000;

void WriteLe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutUnit(uint8_t*& out, char16_t c)
{
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 8);
    out += 2;
}

} // namespace

void trelFileDataArchiveCreator::Reset()
{
    m_buffer.clear();
    m_nRows = m_nCols = 0;
    m_nPoolStart = m_nPoolPos = m_nCellPos = 0;
    m_nVersion = 0;
    m_nOffsetWidth = 0;
    m_nOffsetLimit = 0;
    m_nCellCount = m_nCellsAdded = 0;
    m_bGrowable = false;
    m_bPinned = false;
    m_bStarted = false;
}

bool trelFileDataArchiveCreator::Begin(int version, int rows, int columns, int indexColumn)
{
    Reset();
    if (rows < 0 || columns < 0 || (rows > 0 && columns == 0))
        return false;
    int entry;
    switch (version) {
    case 3:
        if (rows >= 4096 || columns >= 16) return false;
        m_nOffsetWidth = 2;
        m_nOffsetLimit = 0x10000;
        entry = 3;
        break;
    case 4:
    case 5:
        if (rows >= (1 << 24) || columns >= 256) return false;
        m_nOffsetWidth = version == 4 ? 3 : 4;
        m_nOffsetLimit = version == 4 ? 0x1000000 : 0xFFFFFFFFu;
        entry = version == 4 ? 4 : 5;
        break;
    default:
        return false;
    }
    if (indexColumn > 255)
        indexColumn = -1;

    uint8_t header = static_cast<uint8_t>(version);
    trelFileDataArchiveHeaderOptions options;
    options.SetOption(trelFileDataArchiveHeaderOptions::kWritten, true);
    options.SetIndexColumn(indexColumn);
    options.Apply(header);

    const size_t cellTableStart = 5 + (indexColumn >= 0 ? 1 : 0) + (version == 3 ? 2 : 4);
    m_nCellCount = static_cast<int64_t>(rows) * columns;
    m_nPoolStart = cellTableStart + static_cast<size_t>(m_nCellCount) * entry;
    m_buffer.resize(std::max(kGrowStep, m_nPoolStart));

    uint8_t* p = m_buffer.data();
    p[0] = header;
    size_t pos = 5;
    if (indexColumn >= 0)
        p[pos++] = static_cast<uint8_t>(indexColumn);
    if (version == 3) {
        WriteLe(p + pos, static_cast<uint32_t>(rows) | (static_cast<uint32_t>(columns) << 12), 2);
    } else {
        WriteLe(p + pos, static_cast<uint32_t>(rows), 3);
        p[pos + 3] = static_cast<uint8_t>(columns);
    }
    m_nRows = rows;
    m_nCols = columns;
    m_nVersion = version;
    m_nCellPos = cellTableStart;
    m_nPoolPos = m_nPoolStart;
    m_bGrowable = true;
    m_bStarted = true;
    return true;
}

void trelFileDataArchiveCreator::ReservePool(size_t bytes)
{
    if (m_bGrowable)
        m_buffer.reserve(m_nPoolStart + bytes);
}

char16_t* trelFileDataArchiveCreator::ReserveInPlace(size_t bytes)
{
    if (!m_bStarted || !m_bGrowable || m_bPinned || m_nPoolPos != m_nPoolStart)
        return nullptr;
    const size_t at = m_nPoolStart + (m_nPoolStart & 1);
    try {
        m_buffer.reserve(at + bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_bPinned = true;
    return reinterpret_cast<char16_t*>(m_buffer.data() + at);
}

bool trelFileDataArchiveCreator::Grow(size_t needed)
{
    if (needed <= m_buffer.size())
        return true;
    if (!m_bGrowable || (m_bPinned && needed > m_buffer.capacity()))
        return false;
    try {
        // Every byte past the pool's end is written before it is read, and
        // Finish trims what is left: no fill. Room reserved is used first.
        size_t size = std::max(needed, m_buffer.size() + kGrowStep);
        if (needed <= m_buffer.capacity())
            size = std::min(size, m_buffer.capacity());
        m_buffer.resize_for_overwrite(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool trelFileDataArchiveCreator::AddString(const char16_t* text, int length)
{
    if (!m_bStarted || !m_bGrowable || m_nCellsAdded >= m_nCellCount)
        return false;
    const size_t units = !text ? 0 : length < 0 ? trel_StrLen(text) : static_cast<size_t>(length);
    const int entry = m_nOffsetWidth + 1;
    uint8_t* cell = m_buffer.data() + m_nCellPos;
    if (units == 0) {
        std::memset(cell, 0xFF, static_cast<size_t>(m_nOffsetWidth));
        cell[m_nOffsetWidth] = m_nVersion == 5 ? 0 : 0xFF;
    } else {
        const uint64_t offset = m_nPoolPos - m_nPoolStart;
        if (offset >= m_nOffsetLimit)
            return false;
        const size_t bytes = units * 2;
        const bool terminated = m_nVersion == 5 || bytes >= 255;
        // A terminated text cannot hold U+0000: it would end there.
        if (terminated && std::char_traits<char16_t>::find(text, units, u'\0'))
            return false;
        const size_t end = m_nPoolPos + bytes + (terminated ? 2 : 0);
        if (!Grow(end))
            return false;
        cell = m_buffer.data() + m_nCellPos;
        WriteLe(cell, offset, m_nOffsetWidth);
        cell[m_nOffsetWidth] = m_nVersion == 5 || terminated ? 0 : static_cast<uint8_t>(bytes);
        uint8_t* pool = m_buffer.data() + m_nPoolPos;
        std::memcpy(pool, text, bytes);
        if (terminated)
            pool[bytes] = pool[bytes + 1] = 0;
        m_nPoolPos = end;
    }
    m_nCellPos += static_cast<size_t>(entry);
    ++m_nCellsAdded;
    return true;
}

bool trelFileDataArchiveCreator::AddEscapedString(const char16_t* text, int length)
{
    if (!text || length <= 0)
        return AddString(text, 0);
    if (!m_bStarted || !m_bGrowable || m_nCellsAdded >= m_nCellCount)
        return false;
    const uint64_t offset = m_nPoolPos - m_nPoolStart;
    if (offset >= m_nOffsetLimit)
        return false;
    const size_t units = static_cast<size_t>(length);
    // Undoing escapes only shortens a text: room for it as written and a
    // terminator. Nothing counts as added until the text is accepted.
    if (!Grow(m_nPoolPos + units * 2 + 2))
        return false;
    uint8_t* const start = m_buffer.data() + m_nPoolPos;
    uint8_t* out = start;
    bool holdsNul = false;
    const char16_t* p = text;
    const char16_t* const end = text + units;
    // One pass: runs without '[' or NUL are copied whole. The escapes cannot
    // overlap (each begins with the only '[' it holds), so undoing them left
    // to right gives what undoing each kind in turn gives.
    for (;;) {
        const char16_t* stop = trelUnitScan::FindEither(p, end, u'[', u'\0');
        const size_t run = static_cast<size_t>(stop - p) * 2;
        std::memmove(out, p, run); // the text may lie in the block, above the pool's end
        out += run;
        if (stop == end)
            break;
        char16_t c = *stop;
        p = stop + 1;
        if (c == u'\0') {
            holdsNul = true;
        } else if (end - stop >= 4 && stop[1] == u'\\' && stop[3] == u']' &&
                   (stop[2] == u't' || stop[2] == u'n' || stop[2] == u'#')) {
            c = stop[2] == u't' ? u'\t' : stop[2] == u'n' ? u'\n' : u'#';
            p = stop + 4;
        }
        PutUnit(out, c);
    }
    const size_t bytes = static_cast<size_t>(out - start);
    const bool terminated = m_nVersion == 5 || bytes >= 255;
    // A terminated text cannot hold U+0000: it would end there.
    if (terminated && holdsNul)
        return false;
    if (terminated)
        PutUnit(out, u'\0');
    uint8_t* cell = m_buffer.data() + m_nCellPos;
    WriteLe(cell, offset, m_nOffsetWidth);
    cell[m_nOffsetWidth] = terminated ? 0 : static_cast<uint8_t>(bytes);
    m_nPoolPos = static_cast<size_t>(out - m_buffer.data());
    m_nCellPos += static_cast<size_t>(m_nOffsetWidth + 1);
    ++m_nCellsAdded;
    return true;
}

void trelFileDataArchiveCreator::FillMissingCells()
{
    const int entry = m_nOffsetWidth + 1;
    for (int64_t i = m_nCellsAdded; i < m_nCellCount; ++i) {
        uint8_t* cell = m_buffer.data() + m_nCellPos;
        std::memset(cell, 0xFF, static_cast<size_t>(m_nOffsetWidth));
        cell[m_nOffsetWidth] = m_nVersion == 5 ? 0 : 0xFF;
        m_nCellPos += static_cast<size_t>(entry);
    }
}

bool trelFileDataArchiveCreator::Finish()
{
    if (!m_bStarted)
        return false;
    if (!m_bGrowable)
        return true; // finished already
    FillMissingCells();
    WriteLe(m_buffer.data() + 1, m_nPoolPos, 4);
    m_buffer.resize(m_nPoolPos);
    m_buffer.shrink_to_fit();
    m_bGrowable = false;
    return true;
}

trelArchiveBuffer trelFileDataArchiveCreator::Detach()
{
    trelArchiveBuffer out = std::move(m_buffer);
    Reset();
    return out;
}

trelError trelFileDataArchiveCreator::CreateFromFile(trelStringView path)
{
    try {
        Reset();
        trelFileDataArchiveReader reader(this);
        trelStdioFile file;
        file.SetTokenHandler(&reader);
        const uint32_t code = file.Open(path);
        if (code != 0)
            Reset(); // the reader may have begun the archive before a read failed
        if (code == kWinErrorFileNotFound)
            return trelError(TREL_ERR_TABLE_FILE_NOT_FOUND);
        if (code == kWinErrorPathNotFound)
            return trelError(TREL_ERR_TABLE_FILE_NOT_FOUND);
        if (code != 0)
            return trelError(TREL_ERR_FILE_OPERATION,
                             trel_Format(u"trelFileDataArchiveCreator::CreateFromFile(%s) failed: %s (%d)", path,
                                         trel_GetErrorText(code), code));
        if (file.GetFileSize() == 0)
            return trelError(TREL_ERR_TABLE_FILE_EMPTY);
        const trelError result = file.Parse();
        file.Close();
        const bool counted = result.GetCode() == TREL_ERR_TABLE_DIMENSIONS_COUNTED;
        if (!result.IsOK() && !counted) {
            Reset();
            return result;
        }
        if (reader.Failed() || reader.CellsMismatch()) {
            // The cells do not fill the dimensions (a file cut short, or
            // lines of other widths than its "D" line): rebuild the table
            // line by line from what is there, as the row reader reads it,
            // rather than keep cells that point at nothing.
            trelFileData rows;
            if (!rows.Use(path, false, true, false)) {
                Reset();
                return trelError(TREL_ERR_CANNOT_ARCHIVE);
            }
            const trelError rebuilt = CreateFromFileData(&rows);
            if (!rebuilt.IsOK())
                return rebuilt;
        } else if (!m_bStarted) {
            // Only header lines, or the bare mark: a table without rows.
            Begin(3, 0, 0, reader.GetIndexColumn());
            Finish();
        }
        // A file without a usable "D" line is left as it is: a read never
        // writes, and the table's next write gives it one.
        return trelError();
    } catch (const trelError& e) {
        Reset();
        return e;
    } catch (const std::exception&) {
        Reset();
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    }
}

trelError trelFileDataArchiveCreator::CreateFromFileData(const trelFileData* table)
{
    if (!table)
        return trelError(TREL_ERR_INVALID_INPUT);
    const int rows = table->GetRowCount();
    const int cols = table->GetColCount();
    if (rows < 0 && cols < 0)
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    Reset();
    try {
        if (!Begin(5, std::max(rows, 0), std::max(cols, 0), table->GetIndexColumn())) {
            Reset();
            return trelError(TREL_ERR_CANNOT_ARCHIVE);
        }
        trelString text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                table->GetCell(r, c, text);
                if (!AddString(text)) {
                    Reset();
                    return trelError(TREL_ERR_CANNOT_ARCHIVE);
                }
            }
        }
        Finish();
    } catch (const std::bad_alloc&) {
        Reset();
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    }
    return trelError();
}

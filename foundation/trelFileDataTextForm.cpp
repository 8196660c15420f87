// The table's text form: reading a table file into the row store or the
// compact store (Use, LoadRows) and writing it back a piece at a time (Flush).
#include "foundation/trelFileData.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileDataArchiveCreator.h"
#include "foundation/trelFileDataArchiveReader.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelLog.h"
#include "foundation/trelStdioFile.h"
#include "foundation/trelTextBuffer.h"
#include "foundation/trelUnitScan.h"
#include "platform/trelFileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxRows = 1 << 24;

// The folder part of a path: the text before its last '\', else before its
// last '/'.
trelString FolderOf(trelStringView path)
{
    size_t at = path.rfind(u'\\');
    if (at == trelStringView::npos)
        at = path.rfind(u'/');
    return at == trelStringView::npos ? trelString() : trelString(path.substr(0, at));
}

bool FolderExists(trelStringView path)
{
    trelString folder = FolderOf(path);
    return !folder.empty() && trelFileSystem::IsDirectory(folder);
}

void LogMissingFolder(trelStringView path, bool createIfMissing)
{
    trel_LogMessage(TREL_LOG_ERRORA, u"trelFileData::Use() -- The folder of %s does not exist. createIfMissing: %d",
                    path, createIfMissing ? 1 : 0);
}

// Header lines: "D<rows><TAB><columns>" sets the dimensions, any other
// non-empty line the index column.
void ReadHeaderLines(const trelStringArray& lines, int& indexColumn, bool& indexSet, int& rows, int& columns)
{
    for (const trelString& line : lines) {
        if (line.empty())
            continue;
        if (line[0] == u'D') {
            const size_t tab = line.find(u'\t', 1);
            if (tab == trelString::npos)
                continue;
            rows = trelFileDataText::LeadingInt(trelStringView(line).substr(1, tab - 1));
            columns = trelFileDataText::LeadingInt(trelStringView(line).substr(tab + 1));
            continue;
        }
        indexColumn = trelFileDataText::LeadingInt(line);
        indexSet = true;
    }
}

} // namespace

bool trelFileData::Use(trelStringView pathView, trelUse options)
{
    const trelString path(pathView); // the view may be our own path
    const bool createIfMissing = trel_Has(options, trelUse::Create);
    if (createIfMissing) {
        // Only "not found" means missing: a table handed out empty for a file
        // whose status could not be read would let its writer erase the rows.
        bool exists = false;
        if (const trelWinError e = trelFileSystem::Exists(path, exists)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelFileData::Use() -- Cannot open %s. Error: %s (%d)", path,
                            trel_GetErrorText(e), e);
            return false;
        }
        if (!exists) {
            if (trel_Has(options, trelUse::AnyFolder) || FolderExists(path)) {
                ClearStore();
                m_nRows = m_nCols = 0;
                m_headerLines.clear();
                m_nModifiedTime = 0;
                m_strFilePath = path;
                return true;
            }
            LogMissingFolder(path, createIfMissing);
            return false;
        }
    }

    if (!trel_Has(options, trelUse::Compact))
        return LoadRows(path);

    trelFileDataArchiveCreator creator;
    const trelError result = creator.CreateFromFile(path);
    if (result.GetCode() == TREL_ERR_CANNOT_ARCHIVE)
        // Cells the compact form cannot hold (more than 255 columns, a NUL
        // inside a long text): the same table as rows.
        return LoadRows(path);
    ClearStore();
    m_nRows = m_nCols = 0;
    m_headerLines.clear();
    m_strFilePath = path;
    if (result.GetCode() == TREL_ERR_TABLE_FILE_EMPTY) {
        // A table without rows; the file is left alone (a read never writes).
        m_nModifiedTime = creator.GetFileTime();
        return true;
    }
    if (!result.IsOK())
        return false;
    m_nModifiedTime = creator.GetFileTime();
    return AttachArchive(creator.Detach());
}

bool trelFileData::LoadRows(trelStringView path)
{
    trelStdioFile file;
    const uint32_t code = file.Open(path);
    if (code != 0) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelFileData::Use() -- Cannot open %s. Error: %s (%d)", path,
                        trel_GetErrorText(code), code);
        if (!FolderExists(path))
            LogMissingFolder(path, false);
        return false;
    }
    m_nModifiedTime = file.GetFileTime();
    ClearStore();
    m_nRows = m_nCols = 0;
    m_headerLines.clear();

    // The store takes the file's text: cells are offsets into it, their
    // escapes undone in place. A line is one row, its cells split at TAB;
    // one CR before its LF (or before the end of the data) is no part of it;
    // a line beginning with '#' is a header line wherever it stands.
    const uint32_t fileSize = file.GetFileSize();
    size_t units = 0;
    auto rows = std::make_unique<RowStore>();
    {
        std::unique_ptr<char16_t[]> data = file.ReleaseData(units);
        rows->AdoptText(std::move(data), units);
    }
    char16_t* const base = rows->Text();
    char16_t* p = base ? base + 1 : nullptr; // past the mark
    char16_t* const end = base ? base + units : nullptr;
    auto find = [end](char16_t* from, char16_t a, char16_t b, char16_t c) {
        return const_cast<char16_t*>(trelUnitScan::FindAnyOf(from, end, a, b, c));
    };
    bool headerRead = false;
    int headerColumns = 0;
    size_t widest = 0;
    // The header lines met before the first data line set the index column
    // (when one does) and give the expected dimensions.
    auto readHeader = [&] {
        int indexColumn = m_nIndexColumn, headerRows = 0;
        bool indexSet = false;
        ReadHeaderLines(m_headerLines, indexColumn, indexSet, headerRows, headerColumns);
        if (indexSet)
            m_nIndexColumn = indexColumn;
        return headerRows;
    };
    while (p < end) {
        if (*p == u'#') {
            char16_t* const lf = find(p + 1, u'\n', u'\n', u'\n');
            const char16_t* stop = lf;
            if (stop[-1] == u'\r') // never the '#' itself
                --stop;
            m_headerLines.emplace_back(trelStringView(p + 1, static_cast<size_t>(stop - p - 1)));
            p = lf < end ? lf + 1 : end;
            continue;
        }
        if (!headerRead) {
            headerRead = true;
            const int headerRows = readHeader();
            // The header's count only sizes the store, and only when the
            // file could hold that many rows (and cells: each takes a unit).
            if (headerRows > 0 && headerRows < kMaxRows && static_cast<uint32_t>(headerRows) <= fileSize / 2) {
                rows->reserve(static_cast<size_t>(headerRows));
                if (headerColumns > 0)
                    rows->ReserveTextCells(std::min<size_t>(static_cast<size_t>(headerRows) * headerColumns, units));
            }
        }
        const char16_t* const lineStart = p;
        size_t cells = 0;
        for (;;) {
            // The cell's end, and where its first '[' is when it has one.
            char16_t* sep = find(p, u'\t', u'\n', u'[');
            char16_t* open = nullptr;
            if (sep < end && *sep == u'[') {
                open = sep;
                sep = find(sep + 1, u'\t', u'\n', u'\t');
            }
            const bool lastCell = sep == end || *sep == u'\n';
            char16_t* stop = sep;
            if (lastCell && stop > p && stop[-1] == u'\r')
                --stop;
            if (lastCell && cells == 0 && stop == lineStart) {
                // An empty line: a one-column table writes an empty cell so.
                if (headerColumns == 1) {
                    rows->AddTextCell(static_cast<size_t>(p - base), 0);
                    cells = 1;
                }
                p = sep < end ? sep + 1 : end;
                break;
            }
            if (open)
                stop = trelFileDataText::UnescapeInPlace(open, stop);
            rows->AddTextCell(static_cast<size_t>(p - base), static_cast<size_t>(stop - p));
            ++cells;
            if (lastCell) {
                p = sep < end ? sep + 1 : end;
                break;
            }
            p = sep + 1;
        }
        if (cells > 0) {
            rows->EndTextRow();
            widest = std::max(widest, cells);
        }
    }
    if (!headerRead)
        readHeader();
    rows->PadTo(widest);
    rows->EndText();

    m_strFilePath.assign(path);
    m_nRows = static_cast<int>(rows->size());
    m_nCols = m_nRows > 0 ? static_cast<int>(widest) : 0;
    m_pRows = std::move(rows);
    m_nStoreType = kStoreRows;
    return true;
}

void trelFileData::AppendHeaderText(trelString& out, bool noHeader)
{
    out.push_back(u'\xFEFF');
    if (noHeader)
        return;
    m_headerLines.clear();
    if (m_nIndexColumn >= 0)
        m_headerLines.push_back(trel_Format(u"%d", m_nIndexColumn));
    m_headerLines.push_back(trel_Format(u"D%d\t%d", m_nRows, m_nCols));
    for (const trelString& line : m_headerLines) {
        out += u'#';
        out += line;
        out += u"\r\n";
    }
}

namespace {

// The text of count rows of a regular archive (trelFileDataArchive::IsRegular)
// whose pool starts at an even address, from its cell first on, read where
// its texts lie: each cell escaped, TAB between cells, CR LF after a row.
void AppendArchiveRowsText(const trelFileDataArchive& source, int64_t first, size_t count, size_t columns,
                           trelTextBuffer& out)
{
    // Texts are read eight units at a time, past their end while inside
    // the pool.
    const char16_t* const readable =
        reinterpret_cast<const char16_t*>(source.GetPool()) + source.GetPoolSize() / sizeof(char16_t);
    // The cell table and the pool are read in order: their next lines are
    // asked for ahead of their use.
    const uint8_t* const table = source.GetCellTable();
    const size_t tableBytes = source.GetCellTableBytes();
    const size_t entry = static_cast<size_t>(source.GetEntrySize());
    int64_t cell = first;
    for (size_t i = 0; i < count; ++i) {
        if (const size_t ahead = (static_cast<size_t>(cell) + 64) * entry; ahead < tableBytes)
            __builtin_prefetch(table + ahead);
        for (size_t c = 0; c < columns; ++c, ++cell) {
            const trelStringView text = source.GetCellView(cell);
            if (!text.empty() && readable - text.data() > 128)
                __builtin_prefetch(text.data() + 128);
            // Room for the TAB before it, every unit escaped and the eight
            // units written past its end.
            char16_t* p = out.Room(9 + 4 * text.size());
            if (c > 0)
                *p++ = u'\t';
            out.SetEnd(trelFileDataText::WriteEscapedReadingOn(text.data(), text.size(), readable, p));
        }
        char16_t* p = out.Room(2);
        p[0] = u'\r';
        p[1] = u'\n';
        out.SetEnd(p + 2);
    }
}

} // namespace

void trelFileData::AppendRowsText(int first, int count, trelTextBuffer& out, trelString& cell,
                                  std::vector<trelStringView>& views) const
{
    const size_t columns = static_cast<size_t>(std::max(m_nCols, 0));
    // Rows a change left as they were in the archive the rows read in
    // place are written from it, a run at a time.
    const trelFileDataArchive* inPlace = m_pRows ? m_pRows->InPlaceSource() : nullptr;
    if (inPlace && static_cast<size_t>(inPlace->GetColCount()) != columns)
        inPlace = nullptr;
    for (int i = 0; i < count;) {
        size_t from = 0;
        if (inPlace && m_pRows->SourceRow(static_cast<size_t>(first + i), from)) {
            int n = 1;
            size_t next = 0;
            while (i + n < count && m_pRows->SourceRow(static_cast<size_t>(first + i + n), next) &&
                   next == from + static_cast<size_t>(n))
                ++n;
            AppendArchiveRowsText(*inPlace, static_cast<int64_t>(from * columns), static_cast<size_t>(n), columns, out);
            i += n;
            continue;
        }
        // The others a run at a time too, up to the next source row.
        int n = 1;
        while (i + n < count && !(inPlace && m_pRows->SourceRow(static_cast<size_t>(first + i + n), from)))
            ++n;
        AppendOwnRowsText(first + i, n, out, cell, views);
        i += n;
    }
}

void trelFileData::AppendOwnRowsText(int first, int count, trelTextBuffer& out, trelString& cell,
                                     std::vector<trelStringView>& views) const
{
    const size_t columns = static_cast<size_t>(std::max(m_nCols, 0));
    views.assign(static_cast<size_t>(count) * columns, trelStringView());
    if (m_pRows) {
        // The cells of a few rows are looked up first, their texts asked
        // into the cache together, so that their fetches from memory overlap.
        for (int i = 0; i < count; ++i) {
            const size_t row = static_cast<size_t>(first + i);
            const size_t n = std::min(m_pRows->Width(row), columns);
            for (size_t c = 0; c < n; ++c) {
                const trelStringView text = m_pRows->Cell(row, c);
                __builtin_prefetch(text.data());
                views[static_cast<size_t>(i) * columns + c] = text;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        for (size_t c = 0; c < columns; ++c) {
            trelStringView text = views[static_cast<size_t>(i) * columns + c];
            if (!m_pRows && m_pArchive) {
                m_pArchive->GetCell(first + i, static_cast<int>(c), cell);
                text = cell;
            }
            // Room for the TAB before it and for every unit escaped.
            char16_t* p = out.Room(1 + 4 * text.size());
            if (c > 0)
                *p++ = u'\t';
            out.SetEnd(trelFileDataText::WriteEscaped(text, p));
        }
        char16_t* p = out.Room(2);
        p[0] = u'\r';
        p[1] = u'\n';
        out.SetEnd(p + 2);
    }
}

size_t trelFileData::TextUnitsHint() const
{
    // The texts the cells read from, and a separator or line end for each.
    const size_t rows = static_cast<size_t>(std::max(m_nRows, 0));
    const size_t separators = rows * (static_cast<size_t>(std::max(m_nCols, 0)) + 2);
    if (m_pRows)
        return m_pRows->TextUnits() + separators + 256;
    if (m_pArchive)
        return m_pArchive->GetPoolSize() / 2 + separators + 256;
    return separators + 256;
}

bool trelFileData::ArchiveOfText(size_t textBytes, trelArchiveBuffer& out) const
{
    // What a read of the text does with it: the header's dimensions
    // (Flush writes the table's own, and every row that wide) choose the
    // version, and every cell's escapes are undone, which gives the cell.
    const trelFileDataArchive* source = m_pRows ? m_pRows->Source() : nullptr;
    if (!source || textBytes > UINT32_MAX ||
        !trelFileDataArchiveReader::DimensionsUsableFor(static_cast<int64_t>(textBytes), m_nRows, m_nCols) ||
        source->GetColCount() != m_nCols)
        return false;
    const int version = trelFileDataArchiveReader::VersionFor(static_cast<int64_t>(textBytes), m_nRows, m_nCols);
    if (version != source->GetVersion())
        return false;
    trelFileDataArchiveCreator creator;
    if (!creator.Begin(version, m_nRows, m_nCols, m_nIndexColumn, source->GetPoolSize() + 4096))
        return false;
    const size_t rows = static_cast<size_t>(m_nRows);
    const size_t columns = static_cast<size_t>(m_nCols);
    for (size_t row = 0; row < rows;) {
        size_t from = 0;
        if (m_pRows->SourceRow(row, from)) {
            // A run of source rows in order goes in one piece.
            size_t n = 1, next = 0;
            while (row + n < rows && m_pRows->SourceRow(row + n, next) && next == from + n)
                ++n;
            if (!creator.AddSourceCells(*source, static_cast<int64_t>(from * columns),
                                        static_cast<int64_t>(n * columns)))
                return false;
            row += n;
            continue;
        }
        const size_t width = std::min(m_pRows->Width(row), columns);
        for (size_t c = 0; c < columns; ++c) {
            const trelStringView cell = c < width ? m_pRows->Cell(row, c) : trelStringView();
            if (cell.size() > INT32_MAX || !creator.AddString(cell.data(), static_cast<int>(cell.size())))
                return false;
        }
        ++row;
    }
    if (!creator.Finish())
        return false;
    out = creator.Detach();
    return true;
}

bool trelFileData::FileHoldsText(trelStringView pathView, bool noHeader)
{
    if (m_nRows <= 0 || m_bPrivateFile)
        return false;
    const trelString target = pathView.empty() ? m_strFilePath : trelString(pathView);
    std::string onDisk;
    if (target.empty() || trelFileSystem::ReadFile(target, onDisk) != kWinErrorSuccess ||
        onDisk.size() % sizeof(char16_t) != 0)
        return false;
    // The text as Flush makes it, compared a batch of rows at a time.
    constexpr int kBatchRows = 16;
    trelString header, cell;
    AppendHeaderText(header, noHeader);
    const std::string_view disk(onDisk);
    size_t at = header.size() * sizeof(char16_t);
    if (at > disk.size() || std::memcmp(disk.data(), header.data(), at) != 0)
        return false;
    trelTextBuffer text;
    std::vector<trelStringView> views;
    for (int row = 0; row < m_nRows; row += kBatchRows) {
        if (!text.Empty())
            text.EraseFront(text.Size());
        AppendRowsText(row, std::min(kBatchRows, m_nRows - row), text, cell, views);
        const size_t bytes = text.Size() * sizeof(char16_t);
        if (bytes > disk.size() - at || std::memcmp(disk.data() + at, text.Data(), bytes) != 0)
            return false;
        at += bytes;
    }
    return at == disk.size();
}

bool trelFileData::Flush(trelStringView pathView, bool skipCacheUpdate, bool noHeader)
{
    const trelString target = pathView.empty() ? m_strFilePath : trelString(pathView);
    // The data cache takes the bytes written as its entry, instead of
    // reading the file back.
    const CacheWriteHook cacheWrite = skipCacheUpdate || m_nRows <= 0 ? nullptr : CurrentCacheWriteHook();
    trelFileInfo writtenFile;
    if (m_nRows <= 0) {
        const trelWinError e = trelFileSystem::DeleteFile(target);
        if (e != kWinErrorSuccess && e != kWinErrorFileNotFound && e != kWinErrorPathNotFound) {
            // Only an empty file left in place stands for a table without
            // rows. Old rows still on disk are no successful write, and
            // neither is a delete whose folder could not be made durable
            // (the file is gone now, but may be back after a crash).
            trelFileInfo info;
            if (trelFileSystem::GetInfo(target, info) != kWinErrorSuccess || info.size != 0) {
                trel_LogMessage(TREL_LOG_ERRORB,
                                u"trelFileData::Flush() -- %s could not be deleted though contents are zero. %s (%d)",
                                target, trel_GetErrorText(e), e);
                return false;
            }
        }
    } else {
        // The text is made and written a piece at a time. Every piece but
        // the last is exactly 2 MiB, so that each write fills whole pages of
        // the file at an aligned offset (the kernel then keeps the file in
        // large pages, which later reads copy faster); what a piece's last
        // row leaves over opens the next. Without the cache to tell, a piece
        // written goes from memory (no copy of the whole file is kept); with
        // it, the text stays whole and is handed over as it stands: it is
        // made once, in a block sized for it, and never copied.
        constexpr size_t kPieceUnits = 1024 * 1024;
        constexpr int kBatchRows = 16;
        // The whole text is made in the thread's own block, kept from one
        // write to the next (up to a limit) so that a large table's text
        // is not made in memory taken afresh from the system each time; the
        // cache only reads it.
        constexpr size_t kKeptUnits = 4 * 1024 * 1024;
        thread_local trelTextBuffer t_kept;
        thread_local bool t_keptInUse = false;
        trelTextBuffer local;
        const bool useKept = cacheWrite && !t_keptInUse;
        trelTextBuffer& text = useKept ? t_kept : local;
        struct KeptUse {
            bool on;
            trelTextBuffer& text;
            ~KeptUse()
            {
                if (!on)
                    return;
                text.Clear();
                if (text.Capacity() > kKeptUnits)
                    text.Release();
                t_keptInUse = false;
            }
        } keptUse{useKept, text};
        if (useKept) {
            t_keptInUse = true;
            text.Clear();
        }
        trelString header, cell;
        AppendHeaderText(header, noHeader);
        char16_t* start = text.Room(cacheWrite ? header.size() + TextUnitsHint() : header.size());
        std::copy(header.begin(), header.end(), start);
        text.SetEnd(start + header.size());
        int row = 0;
        size_t handedOut = 0; // units of text given as pieces so far (and still in text)
        std::vector<trelStringView> views;
        auto next = [&](std::string_view& bytes) {
            if (!cacheWrite) {
                text.EraseFront(handedOut);
                handedOut = 0;
            }
            while (row < m_nRows && text.Size() - handedOut < kPieceUnits) {
                const int count = std::min(kBatchRows, m_nRows - row);
                AppendRowsText(row, count, text, cell, views);
                row += count;
            }
            const size_t left = text.Size() - handedOut;
            if (left == 0)
                return false;
            const size_t piece = row < m_nRows ? kPieceUnits : left;
            bytes = std::string_view(reinterpret_cast<const char*>(text.Data() + handedOut), piece * sizeof(char16_t));
            handedOut += piece;
            return true;
        };
        if (trelFileSystem::ReplaceFileAtomicPieces(target, next, m_bPrivateFile,
                                                    cacheWrite ? &writtenFile : nullptr) != kWinErrorSuccess)
            return false;
        if (cacheWrite) {
            cacheWrite(target, std::string_view(reinterpret_cast<const char*>(text.Data()), text.Size() * 2),
                       writtenFile, *this);
            return true;
        }
    }
    if (!skipCacheUpdate)
        NotifyCacheUpdate(target);
    return true;
}

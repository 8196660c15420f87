/*
 * Holds a table of text cells, stored either as a compact archive block (an attached buffer, a
 * shared buffer or a view) or as rows of strings. The first change to a cell, row or column turns
 * the block into rows, and the table never holds both stores at once. Readers go through GetCell,
 * which serves either store; every writer goes through GetObArray(true), and afterwards
 * GetArchive(true) returns nullptr. m_nRows and m_nCols are kept beside the store and checked
 * before each access. The file also keeps a folded-case key index, the backup and rollback of the
 * table's file under a second name, process-wide hooks, the serialized object form and prefixed
 * scrambled cells.
 */
#include "foundation/trelFileData.h"

#include "foundation/trelCrypt.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelPlainMutex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The hooks are process-wide and may be set from any thread; every read copies the function while
// holding the lock.
struct Hooks {
    trelPlainMutex lock;
    trelFileData::CacheUpdateHook cacheUpdate TREL_GUARDED_BY(lock);
    trelFileData::CacheWriteHook cacheWrite TREL_GUARDED_BY(lock);
    trelFileData::DocTypeHook docType TREL_GUARDED_BY(lock);
};

// A function-local static, so it is built on first use whatever the order of static
// initialization.
Hooks& TheHooks()
{
    static Hooks hooks;
    return hooks;
}

// The creation function named in s_class, so the object archive can create a trelFileData from its
// class entry.
trelMfcObject* CreateFileData()
{
    return new trelFileData;
}

const trelMfcClassRegistration s_registration(trelFileData::s_class);

// The backup's name is the table's path with this appended: "x.dat" gives "x.dat_".
constexpr char16_t kBackupSuffix[] = u"_";

} // namespace

const trelMfcClass trelFileData::s_class = {"trelFileData", 1, &CreateFileData, nullptr};

void trelFileData::SetCacheUpdateHook(CacheUpdateHook hook)
{
    trelPlainLock guard(TheHooks().lock);
    TheHooks().cacheUpdate = std::move(hook);
}

void trelFileData::SetCacheWriteHook(CacheWriteHook hook)
{
    trelPlainLock guard(TheHooks().lock);
    TheHooks().cacheWrite = std::move(hook);
}

// Returns a copy, so the caller can run the hook without holding the lock.
trelFileData::CacheWriteHook trelFileData::CurrentCacheWriteHook()
{
    trelPlainLock guard(TheHooks().lock);
    return TheHooks().cacheWrite;
}

void trelFileData::SetDocTypeHook(DocTypeHook hook)
{
    trelPlainLock guard(TheHooks().lock);
    TheHooks().docType = std::move(hook);
}

// The hook is copied under the lock and called after the lock is released, so it never runs while
// the lock is held.
void trelFileData::NotifyCacheUpdate(const trelString& path)
{
    CacheUpdateHook hook;
    {
        trelPlainLock guard(TheHooks().lock);
        hook = TheHooks().cacheUpdate;
    }
    if (hook)
        hook(path);
}

trelFileData::trelFileData() = default;

// A backup is deleted with the table unless a failed Rollback kept it for recovery at the next
// start, or ClearBackup has already cleared m_bBackupCreated.
trelFileData::~trelFileData()
{
    if (m_bBackupCreated && !m_bKeepBackup)
        ClearBackup();
}

// ---------------------------------------------------------------- stores

void trelFileData::ClearStore()
{
    // Drops both stores and the key index; the row and column counts are left for the caller to
    // set.
    m_pRows.reset();
    m_pArchive.reset();
    m_pKeyIndex.reset();
    m_nStoreType = kStoreNone;
}

bool trelFileData::RowsFromArchive(const trelFileDataArchive& archive, RowStore& rows)
{
    // The rows read their cells from one copy of the archive's pool, as
    // rows read from a file read theirs from its text: a row gets cells of
    // its own only when it is changed. Texts at an odd offset (no writer
    // makes them) cannot be read as units in place.
    const size_t poolBytes = archive.GetPoolSize();
    // Cells are addressed in 2-byte units. A pool of more than UINT32_MAX units is refused here,
    // and the caller then gives each row cells of its own.
    if (poolBytes / 2 > UINT32_MAX)
        return false;
    // The product is taken in 64 bits, so rows times columns cannot overflow an int.
    const int64_t cells = static_cast<int64_t>(archive.GetRowCount()) * archive.GetColCount();
    const size_t units = poolBytes / 2;
    // At least one unit is allocated, so an empty pool still gets an allocation; the memcpy fills
    // it, so it is not zeroed.
    auto text = std::make_unique_for_overwrite<char16_t[]>(std::max<size_t>(units, 1));
    std::memcpy(text.get(), archive.GetPool(), units * 2);
    rows.AdoptText(std::move(text), units);
    rows.reserve(static_cast<size_t>(archive.GetRowCount()));
    rows.ReserveTextCells(static_cast<size_t>(cells));
    const int64_t columns = archive.GetColCount();
    // Cells are numbered row by row, cell = row × columns + column, and each inner pass closes one
    // row. Two rows of three columns give cells 0 to 2, a row end, cells 3 to 5, a row end.
    for (int64_t cell = 0; cell < cells;) {
        for (const int64_t end = cell + columns; cell < end; ++cell) {
            size_t offset = 0, bytes = 0;
            // A cell the archive has no text for is read as an empty text.
            if (!archive.GetCellText(cell, offset, bytes)) {
                rows.AddTextCell(0, 0);
                continue;
            }
            // Byte offsets become unit offsets: an offset of 6 with 4 bytes gives unit 3, length
            // 2. An odd offset, or a text running past the pool, fails the whole conversion, and
            // the caller falls back to reading cell by cell.
            if (offset % 2 != 0 || offset + bytes > units * 2)
                return false;
            rows.AddTextCell(offset / 2, bytes / 2);
        }
        rows.EndTextRow();
    }
    rows.EndText();
    return true;
}

trelFileData::RowStore* trelFileData::GetObArray(bool create)
{
    // Rows already present are returned unchanged. With create false, a table in block form gives
    // nullptr.
    if (m_pRows || !create)
        return m_pRows.get();
    auto rows = std::make_unique<RowStore>();
    // An archive that is not parsed, or no archive at all, leaves an empty table of 0 by 0.
    if (m_pArchive && m_pArchive->IsParsed()) {
        const int r = m_pArchive->GetRowCount();
        const int c = m_pArchive->GetColCount();
        if (m_pArchive->IsShared() && rows->ReadInPlace(m_pArchive)) {
            // A block others read too, in the form a creator writes: the
            // rows read it where it lies, and keep it as their source.
        } else if (RowsFromArchive(*m_pArchive, *rows)) {
            // A block others read too (the data cache's entry) is kept as
            // the rows' source, so that the rows a write leaves unchanged
            // are known (ArchiveOfText).
            if (m_pArchive->IsShared())
                rows->KeepSource(std::move(m_pArchive));
        } else {
            // A pool the block form cannot hold: every row gets cells of
            // its own.
            rows->clear();
            rows->reserve(static_cast<size_t>(r));
            for (int i = 0; i < r; ++i) {
                rows->Append(static_cast<size_t>(c));
                trelStringArray& row = rows->Edit(static_cast<size_t>(i));
                for (int j = 0; j < c; ++j)
                    m_pArchive->GetCell(i, j, row[static_cast<size_t>(j)]);
            }
        }
        // The counts come from the archive, whichever of the three ways built the rows.
        m_nRows = r;
        m_nCols = c;
    } else {
        m_nRows = 0;
        m_nCols = 0;
    }
    // The block goes here unless KeepSource took it above, so the rows are the only store from now
    // on.
    m_pArchive.reset();
    m_pRows = std::move(rows);
    m_nStoreType = kStoreRows;
    return m_pRows.get();
}

trelFileDataArchive* trelFileData::GetArchive(bool create)
{
    if (m_pArchive || !create)
        return m_pArchive.get();
    // Rows and a block never exist together, so once the table has rows there is no block to hand
    // out.
    if (m_pRows)
        return nullptr;
    m_pArchive = std::make_unique<trelFileDataArchive>();
    m_nStoreType = kStoreCompact;
    return m_pArchive.get();
}

bool trelFileData::AdoptArchive(const std::function<bool(trelFileDataArchive&)>& attach)
{
    // The old store goes first and the counts become zero, so a failed attach leaves an empty
    // table rather than the old one.
    ClearStore();
    m_nRows = m_nCols = 0;
    auto archive = std::make_unique<trelFileDataArchive>();
    if (!attach(*archive))
        return false;
    m_nRows = archive->GetRowCount();
    m_nCols = archive->GetColCount();
    // The counts and the index column are taken from the archive only after the attach has
    // succeeded.
    m_nIndexColumn = archive->GetIndexColumn();
    m_pArchive = std::move(archive);
    m_nStoreType = kStoreCompact;
    return true;
}

bool trelFileData::AttachArchive(trelArchiveBuffer buffer)
{
    // The lambda captures by reference; AdoptArchive calls it before returning, while buffer still
    // exists, and the buffer is moved into Attach.
    return AdoptArchive([&](trelFileDataArchive& archive) { return archive.Attach(std::move(buffer), true); });
}

bool trelFileData::AttachArchiveShared(std::shared_ptr<const trelArchiveBuffer> buffer, bool regular)
{
    return AdoptArchive(
        [&](trelFileDataArchive& archive) { return archive.AttachShared(std::move(buffer), true, regular); });
}

bool trelFileData::AttachArchiveView(const uint8_t* data, size_t size)
{
    return AdoptArchive([&](trelFileDataArchive& archive) { return archive.AttachView(data, size, true); });
}

// ---------------------------------------------------------------- cells

bool trelFileData::GetCell(int row, int column, trelString& text) const
{
    // The text is cleared first, so any failure leaves it empty.
    text.clear();
    if (!IsValidRow(row) || !IsValidCol(column))
        return false;
    if (m_pRows) {
        // A row can be narrower than m_nCols, so the row's own width is checked as well.
        if (static_cast<size_t>(column) >= m_pRows->Width(static_cast<size_t>(row)))
            return false;
        text.assign(m_pRows->Cell(static_cast<size_t>(row), static_cast<size_t>(column)));
        return true;
    }
    if (m_pArchive)
        return m_pArchive->GetCell(row, column, text);
    return false;
}

trelString trelFileData::GetCellString(int row, int column) const
{
    trelString text;
    GetCell(row, column, text);
    return text;
}

// A missing cell reads as 0 here; TryGetCellInt tells a missing cell apart from one that holds 0.
int trelFileData::GetCellInt(int row, int column) const
{
    int value = 0;
    TryGetCellInt(row, column, value);
    return value;
}

bool trelFileData::TryGetCellInt(int row, int column, int& value) const
{
    trelString text;
    if (!GetCell(row, column, text)) {
        value = 0;
        return false;
    }
    value = trelFileDataText::LeadingInt(text);
    return true;
}

bool trelFileData::SetCell(int row, int column, trelStringView text)
{
    if (!IsValidRow(row) || !IsValidCol(column))
        return false;
    // Changing any cell first turns a block into rows.
    RowStore* rows = GetObArray(true);
    if (static_cast<size_t>(column) >= rows->Width(static_cast<size_t>(row)))
        return false;
    // Edit gives the row cells of its own before the assignment, so the shared text of the other
    // rows is untouched.
    rows->Edit(static_cast<size_t>(row))[static_cast<size_t>(column)].assign(text);
    return true;
}

bool trelFileData::SetCellInt(int row, int column, int value)
{
    return SetCell(row, column, trel_Format(u"%d", value));
}

bool trelFileData::GetRow(int row, trelStringArray& cells) const
{
    cells.clear();
    if (!IsValidRow(row))
        return false;
    // The row is sized to m_nCols; cells that GetCell cannot read stay empty.
    cells.resize(static_cast<size_t>(std::max(m_nCols, 0)));
    for (int c = 0; c < m_nCols; ++c)
        GetCell(row, c, cells[static_cast<size_t>(c)]);
    return true;
}

bool trelFileData::GetColumn(int column, trelStringArray* cells) const
{
    if (!cells || !IsValidCol(column))
        return false;
    cells->clear();
    cells->resize(static_cast<size_t>(std::max(m_nRows, 0)));
    for (int r = 0; r < m_nRows; ++r)
        GetCell(r, column, (*cells)[static_cast<size_t>(r)]);
    return true;
}

bool trelFileData::GetNextRow(trelStringArray& cells)
{
    // Walks the rows in order from m_nRowCursor and returns false past the last row; Copy carries
    // the cursor over.
    if (!IsValidRow(m_nRowCursor))
        return false;
    GetRow(m_nRowCursor, cells);
    ++m_nRowCursor;
    return true;
}

// ---------------------------------------------------------------- rows and columns

int trelFileData::AddRow(int n)
{
    // With 3 columns, n = 0 or n = 3 gives width 3 and n = 5 gives 0, which is logged and returns
    // 0. With no columns yet, n = 4 gives width 4.
    int width = 0;
    if (m_nCols > 0) {
        if (n == 0 || n == m_nCols)
            width = m_nCols;
    } else if (n > 0) {
        width = n;
    }
    if (width <= 0) {
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelFileData::AddRow(%d) (%s)", n, m_strFilePath);
        return 0;
    }
    RowStore* rows = GetObArray(true);
    // Existing rows are resized only when the width changes, which happens while the table has no
    // columns yet.
    if (m_nCols != width)
        for (size_t r = 0; r < rows->size(); ++r)
            rows->Resize(r, static_cast<size_t>(width));
    rows->Append(static_cast<size_t>(width));
    m_nCols = width;
    // Returns the new row count, so the first row gives 1 and 0 always means failure.
    m_nRows = static_cast<int>(rows->size());
    return m_nRows;
}

bool trelFileData::AddRowFromArray(const trelStringArray& cells)
{
    if (AddRow(static_cast<int>(cells.size())) == 0)
        return false;
    // AddRow succeeded, so it has made the rows store, and the last row is the new one; extra
    // cells beyond its width are dropped.
    trelStringArray& row = m_pRows->Edit(m_pRows->size() - 1);
    for (size_t i = 0; i < cells.size() && i < row.size(); ++i)
        row[i] = cells[i];
    return true;
}

bool trelFileData::AddKeyValueRow(trelStringView key, trelStringView value)
{
    // Allowed only for an empty table or one of exactly two columns.
    if (m_nRows > 0 && m_nCols != 2)
        return false;
    if (AddRow(2) == 0)
        return false;
    trelStringArray& row = m_pRows->Edit(m_pRows->size() - 1);
    row[0].assign(key);
    row[1].assign(value);
    return true;
}

bool trelFileData::InsertRow(int row, int n)
{
    int width = m_nCols;
    // n sets the width only for an empty table; for a 3-column table, InsertRow(1, 5) inserts a
    // row of 3 cells.
    if (n > 0 && m_nRows <= 0)
        width = n;
    // row may equal m_nRows, which appends at the end.
    if (row < 0 || row > m_nRows || width <= 0) {
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelFileData()::InsertRow(%d, %d) (%s)", row, n, m_strFilePath);
        return false;
    }
    RowStore* rows = GetObArray(true);
    rows->Insert(static_cast<size_t>(row), static_cast<size_t>(width));
    m_nCols = width;
    m_nRows = static_cast<int>(rows->size());
    return true;
}

bool trelFileData::RemoveRow(int row)
{
    if (!IsValidRow(row))
        return false;
    RowStore* rows = GetObArray(true);
    rows->Erase(static_cast<size_t>(row));
    m_nRows = static_cast<int>(rows->size());
    // With the last row gone, the column count resets, so the next AddRow may choose a new width.
    if (m_nRows == 0)
        m_nCols = 0;
    return true;
}

bool trelFileData::RemoveAllRows()
{
    GetObArray(true)->clear();
    m_nRows = 0;
    m_nCols = 0;
    return true;
}

int trelFileData::AddCol()
{
    // With no rows, the column count is left as it is and 0 is returned.
    if (m_nRows <= 0)
        return 0;
    RowStore* rows = GetObArray(true);
    for (size_t i = 0; i < rows->size(); ++i) {
        const size_t width = rows->Width(i);
        if (width != static_cast<size_t>(m_nCols)) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelFileData::AddCol() -- Unable to add column to row (%d). Current number of columns in "
                            u"row: %d. Internal row size set at: %d.",
                            static_cast<int>(i), static_cast<int>(width), m_nCols);
            // Rows already widened before the mismatched one are narrowed again, so a failure
            // leaves every row as it was.
            for (size_t j = 0; j < i; ++j)
                rows->Resize(j, rows->Width(j) - 1);
            return 0;
        }
        rows->Resize(i, width + 1);
    }
    // Returns the new column count, so 0 always means failure.
    return ++m_nCols;
}

bool trelFileData::RemoveCol(int column)
{
    if (!IsValidCol(column))
        return false;
    RowStore* rows = GetObArray(true);
    for (size_t r = 0; r < rows->size(); ++r)
        if (rows->Width(r) > static_cast<size_t>(column))
            rows->RemoveCell(r, static_cast<size_t>(column));
    --m_nCols;
    return true;
}

int trelFileData::FindRows(trelStringView value, int column, std::vector<int>* rows, bool caseSensitive) const
{
    if (rows)
        rows->clear();
    if (!IsValidCol(column))
        return 0;
    int found = 0;
    trelString cell;
    for (int r = 0; r < m_nRows; ++r) {
        GetCell(r, column, cell);
        // trel_StringsEqual compares with or without case, as caseSensitive asks.
        if (trel_StringsEqual(cell, value, caseSensitive)) {
            ++found;
            if (rows)
                rows->push_back(r);
        }
    }
    return found;
}

namespace {

// trel_EqualsNoCase for texts of the same length, quick where they differ:
// a unit of the same value as the key's stands for itself, two ASCII units
// compare as their small letters; at any other unit the whole comparison
// decides. (A text trel_EqualsNoCase finds equal never fails the quick
// comparison: it folds ASCII units to their small letters, and identical
// units, alone or in pairs, the same way.)
bool SameLengthEqualsNoCase(trelStringView text, trelStringView key)
{
    // The caller guarantees text is at least as long as key; only key.size() units are read.
    for (size_t i = 0; i < key.size(); ++i) {
        const char16_t a = text[i], b = key[i];
        if (a == b)
            continue;
        // At the first unequal non-ASCII unit, the full comparison decides for the whole text.
        if (a >= 0x80 || b >= 0x80)
            return trel_EqualsNoCase(text, key);
        // +32 maps 'A'..'Z' to 'a'..'z'. "Abc" against "aBC" is equal without the full comparison;
        // "abd" against "abc" is unequal.
        const char16_t la = a >= u'A' && a <= u'Z' ? static_cast<char16_t>(a + 32) : a;
        const char16_t lb = b >= u'A' && b <= u'Z' ? static_cast<char16_t>(b + 32) : b;
        if (la != lb)
            return false;
    }
    return true;
}

} // namespace

int trelFileData::FindRowNoCase(int column, trelStringView key, int from) const
{
    if (!IsValidCol(column))
        return -1;
    const size_t col = static_cast<size_t>(column);
    if (m_pRows) {
        // A negative from starts at row 0.
        for (int r = std::max(from, 0); r < m_nRows; ++r) {
            const size_t row = static_cast<size_t>(r);
            // A row too narrow for the column counts as an empty cell.
            const trelStringView cell = col < m_pRows->Width(row) ? m_pRows->Cell(row, col) : trelStringView();
            if (cell.size() == key.size() && SameLengthEqualsNoCase(cell, key))
                return r;
        }
        return -1;
    }
    if (!m_pArchive)
        return -1;
    // A text is compared where it lies when the pool lets it be read as
    // units, else from a copy; only texts as long as the key are read.
    const trelFileDataArchive& archive = *m_pArchive;
    const uint8_t* const pool = archive.GetPool();
    const bool evenPool = archive.PoolIsEven();
    trelString copy;
    for (int r = std::max(from, 0); r < m_nRows; ++r) {
        size_t offset = 0, bytes = 0;
        // The cell index is row × columns + column in 64 bits; a cell without text counts as
        // empty.
        if (!archive.GetCellText(static_cast<int64_t>(r) * m_nCols + column, offset, bytes))
            bytes = 0;
        // Only texts as long as the key go on to be read.
        if (bytes / 2 != key.size())
            continue;
        // An empty key matches the first empty or missing cell without reading the pool.
        if (key.empty())
            return r;
        trelStringView text;
        // The pool is read in place only when both it and the offset are even, so the char16_t
        // view is aligned; otherwise the text is copied.
        if (evenPool && offset % 2 == 0) {
            text = trelStringView(reinterpret_cast<const char16_t*>(pool + offset), key.size());
        } else {
            copy.resize(key.size());
            std::memcpy(copy.data(), pool + offset, key.size() * sizeof(char16_t));
            text = copy;
        }
        if (SameLengthEqualsNoCase(text, key))
            return r;
    }
    return -1;
}

// ---------------------------------------------------------------- key index

bool trelFileData::SetIndex(int column)
{
    // A column out of range leaves any existing index untouched.
    if (column < 0 || column >= m_nCols)
        return false;
    if (!m_pKeyIndex)
        m_pKeyIndex = std::make_unique<std::unordered_map<trelString, int>>();
    else
        m_pKeyIndex->clear();
    m_pKeyIndex->reserve(static_cast<size_t>(std::max(m_nRows, 0)));
    trelString key;
    for (int r = 0; r < m_nRows; ++r) {
        GetCell(r, column, key);
        // Keys are folded, and LookupIndex folds its key the same way, so lookups ignore case.
        trel_FoldCaseInPlace(key);
        // At the first duplicate folded key the method returns false, and the entries added before
        // it stay in the index.
        if (!m_pKeyIndex->emplace(key, r).second) {
            trel_LogMessage(TREL_LOG_ERRORB, u"trelFileData::SetIndex(%d) (%s) on indexKey: %s", column, m_strFilePath,
                            key);
            return false;
        }
    }
    return true;
}

int trelFileData::LookupIndex(trelStringView key) const
{
    if (!m_pKeyIndex)
        return -1;
    auto it = m_pKeyIndex->find(trel_FoldCase(key));
    return it == m_pKeyIndex->end() ? -1 : it->second;
}

trelString trelFileData::LookupValue(trelStringView key) const
{
    const int row = LookupIndex(key);
    // The value is read from column 1, as in the two-column tables AddKeyValueRow builds.
    return row < 0 ? trelString() : GetCellString(row, 1);
}

// ---------------------------------------------------------------- backup and rollback

trelString trelFileData::GetBackupPath() const
{
    return m_strFilePath + kBackupSuffix;
}

bool trelFileData::SetBackup()
{
    if (m_strFilePath.empty()) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelFileData::SetBackup() -- No internal filename specified. Cannot create backup");
        return false;
    }
    const trelString backup = GetBackupPath();
    // The backup is a second name of the table: a table is only ever
    // replaced by a rename (a new file), never written in place, so the old
    // bytes stay whole under the backup's name, and they are on the disk
    // already. A backup left from before goes (a link is never made over an
    // entry), also when the table is not there, so that none is left
    // beside a table that has none; where the file system makes no links,
    // it is copied.
    trelWinError e = trelFileSystem::CreateHardLink(m_strFilePath, backup);
    // A stale backup in the way is deleted and the link is tried again. When the table itself is
    // missing, the stale backup is still deleted and the error stays kWinErrorFileNotFound.
    if (e == kWinErrorFileExists || e == kWinErrorAlreadyExists || e == kWinErrorFileNotFound) {
        const trelWinError stale = trelFileSystem::DeleteFile(backup);
        if (stale != kWinErrorSuccess && stale != kWinErrorFileNotFound)
            e = stale;
        else if (e != kWinErrorFileNotFound)
            e = trelFileSystem::CreateHardLink(m_strFilePath, backup);
    }
    // Where no link can be made, the file is copied; the copy replaces the backup, since it is
    // called with false.
    if (e == kWinErrorNotSameDevice || e == kWinErrorNotSupported)
        e = trelFileSystem::CopyFile(m_strFilePath, backup, false);
    // A missing table is recorded, so Rollback deletes the table instead of renaming a backup, and
    // ClearBackup has nothing to delete.
    if (e == kWinErrorFileNotFound) {
        m_bFileWasMissing = true;
    } else if (e == kWinErrorSuccess) {
        m_bFileWasMissing = false;
    } else {
        // A copy that failed late (its name made, not yet durable) goes; the
        // copy's error is the one reported below.
        (void)trelFileSystem::DeleteFile(backup);
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelFileData::SetBackup() -- Unable to create backup file. Original file: %s. Backup file: "
                        u"%s. GetLastError returns: %d",
                        m_strFilePath, backup, e);
        return false;
    }
    // A new backup is one that is neither kept nor renamed back yet.
    m_bBackupCreated = true;
    m_bKeepBackup = false;
    m_bBackupRenamedBack = false;
    return true;
}

bool trelFileData::Rollback()
{
    // Only logged; the rollback still goes ahead.
    if (!m_bBackupCreated)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelFileData::Rollback() -- Warning: Backup not necessarily created. m_bBackupCreated was "
                        u"false");
    const trelString backup = GetBackupPath();
    // From a failure on, the backup is never deleted by this table: the
    // journal that names it restores the table at the next start.
    if (m_bFileWasMissing) {
        // The table did not exist before, so the new one is removed; a table already gone also
        // counts as success.
        const trelWinError e = trelFileSystem::DeleteFile(m_strFilePath);
        if (e != kWinErrorSuccess && e != kWinErrorFileNotFound) {
            trel_LogMessage(TREL_LOG_ERRORX, u"trelFileData::Rollback() -- Unable to delete file: %s %s (%d)",
                            m_strFilePath, trel_GetErrorText(e), e);
            m_bKeepBackup = true;
            return false;
        }
    } else {
        trelFileInfo info;
        // The backup is looked up before the rename, so a missing backup gets its own message.
        trelWinError e = trelFileSystem::GetInfo(backup, info);
        if (e != kWinErrorSuccess) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelFileData::Rollback() -- Unable to rollback. Unable to access file: %s. GetLastError: "
                            u"%s (%d)",
                            backup, trel_GetErrorText(e), e);
            m_bKeepBackup = true;
            return false;
        }
        // The backup is renamed over the file: whole at once for every
        // reader, with its own modification time, and without needing free
        // space (a full disk is the usual reason to roll back).
        e = trelFileSystem::Move(backup, m_strFilePath, true);
        if (e != kWinErrorSuccess) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelFileData::Rollback() -- Copying backup file back to original file failed. Original "
                            u"file: %s, backup file: %s. GetLastError: %s (%d)",
                            m_strFilePath, backup, trel_GetErrorText(e), e);
            // The backup stays for the recovery at the next start.
            m_bKeepBackup = true;
            return false;
        }
        (void)info;
        m_bBackupRenamedBack = true;
    }
    // The table is read again from the restored file, and the result of that read is the result of
    // the rollback.
    return Reload();
}

bool trelFileData::ClearBackup()
{
    if (!m_bBackupCreated)
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelFileData::ClearBackup() -- Logic error, corresponding trelFileData::SetBackup() was not "
                        u"called.");
    const trelString backup = GetBackupPath();
    // A table that was not there got no backup, and SetBackup deleted any
    // left from before: there is nothing to delete.
    const bool none = m_bBackupCreated && m_bFileWasMissing;
    const trelWinError e = none ? kWinErrorSuccess : trelFileSystem::DeleteFile(backup);
    if (e != kWinErrorSuccess && e != kWinErrorFileNotFound)
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelFileData::ClearBackup() -- Unable to delete backup file. Original file: %s, backup file: "
                        u"%s, GetLastError is: %d",
                        m_strFilePath, backup, e);
    m_bBackupCreated = false;
    // A backup renamed back by Rollback is gone already.
    const bool renamedBack = m_bBackupRenamedBack;
    m_bBackupRenamedBack = false;
    // A backup that Rollback renamed back no longer exists, so "not found" counts as success only
    // in that case.
    return e == kWinErrorSuccess || (renamedBack && e == kWinErrorFileNotFound);
}

// ---------------------------------------------------------------- copy and sort

void trelFileData::Copy(const trelFileData& source, trelFileData& target, bool keepTargetPath)
{
    if (&source == &target)
        return;
    // The target's old store and index go first, and it takes the source's store form.
    target.ClearStore();
    if (!keepTargetPath)
        target.m_strFilePath = source.m_strFilePath;
    target.m_nModifiedTime = source.m_nModifiedTime;
    target.m_nRowCursor = source.m_nRowCursor;
    target.m_headerLines = source.m_headerLines;
    // The key index is copied as well; a target whose source has none keeps no index, since
    // ClearStore dropped it.
    if (source.m_pKeyIndex)
        target.m_pKeyIndex = std::make_unique<std::unordered_map<trelString, int>>(*source.m_pKeyIndex);
    if (source.m_pArchive) {
        target.m_pArchive = std::make_unique<trelFileDataArchive>();
        // A source archive that is not attached leaves the target an empty block.
        if (source.m_pArchive->IsAttached())
            target.m_pArchive->Attach(source.m_pArchive->GetBufferCopy(), source.m_pArchive->IsParsed());
        target.m_nStoreType = kStoreCompact;
    } else if (source.m_pRows) {
        target.m_pRows = std::make_unique<RowStore>(*source.m_pRows);
        target.m_nStoreType = kStoreRows;
    }
    target.m_nRows = source.m_nRows;
    target.m_nCols = source.m_nCols;
    // The index column is taken over only when the target has none of its own.
    if (target.m_nIndexColumn < 0)
        target.m_nIndexColumn = source.m_nIndexColumn;
}

void trelFileData::SortByDocType(int column, std::vector<int>& order) const
{
    DocTypeHook docType;
    {
        trelPlainLock guard(TheHooks().lock);
        docType = TheHooks().docType;
    }
    // Without a hook, nothing is appended to order.
    if (!docType) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelFileData::SortByDocType(%d), Object Manager is NULL.", column);
        return;
    }
    struct Entry {
        int list;
        trelString key;
        int row;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(std::max(m_nRows, 0)));
    trelString name;
    for (int r = 0; r < m_nRows; ++r) {
        GetCell(r, column, name);
        const int kind = docType(name);
        // Kind 4 goes first, then every kind other than 2 and 3, then 2, then 3.
        const int list = kind == 4 ? 0 : kind == 2 ? 2 : kind == 3 ? 3 : 1;
        entries.push_back({list, trel_GetExtensionSortKey(name), r});
    }
    // Each list ascending by key; a row goes before the first entry whose
    // key is not smaller than its own, so equal keys come out in reverse.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.list != b.list)
            return a.list < b.list;
        const int c = trel_CompareNoCase(a.key, b.key);
        if (c != 0)
            return c < 0;
        return a.row > b.row;
    });
    // The rows are appended after whatever order already holds; it is not cleared.
    for (const Entry& e : entries)
        order.push_back(e.row);
}

void trelFileData::CopySortedByDocType(trelFileData& target) const
{
    if (&target == this)
        return;
    target.RemoveAllRows();
    std::vector<int> order;
    // The target is cleared first, and the rows are copied in the order column 0 gives, each with
    // its own width.
    SortByDocType(0, order);
    trelStringArray cells;
    for (int row : order) {
        GetRow(row, cells);
        target.AddRowFromArray(cells);
    }
}

// ---------------------------------------------------------------- object form

void trelFileData::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring()) {
        RowStore* rows = GetObArray(true);
        // Storing always writes the rows form, marker 2, turning a block into rows first.
        ar.WriteUInt8(2);
        ar.WriteCount(rows->size());
        for (size_t r = 0; r < rows->size(); ++r) {
            // When WriteObjectStart returns false, nothing more is written for that row.
            if (!ar.WriteObjectStart(rows->Identity(r), trelMfcStringArray::s_class))
                continue;
            // As the text array's own form: the count, then each text.
            const size_t width = rows->Width(r);
            ar.WriteCount(width);
            for (size_t c = 0; c < width; ++c)
                ar.WriteString(rows->Cell(r, c));
        }
        // The column count and then the row count follow the rows, in the order loading reads
        // them.
        ar.WriteUInt32(static_cast<uint32_t>(std::max(m_nCols, 0)));
        ar.WriteUInt32(static_cast<uint32_t>(std::max(m_nRows, 0)));
        return;
    }

    // Loading builds the new store aside: the table changes only when the
    // whole object was read and its counts agree with its rows.
    const uint8_t marker = ar.ReadUInt8();
    if (marker == 1) {
        const uint32_t size = ar.ReadUInt32();
        // A size larger than the bytes known to be left fails before anything is allocated.
        if (ar.BytesLeft() != trelByteSource::kUnknownSize && size > ar.BytesLeft())
            throw trelArchiveException(trelArchiveException::kEndOfFile);
        trelArchiveBuffer buffer;
        // The buffer grows one piece at a time as bytes arrive; a size of 150000 reads 65536,
        // 65536, then 18928.
        constexpr size_t kPiece = 64 * 1024;
        while (buffer.size() < size) {
            const size_t at = buffer.size();
            const size_t piece = std::min<size_t>(kPiece, size - at);
            buffer.resize(at + piece);
            ar.Read(buffer.data() + at, piece);
        }
        auto archive = std::make_unique<trelFileDataArchive>();
        // The block must attach and its texts must not overlap, otherwise the data is refused.
        if (!archive->Attach(std::move(buffer), true) || !archive->TextsAreDisjoint())
            throw trelArchiveException(trelArchiveException::kBadData);
        const uint32_t cols = ar.ReadUInt32();
        const uint32_t rows = ar.ReadUInt32();
        if (cols != static_cast<uint32_t>(archive->GetColCount()) ||
            rows != static_cast<uint32_t>(archive->GetRowCount()))
            throw trelArchiveException(trelArchiveException::kBadData);
        // The old store is replaced only after every check has passed.
        ClearStore();
        m_nRows = archive->GetRowCount();
        m_nCols = archive->GetColCount();
        m_pArchive = std::move(archive);
        m_nStoreType = kStoreCompact;
        return;
    }
    if (marker != 2)
        throw trelArchiveException(trelArchiveException::kBadData);

    const uint64_t count = ar.ReadCount();
    // Counts are kept as int, so larger ones are refused.
    if (count > static_cast<uint64_t>(INT32_MAX))
        throw trelArchiveException(trelArchiveException::kBadData);
    auto rows = std::make_unique<RowStore>();
    // Every row takes at least its 2-byte tag.
    rows->reserve(ar.ReservationFor(count, 2, sizeof(trelStringArray)));
    for (uint64_t i = 0; i < count; ++i) {
        trelMfcArchive::LoadedTag tag = ar.ReadObjectStart(&trelMfcStringArray::s_class);
        if (tag.kind != trelMfcArchive::LoadedTag::kNew)
            throw trelArchiveException(trelArchiveException::kBadIndex); // a row is always a new object
        rows->Append(0);
        ar.ReadStringArray(rows->Edit(rows->size() - 1));
    }
    const uint32_t cols = ar.ReadUInt32();
    const uint32_t rowCount = ar.ReadUInt32();
    // The stored row count must match the rows read, and every row must be exactly cols wide, as
    // checked next.
    if (rowCount != rows->size() || cols > static_cast<uint32_t>(INT32_MAX))
        throw trelArchiveException(trelArchiveException::kBadData);
    for (size_t r = 0; r < rows->size(); ++r)
        if (rows->Width(r) != cols)
            throw trelArchiveException(trelArchiveException::kBadData);
    ClearStore();
    m_nRows = static_cast<int>(rows->size());
    m_nCols = static_cast<int>(cols);
    m_pRows = std::move(rows);
    m_nStoreType = kStoreRows;
}

void trelFileData::DumpContents(trelString& out) const
{
    if (!m_strFilePath.empty())
        out += u"Contents of trelFileData (" + m_strFilePath + u")\n";
    else
        out += u"No file associated with trelFileData object.\n";
    // The store type is printed as its number.
    out += trel_Format(u"Rows: %d Cols: %d Store Type: %d\n", m_nRows, m_nCols, m_nStoreType);
    if (m_pRows) {
        for (size_t r = 0; r < m_pRows->size(); ++r) {
            for (size_t c = 0; c < m_pRows->Width(r); ++c) {
                out += m_pRows->Cell(r, c);
                out += u'\t';
            }
            out += u'\n';
        }
    } else {
        out += u"GetObArray() is NULL.\n";
    }
    // Both stores are printed when present; at most one exists after any of the methods above.
    if (m_pArchive) {
        trelString cell;
        for (int r = 0; r < m_pArchive->GetRowCount(); ++r) {
            for (int c = 0; c < m_pArchive->GetColCount(); ++c) {
                m_pArchive->GetCell(r, c, cell);
                out += cell;
                out += u'\t';
            }
            out += u'\n';
        }
    } else {
        out += u"GetArchive() is NULL\n";
    }
}

// ---------------------------------------------------------------- scrambled cells

namespace {

constexpr char16_t kScrambledPrefix[] = u"<01>";
constexpr size_t kScrambledPrefixLength = 4;

} // namespace

trelString trelFileData::GetEncryptedCell(int row, int column) const
{
    trelString text = GetCellString(row, column);
    // Cells without the prefix, including shorter ones, are returned unchanged.
    if (trelStringView(text).substr(0, kScrambledPrefixLength) != kScrambledPrefix)
        return text; // plain cells are accepted as they stand
    // Only the part after the prefix is passed to Decrypt.
    return trelCrypt().Decrypt(trelStringView(text).substr(kScrambledPrefixLength), 1);
}

bool trelFileData::SetEncryptedCell(int row, int column, trelStringView value)
{
    // The prefix lets GetEncryptedCell tell a scrambled cell from a plain one.
    return SetCell(row, column, kScrambledPrefix + trelCrypt().Encrypt(value, 1));
}

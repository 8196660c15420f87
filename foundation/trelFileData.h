#pragma once
// The table behind every vault data file ("*.trel"): a rectangle of text
// cells bound to a file path, with header lines, an optional key column with
// a case-insensitive key index, a row cursor, and backup and rollback for
// transactions.
//
// The cells live in a row store (trelFileDataRows.h: rows read from a file
// keep their cells in the file's text until changed) or in a
// compact store (the read-only archive of trelFileDataArchive.h, which the
// data cache hands out); any change turns a compact table into rows.
//
// Text form of the file (UTF-16LE): the mark FF FE; the header lines "#" +
// index column (only when there is one) and "#D" + rows + TAB + columns;
// then one line per row, cells joined by TAB; every line ends with CR LF.
// Inside a cell TAB, '#' and LF are written "[\t]", "[\#]" and "[\n]". A
// table without rows has no file.
//
// Object form (Serialize, class "trelFileData", schema 1): the byte 2, the
// rows as the library's object array of "CStringArray" objects, then the
// 32-bit column and row counts; loading also takes the byte 1 followed by a
// 32-bit length and a compact archive.
//
// A table object is used by one thread at a time.
#include "foundation/trelError.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelFileDataRows.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class trelTextBuffer;
struct trelFileInfo;

// How trelFileData::Use loads a table, combined with |:
//   Rows       the file must exist; its cells are read as rows.
//   Compact    the cells go to the compact store instead (read-only until
//              changed; a table the compact form cannot hold is read as rows).
//   Create     a missing file gives an empty table bound to the path, when
//              the path's folder exists.
//   AnyFolder  with Create: whether or not the folder exists.
// Only "not found" counts as missing: a file whose status cannot be read
// fails the load either way.
enum class trelUse : uint8_t {
    Rows = 0,
    Create = 1u << 0,
    AnyFolder = 1u << 1,
    Compact = 1u << 2,
};
constexpr trelUse operator|(trelUse a, trelUse b)
{
    return static_cast<trelUse>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool trel_Has(trelUse options, trelUse option)
{
    return (static_cast<uint8_t>(options) & static_cast<uint8_t>(option)) != 0;
}

class trelFileData : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    enum StoreType { kStoreNone = 0, kStoreCompact = 1, kStoreRows = 2 };
    using RowStore = trelFileDataRows;

    trelFileData();
    ~trelFileData() override;
    trelFileData(const trelFileData&) = delete;
    trelFileData& operator=(const trelFileData&) = delete;

    // Hooks set by the server core. The data cache is told the path of
    // every table written (unless the writer manages the cache itself); the
    // document kind of a file name (2 assembly, 3 part, 4 drawing, ...)
    // orders rows for SortByDocType. Without a hook nothing is told, and
    // SortByDocType logs and leaves its output alone.
    using CacheUpdateHook = std::function<void(const trelString& path)>;
    using DocTypeHook = std::function<int(trelStringView fileName)>;
    static void SetCacheUpdateHook(CacheUpdateHook hook);
    // The data cache told of a table file Flush wrote whole, with the bytes
    // written, the file as it was made (trelFileSystem's
    // ReplaceFileAtomicPieces) and the table written (ArchiveOfText);
    // while it is set, Flush tells it instead of the update hook.
    using CacheWriteHook = std::function<void(const trelString& path, std::string_view bytes,
                                              const trelFileInfo& written, const trelFileData& table)>;
    static void SetCacheWriteHook(CacheWriteHook hook);
    static void SetDocTypeHook(DocTypeHook hook);
    // Tells the data cache (through the hook) that the table file at path
    // changed on disk by other means than Flush: a restore from a backup.
    static void NotifyCacheUpdate(const trelString& path);

    // Cells: valid when 0 <= row < rows and 0 <= column < columns.
    int GetRowCount() const { return m_nRows; }
    int GetColCount() const { return m_nCols; }
    bool IsValidRow(int row) const { return row >= 0 && row < m_nRows; }
    bool IsValidCol(int column) const { return column >= 0 && column < m_nCols; }
    // False and an empty text for an invalid cell or without a store.
    bool GetCell(int row, int column, trelString& text) const;
    trelString GetCellString(int row, int column) const;
    // The cell's leading decimal integer; 0 when invalid.
    int GetCellInt(int row, int column) const;
    bool TryGetCellInt(int row, int column, int& value) const;
    bool SetCell(int row, int column, trelStringView text);
    bool SetCellInt(int row, int column, int value);
    bool ClearCell(int row, int column) { return SetCell(row, column, trelStringView()); }

    bool GetRow(int row, trelStringArray& cells) const;
    bool GetColumn(int column, trelStringArray* cells) const;
    // The row at the cursor, then the cursor moves on; false (cursor kept)
    // when the cursor is not a valid row.
    bool GetNextRow(trelStringArray& cells);
    void ResetRowCursor() { m_nRowCursor = 0; }
    int GetRowCursor() const { return m_nRowCursor; }
    void SetRowCursor(int row) { m_nRowCursor = row; }

    // Appends an empty row: n must be 0 or the column count when columns are
    // set, else above 0 (it becomes the column count). The new row count, 0
    // when refused.
    int AddRow(int n);
    bool AddRowFromArray(const trelStringArray& cells);
    // Refused for a table with rows whose column count is not 2.
    bool AddKeyValueRow(trelStringView key, trelStringView value);
    // Inserts an empty row before row (row count: at the end).
    bool InsertRow(int row, int n);
    // Removing the last row also sets the column count to 0.
    bool RemoveRow(int row);
    bool RemoveAllRows();
    // Appends an empty cell to every row; the new column count, 0 when the
    // table has no rows.
    int AddCol();
    bool RemoveCol(int column);

    // Rows whose cell in the column equals the value (without regard to case
    // unless caseSensitive); rows, when given, receives their numbers.
    int FindRows(trelStringView value, int column, std::vector<int>* rows, bool caseSensitive) const;

    // The first row from from on whose cell in the column equals the key
    // without regard to case (a cell the row lacks reads as empty); -1 when
    // none. Reads the cells where they lie: no text is made for a cell
    // whose length differs from the key's.
    int FindRowNoCase(int column, trelStringView key, int from = 0) const;

    // The key index: lower-cased cells of a column to row numbers, built on
    // demand and not kept up to date by later edits.
    bool SetIndex(int column);
    int LookupIndex(trelStringView key) const;
    // Column 1 of the key's row; empty when absent.
    trelString LookupValue(trelStringView key) const;
    // The index column written to the file's header (-1: none). Some tables
    // keep their layout number here. Does not build the index.
    void SetIndexColumn(int column) { m_nIndexColumn = column; }
    int GetIndexColumn() const { return m_nIndexColumn; }

    const trelString& GetFilePath() const { return m_strFilePath; }
    bool SetFilePath(trelStringView path)
    {
        m_strFilePath.assign(path);
        return true;
    }
    int32_t GetModifiedTime() const { return m_nModifiedTime; }
    void SetModifiedTime(int32_t time) { m_nModifiedTime = time; }
    const trelStringArray& GetHeaderLines() const { return m_headerLines; }

    // Backup and rollback: the file gets a second name, its path + "_" (a
    // hard link; a copy where the file system makes no links). The
    // destructor deletes a backup still there, unless it is kept: a
    // Rollback that fails keeps it (the journal that names it restores the
    // table at the next start), and so does KeepBackup (a journal that
    // deletes it at its commit owns it). SetBackup starts afresh.
    [[nodiscard]] bool SetBackup();
    // The backup's path: the table's path + "_".
    trelString GetBackupPath() const;
    [[nodiscard]] bool Rollback();
    bool ClearBackup();
    void KeepBackup() { m_bKeepBackup = true; }
    bool IsBackupCreated() const { return m_bBackupCreated; }
    bool IsBackupKept() const { return m_bKeepBackup; }

    // Copies the cells (the archive bytes of a compact source, deep rows of
    // a row source), the counts, the modification time, the cursor, the
    // header lines and the key index; the path too unless keepTargetPath.
    // The target keeps its own backup state, and its own index column when
    // it has one; a target without one takes the source's, so that a layout
    // number kept there survives a copy written back.
    static void Copy(const trelFileData& source, trelFileData& target, bool keepTargetPath);

    // Row numbers ordered by the document kind of the column's file names:
    // drawings, other files, assemblies, parts; each group by extension,
    // then base name, without regard to case (equal names: later row first).
    void SortByDocType(int column, std::vector<int>& order) const;
    void CopySortedByDocType(trelFileData& target) const;

    // Drops the stores and takes the archive as compact store; false when the
    // archive refuses the block (the table is then empty).
    bool AttachArchive(trelArchiveBuffer buffer);
    // The same over a block the caller owns and keeps alive.
    bool AttachArchiveView(const uint8_t* data, size_t size);
    // The same over a block others may read too (the data cache's entry):
    // the table reads it in place and never changes it. regular: the block
    // was made by a creator (trelFileDataArchive::IsRegular), so that the
    // rows a change turns it into read it in place too.
    bool AttachArchiveShared(std::shared_ptr<const trelArchiveBuffer> buffer, bool regular = false);

    void Serialize(trelMfcArchive& ar) override;
    // Appends the contents to out, for diagnostics.
    void DumpContents(trelString& out) const;

    // Loads the file at path as a compact table or as rows and binds the
    // table to it; options as trelUse above.
    [[nodiscard]] bool Use(trelStringView path, trelUse options);
    [[nodiscard]] bool Reload() { return Use(m_strFilePath, trelUse::Create | trelUse::AnyFolder | trelUse::Compact); }
    // Writes the whole file to path (the table's own path when empty),
    // replacing it whole; a table without rows deletes the file. Unless
    // skipCacheUpdate, the data cache is told.
    // The file is written with the module's atomic replace, which keeps the
    // permission bits of the file it replaces.
    [[nodiscard]] bool Flush(trelStringView path = trelStringView(), bool skipCacheUpdate = false,
                             bool noHeader = false);
    // The compact archive that reading the text Flush writes for the table
    // now (with its header, textBytes long) gives, made without that read:
    // the rows the table has not changed since it was turned from a shared
    // archive into rows are taken from that archive as they stand, the
    // others added cell by cell. False when it cannot be made so (no such
    // archive, another version, texts held otherwise than a read holds
    // them); the caller then reads the text.
    [[nodiscard]] bool ArchiveOfText(size_t textBytes, trelArchiveBuffer& out) const;
    // Whether the file at path (the table's own path when empty) already
    // holds, byte for byte, what Flush would write there now: false for a
    // table without rows, a private table (Flush would also narrow the
    // file's permission bits), a file that is not there or cannot be read.
    // A writer that finds it true may leave the file as it is.
    [[nodiscard]] bool FileHoldsText(trelStringView path = trelStringView(), bool noHeader = false);
    // A private table (secrets: passwords, keys) is written readable by its
    // owner only: a new file is 0600 before its first byte, a replaced one
    // loses its group and other bits. Not copied by Copy; off by default.
    void SetPrivateFile(bool isPrivate) { m_bPrivateFile = isPrivate; }
    bool IsPrivateFile() const { return m_bPrivateFile; }

    // A cell written scrambled: "<01>" and the scrambled value.
    trelString GetEncryptedCell(int row, int column) const;
    bool SetEncryptedCell(int row, int column, trelStringView value);

    // Store access. GetObArray(true) turns a compact table into rows (or
    // starts an empty row store); GetArchive(true) starts an empty compact
    // store unless the table holds rows.
    RowStore* GetObArray(bool create);
    const RowStore* GetObArray() const { return m_pRows.get(); }
    trelFileDataArchive* GetArchive(bool create);
    const trelFileDataArchive* GetArchive() const { return m_pArchive.get(); }
    void ClearStore();
    int GetStoreType() const { return m_nStoreType; }

private:
    // Drops the stores and takes a new archive as compact store once attach
    // has given it its block; false (the table then empty) when it refuses.
    bool AdoptArchive(const std::function<bool(trelFileDataArchive&)>& attach);
    static CacheWriteHook CurrentCacheWriteHook();
    // The archive's cells as rows of rows (which must be empty); false when
    // the archive's texts cannot be read so (rows then holds part of them).
    static bool RowsFromArchive(const trelFileDataArchive& archive, RowStore& rows);
    // The text form: the mark and header lines (which also sets the header
    // lines kept), then one row; cell is scratch room.
    void AppendHeaderText(trelString& out, bool noHeader);
    // The text of count rows from first on (views: room for their cells).
    void AppendRowsText(int first, int count, trelTextBuffer& out, trelString& cell,
                        std::vector<trelStringView>& views) const;
    // The same for rows not read from an archive in place.
    void AppendOwnRowsText(int first, int count, trelTextBuffer& out, trelString& cell,
                           std::vector<trelStringView>& views) const;
    bool LoadRows(trelStringView path);
    // About the units of the rows' text form, for room made ahead.
    size_t TextUnitsHint() const;

    int m_nRows = 0;
    int m_nCols = 0;
    int32_t m_nModifiedTime = 0;
    int m_nRowCursor = 0;
    trelStringArray m_headerLines;
    trelString m_strFilePath;
    bool m_bBackupCreated = false;
    bool m_bKeepBackup = false;
    bool m_bFileWasMissing = false;
    bool m_bPrivateFile = false;
    bool m_bBackupRenamedBack = false; // the last Rollback used the backup up
    std::unique_ptr<RowStore> m_pRows;
    std::unique_ptr<trelFileDataArchive> m_pArchive;
    int m_nStoreType = kStoreNone;
    std::unique_ptr<std::unordered_map<trelString, int>> m_pKeyIndex;
    int m_nIndexColumn = -1;
};

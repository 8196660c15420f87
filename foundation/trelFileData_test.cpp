/*
 * Checks trelFileData, a table of UTF-16 text cells that can be built in memory, read from a .trel
 * file either as rows or in a compact form read in place, changed, written back with Flush, saved
 * to and loaded from an archive, and backed up and rolled back. Each test works through the
 * FileDataTest fixture. The fixture gives a scratch folder (m_folder), the captured log (Log()),
 * file helpers (Write, Read, Utf16File) and RowsOf, whose result the tests compare as the table's
 * rows of cells. Many tests run the same steps on a compact table, a table read as rows and a
 * table built in memory, and require equal rows, lookups and written bytes.
 */
#include "foundation/trelFileData.h"

#include "foundation/trelFileDataTest.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// On a 0 x 0 table, AddRow(0) adds nothing, logs and returns 0, and AddCol also returns 0.
// AddRow(3) then sets the width to 3 and returns the row count 1. AddRow(2) is refused with 0
// because it disagrees with the width, and AddRow(0) takes the width. Three rows result, which is
// why SetCell(3, 0) fails.
TEST_F(FileDataTest, RowAndColumnRules)
{
    trelFileData table;
    EXPECT_EQ(table.AddRow(0), 0);
    EXPECT_NE(Log().find("trelFileData::AddRow(0) ()"), std::string::npos);
    EXPECT_EQ(table.AddCol(), 0);
    EXPECT_EQ(table.AddRow(3), 1);
    EXPECT_EQ(table.GetColCount(), 3);
    EXPECT_EQ(table.AddRow(2), 0);
    EXPECT_EQ(table.AddRow(0), 2);
    EXPECT_EQ(table.AddRow(3), 3);
    // A key-value row is refused while the width is 3; on the 0 x 0 table further down the same
    // call is accepted.
    EXPECT_FALSE(table.AddKeyValueRow(u"k", u"v"));
    EXPECT_TRUE(table.SetCell(1, 2, u"x"));
    EXPECT_FALSE(table.SetCell(3, 0, u"x"));
    EXPECT_FALSE(table.SetCell(0, 3, u"x"));
    EXPECT_TRUE(table.SetCellInt(0, 0, -42));
    EXPECT_EQ(table.GetCellInt(0, 0), -42);
    int value = 7;
    // An out-of-range column makes TryGetCellInt return false and zero its output, overwriting the
    // 7.
    EXPECT_FALSE(table.TryGetCellInt(0, 9, value));
    EXPECT_EQ(value, 0);

    // AddCol returns the new column count; the fourth column is empty in every row, as row 1
    // shows.
    EXPECT_EQ(table.AddCol(), 4);
    EXPECT_EQ(RowsOf(table)[1], (trelStringArray{u"", u"", u"x", u""}));
    // Removing column 0 shifts the "x" from column 2 to column 1.
    EXPECT_TRUE(table.RemoveCol(0));
    EXPECT_EQ(RowsOf(table)[0], (trelStringArray{u"", u"", u""}));
    // InsertRow takes an index from 0 to the row count: 5 is past the 3 rows, 3 appends and 0
    // prepends, so old row 1 ends up as row 2.
    EXPECT_FALSE(table.InsertRow(5, 0));
    EXPECT_TRUE(table.InsertRow(3, 0));
    EXPECT_TRUE(table.InsertRow(0, 0));
    EXPECT_EQ(table.GetRowCount(), 5);
    EXPECT_EQ(table.GetCellString(2, 1), u"x");

    // The row cursor.
    trelStringArray cells;
    // GetNextRow fills cells from the cursor's row and advances; after the last row it returns
    // false and leaves the cursor at the row count.
    table.ResetRowCursor();
    int seen = 0;
    while (table.GetNextRow(cells))
        ++seen;
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(table.GetRowCursor(), 5);

    // Removing the last row leaves 0 x 0, so the next row may set a width.
    EXPECT_TRUE(table.RemoveAllRows());
    EXPECT_EQ(table.GetColCount(), 0);
    // Accepted now because the empty table takes the row's width of 2.
    EXPECT_TRUE(table.AddKeyValueRow(u"k", u"v"));
    EXPECT_TRUE(table.RemoveRow(0));
    EXPECT_EQ(table.GetColCount(), 0);
    // With the width back at 0, the inserted row's width of 2 becomes the table's.
    EXPECT_TRUE(table.InsertRow(0, 2));
    EXPECT_EQ(table.GetColCount(), 2);
    // Only row 0 exists.
    EXPECT_FALSE(table.RemoveRow(1));

    trelStringArray column;
    // A null output is refused even for a valid column.
    EXPECT_FALSE(table.GetColumn(0, nullptr));
    // The column of the single row holds one empty cell.
    EXPECT_TRUE(table.GetColumn(1, &column));
    EXPECT_EQ(column, trelStringArray{u""});
}

// Rows read from a file keep their cells in the file's text until a row is
// changed: every change gives what the same change gives rows built in
// memory, and a copy's changes never reach its source.
TEST_F(FileDataTest, RowsReadFromAFileChangeLikeRowsBuiltInMemory)
{
    const trelString path = m_folder.Sub(u"read.trel");
    // The escapes "[\t]", "[\#]" and "[\n]" read as a tab, "#" and a newline. The short line is
    // padded with empty cells to three, and the empty line gives no row, so the file matches the
    // four rows built below.
    Write(path, Utf16File(u"#D4\t3\r\na\t[\\t]b\tc\r\nshort\r\n\r\nx\ty\tz[\\#]\r\n[\\n]\t\tlast\r\n"));
    trelFileData read;
    ASSERT_TRUE(read.Use(path, trelUse::Rows));
    trelFileData built;
    for (const trelStringArray& row :
         Rows{{u"a", u"\tb", u"c"}, {u"short", u"", u""}, {u"x", u"y", u"z#"}, {u"\n", u"", u"last"}})
        built.AddRowFromArray(row);
    // Both tables must start equal, or the steps below would compare from different starting
    // points.
    ASSERT_EQ(RowsOf(read), RowsOf(built));

    // Serializes a table into memory and returns the bytes as hex, so the archive forms of read
    // and built can be compared.
    auto objectForm = [](trelFileData& table) {
        trelMemoryByteSink sink;
        trelMfcArchive ar(sink);
        table.Serialize(ar);
        return trel_BytesToHex(sink.Bytes());
    };
    struct Step {
        const char* what;
        std::function<void(trelFileData&)> change;
    } steps[] = {
        {"a cell set", [](trelFileData& t) { EXPECT_TRUE(t.SetCell(2, 1, u"Y")); }},
        {"a cell past a short line's text set", [](trelFileData& t) { EXPECT_TRUE(t.SetCell(1, 2, u"end")); }},
        {"a row inserted and filled",
         [](trelFileData& t) {
             EXPECT_TRUE(t.InsertRow(1, 0));
             EXPECT_TRUE(t.SetCell(1, 0, u"new"));
         }},
        {"an unchanged row removed", [](trelFileData& t) { EXPECT_TRUE(t.RemoveRow(0)); }},
        {"a row appended",
         [](trelFileData& t) {
             EXPECT_TRUE(t.AddRowFromArray({u"p", u"q", u"r"}));
         }},
        {"the last column removed", [](trelFileData& t) { EXPECT_TRUE(t.RemoveCol(2)); }},
        {"a column added", [](trelFileData& t) { EXPECT_EQ(t.AddCol(), 3); }},
        {"a cell of the added column set", [](trelFileData& t) { EXPECT_TRUE(t.SetCell(3, 2, u"w")); }},
        {"a middle column removed", [](trelFileData& t) { EXPECT_TRUE(t.RemoveCol(1)); }},
    };
    // The steps add up: read and built take every step in order. Each copy is taken from read as
    // the earlier steps left it, so every step is tried on a fresh copy before read itself
    // changes.
    for (const Step& step : steps) {
        trelFileData copy;
        trelFileData::Copy(read, copy, false);
        const Rows kept = RowsOf(read);
        step.change(copy);
        step.change(built);
        EXPECT_EQ(RowsOf(copy), RowsOf(built)) << step.what;
        // The source's rows are saved before the change, so this check shows the copy shares no
        // cell with its source.
        EXPECT_EQ(RowsOf(read), kept) << step.what << ": the copy's change stays in the copy";
        step.change(read);
        ASSERT_EQ(RowsOf(read), RowsOf(built)) << step.what;
        // After each step the archive forms must also match, so a table read from a file and then
        // changed saves the same bytes as a built one.
        EXPECT_EQ(objectForm(read), objectForm(built)) << step.what;
        trelString dumpRead, dumpBuilt;
        read.DumpContents(dumpRead);
        built.DumpContents(dumpBuilt);
        // The first dump line names the file, which only read has, so only the lines after it are
        // compared.
        EXPECT_EQ(dumpRead.substr(dumpRead.find(u'\n')), dumpBuilt.substr(dumpBuilt.find(u'\n'))) << step.what;
    }
    // read writes back to the file it was read from; built has no path and is given one.
    ASSERT_TRUE(read.Flush());
    const trelString builtPath = m_folder.Sub(u"built.trel");
    ASSERT_TRUE(built.Flush(builtPath));
    EXPECT_EQ(Read(path), Read(builtPath));
    // Tracing the nine steps gives this text: five rows remain, and removing columns 2 and 1
    // leaves two columns. The "w" set in the added column ends up in column 1 of the row whose
    // first cell is a newline, and that newline is written back escaped as "[\n]".
    EXPECT_EQ(Read(path), Utf16File(u"#D5\t2\r\nnew\t\r\nshort\t\r\nx\t\r\n[\\n]\tw\r\np\t\r\n"));
}

TEST_F(FileDataTest, FindAndKeyIndex)
{
    trelFileData table;
    for (const char16_t* name : {u"Admin", u"bob", u"admin"})
        table.AddKeyValueRow(name, trelString(u"v-") + name);
    // The 99 shows that FindRows replaces the output vector rather than appending to it.
    std::vector<int> rows = {99};
    // With false as the last argument, letter case is ignored and rows 0 and 2 match; with true
    // only the exact "admin" in row 2 matches.
    EXPECT_EQ(table.FindRows(u"ADMIN", 0, &rows, false), 2);
    EXPECT_EQ(rows, (std::vector<int>{0, 2}));
    EXPECT_EQ(table.FindRows(u"admin", 0, &rows, true), 1);
    EXPECT_EQ(rows, std::vector<int>{2});
    // Column 5 does not exist: the count is 0 and the output is emptied.
    EXPECT_EQ(table.FindRows(u"x", 5, &rows, false), 0);
    EXPECT_TRUE(rows.empty());

    EXPECT_EQ(table.LookupIndex(u"bob"), -1) << "no index yet";
    // "Admin" and "admin" fold to one key, so SetIndex returns false and logs the duplicate. The
    // index is still built, and "ADMIN" finds row 0, the first of the two.
    EXPECT_FALSE(table.SetIndex(0));
    EXPECT_NE(Log().find("trelFileData::SetIndex(0) () on indexKey: admin"), std::string::npos);
    EXPECT_EQ(table.LookupIndex(u"ADMIN"), 0);
    EXPECT_EQ(table.LookupIndex(u"bob"), 1);
    // With the duplicate row gone, the index builds without complaint.
    EXPECT_TRUE(table.RemoveRow(2));
    EXPECT_TRUE(table.SetIndex(0));
    // LookupValue finds the key's row through the index and returns its column 1 cell; an absent
    // key gives an empty text.
    EXPECT_EQ(table.LookupValue(u"BOB"), u"v-bob");
    EXPECT_EQ(table.LookupValue(u"carol"), u"");
    // Column 2 is past the table's two columns.
    EXPECT_FALSE(table.SetIndex(2));
}

TEST_F(FileDataTest, FindRowNoCaseFindsWhatACellByCellSearchFinds)
{
    // Keys of every kind of cell: letter case, empty, a short row's missing
    // cell, a text of 255 bytes or more, escapes, the same length as a key
    // but other letters. Read as rows and compact, its pool at an odd and
    // at an even offset (with and without an index line).
    const trelString longName(200, u'N');
    const trelString body = u"Alpha\tx\r\n"
                            u"beta\r\n" // a short row: its second cell is missing
                            u"\tempty key\r\n"
                            u"ALPHA\ty\r\n" +
                            longName + u"\tlong\r\n" + u"ta[\\t]b\tescaped\r\nalphb\tz\r\n" +
                            u"\u212Aelvin\t\u00C4rger\r\n"; // KELVIN SIGN folds to 'k'
    const trelString keys[] = {u"alpha",  u"ALPHA",  u"beta",       u"",           u"x",       u"y",
                               longName,  u"ta\tb",  u"alphb",      u"alph",       u"missing", trelString(200, u'n'),
                               u"KELVIN", u"kelvin", u"\u00E4RGER", u"\u00E4rgerx"};
    const trelString path = m_folder.Sub(u"find.trel");
    for (const trelString& header : {trelString(u"#D8\t2\r\n"), trelString(u"#0\r\n#D8\t2\r\n")}) {
        Write(path, Utf16File(header + body));
        for (const bool compact : {false, true}) {
            trelFileData table;
            // Store(compact) picks the compact or the row store, so both stores are held to the
            // same reference scan.
            ASSERT_TRUE(table.Use(path, Store(compact)));
            for (const trelString& key : keys) {
                for (int column : {0, 1, 2}) {
                    for (int from : {-1, 0, 1, 4, 8}) {
                        // The expected row comes from a plain scan. A start of -1 counts as row 0,
                        // and each cell is read with GetCell and compared with trel_EqualsNoCase.
                        // A column at or past GetColCount never matches, so column 2 always
                        // expects -1.
                        int expected = -1;
                        trelString cell;
                        for (int r = std::max(from, 0); r < table.GetRowCount() && expected < 0; ++r) {
                            table.GetCell(r, column, cell);
                            if (column < table.GetColCount() && trel_EqualsNoCase(cell, key))
                                expected = r;
                        }
                        EXPECT_EQ(table.FindRowNoCase(column, key, from), expected)
                            << (compact ? "compact " : "rows ") << trel_Utf16ToUtf8(key) << " " << column << " "
                            << from;
                    }
                }
            }
        }
    }
}

TEST_F(FileDataTest, CompactTablesAreReadInPlaceAndTurnIntoRowsOnChange)
{
    const trelString path = m_folder.Sub(u"c.trel");
    // Reads work in place: SetIndex, LookupValue and FindRows (here with no output vector,
    // returning only the count) leave the store compact.
    Write(path, Utf16File(u"#D2\t2\r\nk1\tv1\r\nK2\tv2\r\n"));
    trelFileData table;
    ASSERT_TRUE(table.Use(path, trelUse::Compact));
    EXPECT_EQ(table.GetStoreType(), trelFileData::kStoreCompact);
    EXPECT_TRUE(table.SetIndex(0));
    // "k2" finds "K2" because the index ignores letter case.
    EXPECT_EQ(table.LookupValue(u"k2"), u"v2");
    EXPECT_EQ(table.FindRows(u"v1", 1, nullptr, false), 1);
    EXPECT_EQ(table.GetStoreType(), trelFileData::kStoreCompact);

    // The first change turns the compact store into rows.
    EXPECT_TRUE(table.SetCell(0, 1, u"new"));
    EXPECT_EQ(table.GetStoreType(), trelFileData::kStoreRows);
    EXPECT_EQ(RowsOf(table), (Rows{{u"k1", u"new"}, {u"K2", u"v2"}}));
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    table.Serialize(ar);
    // The archive's first byte marks the store: it is 2 once the table holds rows, while a compact
    // stream starts with 1.
    EXPECT_EQ(static_cast<uint8_t>(sink.Bytes()[0]), 2);
}

// A compact table changed turns into rows that hold every cell it held:
// empty cells, a text long enough to end with a terminator, escaped
// characters; written back, it gives the bytes a table read as rows and
// changed the same way gives. An archive whose texts lie at odd offsets (no
// writer makes one) turns into the same rows.
TEST_F(FileDataTest, CompactTablesChangedKeepEveryOtherCell)
{
    const trelString path = m_folder.Sub(u"cells.trel");
    const trelString longText(300, u'L');
    // The rows hold empty cells, a 300-character text, and an escaped tab and "#".
    Write(path, Utf16File(u"#D3\t3\r\na\t\tc[\\t]d\r\n\t" + longText + u"\t[\\#]x\r\nlast\t\t\r\n"));
    trelFileData compact, rows;
    ASSERT_TRUE(compact.Use(path, trelUse::Compact));
    ASSERT_EQ(compact.GetStoreType(), trelFileData::kStoreCompact);
    ASSERT_TRUE(rows.Use(path, trelUse::Rows));
    // The same change is made on both tables, so any cell lost when the compact table turns into
    // rows shows in the comparison.
    for (trelFileData* table : {&compact, &rows})
        ASSERT_TRUE(table->SetCell(1, 0, u"changed"));
    EXPECT_EQ(compact.GetStoreType(), trelFileData::kStoreRows);
    EXPECT_EQ(RowsOf(compact), (Rows{{u"a", u"", u"c\td"}, {u"changed", longText, u"#x"}, {u"last", u"", u""}}));
    EXPECT_EQ(RowsOf(compact), RowsOf(rows));
    // Both tables flush to the same path one after the other, and the second write must give the
    // first write's bytes.
    ASSERT_TRUE(rows.Flush());
    const std::string fromRows = Read(path);
    ASSERT_TRUE(compact.Flush());
    EXPECT_EQ(Read(path), fromRows);

    // Version 5, one row of two cells, "ab" and "c" at pool offsets 1 and 7.
    trelFileData odd;
    // AttachArchive takes the given bytes as a compact archive instead of a file.
    ASSERT_TRUE(odd.AttachArchive({0x85, 30,  0, 0,   0, 1, 0, 0,   2,          // header, rows, columns
                                   1,    0,   0, 0,   0, 7, 0, 0,   0, 0,       // cell table
                                   0,    'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0})); // pool
    EXPECT_EQ(RowsOf(odd), (Rows{{u"ab", u"c"}}));
    // Changing cell 1 turns the table into rows, and "ab", read from its odd offset, must survive
    // the change.
    ASSERT_TRUE(odd.SetCell(0, 1, u"d"));
    EXPECT_EQ(RowsOf(odd), (Rows{{u"ab", u"d"}}));
}

TEST_F(FileDataTest, CopyKeepsWhatThePartsSay)
{
    const trelString path = m_folder.Sub(u"src.trel");
    Write(path, Utf16File(u"#4\r\n#D1\t2\r\na\tb\r\n"));
    // Both stores run from the same file, which is restored between passes.
    for (bool compact : {true, false}) {
        trelFileData source;
        ASSERT_TRUE(source.Use(path, Store(compact)));
        ASSERT_TRUE(source.SetIndex(0));

        // A plain target takes the path and the layout number kept in the
        // index column, so that writing the copy back keeps the number.
        trelFileData copy;
        // With false, the copy takes the source's path and index column.
        trelFileData::Copy(source, copy, false);
        EXPECT_EQ(copy.GetStoreType(), source.GetStoreType());
        EXPECT_EQ(copy.GetFilePath(), path);
        EXPECT_EQ(copy.LookupIndex(u"A"), 0);
        EXPECT_EQ(copy.GetIndexColumn(), 4);
        copy.SetCell(0, 1, u"c");
        // Flush writes to the copied path, so it overwrites the source's file.
        ASSERT_TRUE(copy.Flush());
        EXPECT_EQ(Read(path), Utf16File(u"#4\r\n#D1\t2\r\na\tc\r\n"));
        // Restores the file for the next pass.
        Write(path, Utf16File(u"#4\r\n#D1\t2\r\na\tb\r\n"));
        EXPECT_EQ(source.GetCellString(0, 1), u"b") << "the copy is deep";

        // A target with its own index column and path keeps both.
        trelFileData own;
        // The target's own index column and path are set before Copy; with true as the third
        // argument, Copy replaces only the rows.
        own.SetIndexColumn(1);
        own.SetFilePath(u"\\elsewhere.trel");
        trelFileData::Copy(source, own, true);
        EXPECT_EQ(own.GetIndexColumn(), 1);
        EXPECT_EQ(own.GetFilePath(), u"\\elsewhere.trel");
        EXPECT_EQ(RowsOf(own), (Rows{{u"a", u"b"}}));
    }
}

TEST_F(FileDataTest, SortByDocType)
{
    trelFileData table;
    for (const char16_t* name : {u"p.part", u"a.asm", u"notes.txt", u"d.drw", u"B.part", u"b.part"})
        table.AddRowFromArray({name});
    std::vector<int> order;
    // With no document-type hook set, SortByDocType logs and leaves order empty.
    table.SortByDocType(0, order);
    EXPECT_TRUE(order.empty());
    EXPECT_NE(Log().find("trelFileData::SortByDocType(0), Object Manager is NULL."), std::string::npos);

    // The hook is set through the class, not this table, and maps a cell's name to a type number
    // used for ordering.
    trelFileData::SetDocTypeHook([](trelStringView name) {
        const trelString n(name);
        if (n.ends_with(u".asm"))
            return 2;
        if (n.ends_with(u".part"))
            return 3;
        if (n.ends_with(u".drw"))
            return 4;
        return 0;
    });
    table.SortByDocType(0, order);
    // Drawing, text file, assembly, then parts by base name; "B.part" and
    // "b.part" are equal keys and come out in reverse row order.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 5, 4, 0}));

    trelFileData sorted;
    // CopySortedByDocType fills the target in the sorted order: d.drw (row 3) comes first and
    // p.part (row 0) last.
    table.CopySortedByDocType(sorted);
    EXPECT_EQ(sorted.GetCellString(0, 0), u"d.drw");
    EXPECT_EQ(sorted.GetCellString(5, 0), u"p.part");
}

TEST_F(FileDataTest, BackupAndRollback)
{
    const trelString path = m_folder.Sub(u"b.trel");
    // The backup's name is the table's path with "_" appended.
    const trelString backup = path + u"_";
    {
        // A backup of a missing file: the rollback deletes what was written
        // since and reloads an empty table.
        trelFileData table;
        // Create lets Use accept a path with no file yet, so SetBackup has no file to save.
        ASSERT_TRUE(table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact));
        ASSERT_TRUE(table.SetBackup());
        table.AddRowFromArray({u"new"});
        ASSERT_TRUE(table.Flush());
        ASSERT_TRUE(table.Rollback());
        // Rolling back to a backup taken when no file existed deletes the file Flush wrote.
        EXPECT_FALSE(trelFileSystem::Exists(path));
        EXPECT_EQ(table.GetRowCount(), 0);
    }
    EXPECT_FALSE(trelFileSystem::Exists(backup)) << "the destructor clears the backup";

    trelFileData table;
    table.AddRowFromArray({u"old"});
    table.SetFilePath(path);
    ASSERT_TRUE(table.Flush());
    // SetBackup is taken after the first Flush, so the backup holds "old".
    ASSERT_TRUE(table.SetBackup());
    EXPECT_EQ(Read(backup), Read(path));
    // The change is written, then undone from the backup both on disk and in memory.
    table.SetCell(0, 0, u"changed");
    ASSERT_TRUE(table.Flush());
    ASSERT_TRUE(table.Rollback());
    EXPECT_EQ(table.GetCellString(0, 0), u"old");
    EXPECT_TRUE(table.ClearBackup());
    EXPECT_FALSE(trelFileSystem::Exists(backup));

    // A rollback without SetBackup warns and still restores an existing backup.
    Write(backup, Utf16File(u"#D1\t1\r\nfrom backup\r\n"));
    trelFileData other;
    // other reads the file the last rollback left, which holds "old".
    ASSERT_TRUE(other.Use(path, trelUse::Compact));
    ASSERT_TRUE(other.Rollback());
    EXPECT_NE(Log().find("trelFileData::Rollback() -- Warning: Backup not necessarily created."), std::string::npos);
    EXPECT_EQ(other.GetCellString(0, 0), u"from backup");
    // ClearBackup without SetBackup logs its logic error.
    EXPECT_TRUE(other.ClearBackup());
    EXPECT_NE(Log().find("trelFileData::ClearBackup() -- Logic error"), std::string::npos);
    EXPECT_FALSE(other.ClearBackup()) << "no backup file left to delete";

    // No path: refused and logged; a rollback without a backup file fails.
    trelFileData unbound;
    EXPECT_FALSE(unbound.SetBackup());
    EXPECT_NE(Log().find("trelFileData::SetBackup() -- No internal filename specified."), std::string::npos);
    // other's backup file was deleted above, so this rollback finds nothing and logs the failure.
    EXPECT_FALSE(other.Rollback());
    EXPECT_NE(Log().find("Unable to rollback. Unable to access file"), std::string::npos);
}

// The backup is a second name of the table (a stale one is replaced): a
// write replaces the table and leaves the old bytes under the backup; a
// rollback of a table never written since leaves it as it is, and no
// backup beside it.
TEST_F(FileDataTest, BackupIsALinkThatKeepsTheOldTableUntilTheRollback)
{
    const trelString path = m_folder.Sub(u"l.trel");
    const trelString backup = path + u"_";
    trelFileData table;
    table.AddRowFromArray({u"old"});
    table.SetFilePath(path);
    ASSERT_TRUE(table.Flush());
    const std::string old = Read(path);
    // A stale file under the backup name, which SetBackup must replace.
    Write(backup, "stale");
    ASSERT_TRUE(table.SetBackup());
    trelFileInfo tableInfo, backupInfo;
    // GetInfo returns 0 on success; an equal fileId means both names lead to one file.
    ASSERT_EQ(trelFileSystem::GetInfo(path, tableInfo), 0u);
    ASSERT_EQ(trelFileSystem::GetInfo(backup, backupInfo), 0u);
    EXPECT_EQ(backupInfo.fileId, tableInfo.fileId);

    // Never written since: the rollback only removes the second name.
    ASSERT_TRUE(table.Rollback());
    EXPECT_FALSE(trelFileSystem::Exists(backup));
    EXPECT_EQ(Read(path), old);

    // The backup can keep the old bytes after Flush only if Flush puts a new file under the
    // table's name; writing into the shared file would change both names.
    ASSERT_TRUE(table.SetBackup());
    table.SetCell(0, 0, u"changed");
    ASSERT_TRUE(table.Flush());
    EXPECT_EQ(Read(backup), old);
    ASSERT_TRUE(table.Rollback());
    // The rollback puts the backup's file back under the table's name, removes the second name and
    // reloads "old".
    EXPECT_EQ(Read(path), old);
    EXPECT_FALSE(trelFileSystem::Exists(backup));
    EXPECT_EQ(table.GetCellString(0, 0), u"old");
}

TEST_F(FileDataTest, ObjectFormGoldenBytes)
{
    trelFileData table;
    // The first row has an empty cell, so the golden bytes cover both empty and filled texts.
    table.AddRowFromArray({u"a", u""});
    table.AddRowFromArray({u"bc", u"d"});
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    table.Serialize(ar);
    const std::string expected = trel_HexToBytes("02 02 00"
                                                 "FF FF 00 00 0C 00") +
                                 "CStringArray" +
                                 trel_HexToBytes("02 00 FF FE FF 01 61 00 FF FE FF 00"
                                                 "01 80 02 00 FF FE FF 02 62 00 63 00 FF FE FF 01 64 00"
                                                 "02 00 00 00 02 00 00 00");
    // Comparing as hex makes a mismatch readable byte by byte.
    EXPECT_EQ(trel_BytesToHex(sink.Bytes()), trel_BytesToHex(expected));

    trelFileData empty;
    trelMemoryByteSink emptySink;
    trelMfcArchive emptyAr(emptySink);
    empty.Serialize(emptyAr);
    // An empty table has its own fixed form.
    EXPECT_EQ(trel_BytesToHex(emptySink.Bytes()), "02 00 00 00 00 00 00 00 00 00 00");

    // Read back; also as an object of its own class.
    trelMemoryByteSource source(expected);
    trelMfcArchive in(source);
    trelFileData back;
    // Serialize reads when the archive wraps a source; the rows read back must equal the table
    // written.
    back.Serialize(in);
    EXPECT_EQ(RowsOf(back), RowsOf(table));

    trelMemoryByteSink objectSink;
    trelMfcArchive objectAr(objectSink);
    // WriteObject and ReadObjectOf save and restore the table as an object of its class; a null
    // result stops the test before it is dereferenced.
    objectAr.WriteObject(&table);
    trelMemoryByteSource objectSource(objectSink.Bytes());
    trelMfcArchive objectIn(objectSource);
    std::unique_ptr<trelFileData> object = objectIn.ReadObjectOf<trelFileData>();
    ASSERT_TRUE(object);
    EXPECT_EQ(RowsOf(*object), RowsOf(table));
}

TEST_F(FileDataTest, ObjectFormCompactAndDamagedStreams)
{
    // Marker 1: a compact archive (one cell "ab").
    const std::string archive = trel_HexToBytes("83 0E 00 00 00 01 10 00 00 04 61 00 62 00");
    const std::string compact =
        trel_HexToBytes("01 0E 00 00 00") + archive + trel_HexToBytes("01 00 00 00 01 00 00 00");
    {
        trelMemoryByteSource source(compact);
        trelMfcArchive ar(source);
        trelFileData table;
        table.Serialize(ar);
        // A compact stream loads as a compact table whose one cell is readable.
        EXPECT_EQ(table.GetStoreType(), trelFileData::kStoreCompact);
        EXPECT_EQ(RowsOf(table), (Rows{{u"ab"}}));
    }
    const std::string rowTag = trel_HexToBytes("FF FF 00 00 0C 00") + "CStringArray";
    // Each case names one way a stream breaks; "cut short" is the valid compact stream with its
    // last byte dropped.
    struct Case {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"unknown marker", trel_HexToBytes("03 00 00")},
        {"unknown class", trel_HexToBytes("02 01 00 FF FF 00 00 05 00") + "Nosuc"},
        {"a table where rows are expected", trel_HexToBytes("02 01 00 FF FF 01 00 0C 00") + "trelFileData"},
        {"null row", trel_HexToBytes("02 01 00 00 00 00 00 00 00 00 00 00 00")},
        {"back-reference for a row",
         trel_HexToBytes("02 02 00") + rowTag + trel_HexToBytes("01 00 FF FE FF 00 02 00 01 00 00 00 02 00 00 00")},
        {"row count disagrees",
         trel_HexToBytes("02 01 00") + rowTag + trel_HexToBytes("01 00 FF FE FF 00 01 00 00 00 02 00 00 00")},
        {"column count disagrees",
         trel_HexToBytes("02 01 00") + rowTag + trel_HexToBytes("01 00 FF FE FF 00 02 00 00 00 01 00 00 00")},
        {"4 G rows announced", trel_HexToBytes("02 FF FF FE FF FF FF") + rowTag},
        {"a row of 4 G cells", trel_HexToBytes("02 01 00") + rowTag + trel_HexToBytes("FF FF FE FF FF FF 00")},
        {"compact block larger than the stream", trel_HexToBytes("01 FF FF FF 7F 83")},
        {"compact block refused", trel_HexToBytes("01 05 00 00 00 80 05 00 00 00 00 00 00 00 00 00 00 00")},
        {"compact counts disagree",
         trel_HexToBytes("01 0E 00 00 00") + archive + trel_HexToBytes("02 00 00 00 01 00 00 00")},
        {"cut short", compact.substr(0, compact.size() - 1)},
    };
    // Each table first holds the row "kept", so the check can tell an unchanged table from one
    // that a failed load cleared or partly filled.
    for (const Case& c : damaged) {
        trelFileData table;
        table.AddRowFromArray({u"kept"});
        trelMemoryByteSource source(c.bytes);
        trelMfcArchive ar(source);
        // Every damaged stream must raise trelArchiveException instead of loading.
        EXPECT_THROW(table.Serialize(ar), trelArchiveException) << c.what;
        EXPECT_EQ(RowsOf(table), (Rows{{u"kept"}})) << c.what << ": the table is unchanged";
    }
}

TEST_F(FileDataTest, DumpContents)
{
    trelFileData table;
    trelString text;
    // With no file, rows or archive, the dump reports each as missing and gives store type 0.
    table.DumpContents(text);
    EXPECT_EQ(text, u"No file associated with trelFileData object.\nRows: 0 Cols: 0 Store Type: 0\n"
                    u"GetObArray() is NULL.\nGetArchive() is NULL\n");
    table.AddRowFromArray({u"a", u"b"});
    table.SetFilePath(u"\\t.trel");
    text.clear();
    // With rows, each row is printed on its own line with a tab after every cell, where the empty
    // table's dump had its object-array line.
    table.DumpContents(text);
    EXPECT_EQ(text, u"Contents of trelFileData (\\t.trel)\nRows: 1 Cols: 2 Store Type: 2\na\tb\t\n"
                    u"GetArchive() is NULL\n");
}

TEST_F(FileDataTest, ScrambledCells)
{
    trelFileData table;
    // The cells cover an empty text, a bare "<01>", "<01>" inside a text, and a plain text.
    table.AddRowFromArray({u"", u"<01>", u"x<01>y", u"plain"});
    // SetEncryptedCell stores a scrambled text that starts with "<01>" and does not contain the
    // plain text; column 4 is past the four columns.
    EXPECT_TRUE(table.SetEncryptedCell(0, 0, u"secret"));
    EXPECT_FALSE(table.SetEncryptedCell(0, 4, u"secret"));
    const trelString stored = table.GetCellString(0, 0);
    EXPECT_EQ(stored.substr(0, 4), u"<01>");
    EXPECT_EQ(stored.find(u"secret"), trelString::npos);

    // Through the file and back.
    const trelString path = m_folder.Sub(u"users.trel");
    // The table is flushed to a new path and read back compact, so the scrambled text must survive
    // the file form.
    ASSERT_TRUE(table.Flush(path));
    trelFileData back;
    ASSERT_TRUE(back.Use(path, trelUse::Compact));
    struct Case {
        int column;
        trelString value;
    } cases[] = {{0, u"secret"}, {1, u""}, {2, u"x<01>y"}, {3, u"plain"}, {9, u""}};
    // GetEncryptedCell returns the plain text of a scrambled cell and an empty text for a bare
    // "<01>". Texts not starting with "<01>", such as "x<01>y" and "plain", come back unchanged,
    // and a column out of range gives an empty text.
    for (const Case& c : cases)
        EXPECT_EQ(back.GetEncryptedCell(0, c.column), c.value) << c.column;
}

#include "foundation/trelFileData.h"

#include "foundation/trelFileDataArchiveCreator.h"

#include "foundation/trelFileDataTest.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST_F(FileDataTest, TextFormGoldenBytesAndReadBack)
{
    trelFileData table;
    table.AddRowFromArray({u"a", u"b#", u"c"});
    table.AddRowFromArray({u"d", u"e\tf", u""});
    table.SetIndexColumn(0);
    std::vector<trelString> told;
    trelFileData::SetCacheUpdateHook([&](const trelString& path) { told.push_back(path); });
    const trelString path = m_folder.Sub(u"t.trel");
    ASSERT_TRUE(table.Flush(path));
    EXPECT_EQ(told, std::vector<trelString>{path});

    EXPECT_EQ(trel_BytesToHex(Read(path)),
              "FF FE "
              "23 00 30 00 0D 00 0A 00 "                                            // #0
              "23 00 44 00 32 00 09 00 33 00 0D 00 0A 00 "                          // #D2 TAB 3
              "61 00 09 00 62 00 5B 00 5C 00 23 00 5D 00 09 00 63 00 0D 00 0A 00 "  // a TAB b[\#] TAB c
              "64 00 09 00 65 00 5B 00 5C 00 74 00 5D 00 66 00 09 00 0D 00 0A 00"); // d TAB e[\t]f TAB
    EXPECT_EQ(table.GetHeaderLines(), (trelStringArray{u"0", u"D2\t3"}));

    for (bool compact : {true, false}) {
        trelFileData back;
        ASSERT_TRUE(back.Use(path, Store(compact)));
        EXPECT_EQ(back.GetStoreType(), compact ? trelFileData::kStoreCompact : trelFileData::kStoreRows);
        EXPECT_EQ(back.GetIndexColumn(), 0);
        EXPECT_EQ(RowsOf(back), RowsOf(table)) << compact;
        EXPECT_EQ(back.GetFilePath(), path);
    }

    // A flush with skipCacheUpdate tells nobody; without a hook nothing breaks.
    told.clear();
    ASSERT_TRUE(table.Flush(path, true, false));
    EXPECT_TRUE(told.empty());
    trelFileData::SetCacheUpdateHook(nullptr);
    ASSERT_TRUE(table.Flush(path));
}

TEST_F(FileDataTest, CellTextSurvivesTheTextForm)
{
    // CR stays (only the CR before a line's LF goes); "[" is not escaped, so
    // a literal escape text written by a client reads back as its character.
    trelFileData table;
    table.AddRowFromArray({u"a\rb", u"c\r", u"[x]", u"#lead", u"line\nbreak", u"[\\t]"});
    const trelString path = m_folder.Sub(u"cr.trel");
    ASSERT_TRUE(table.Flush(path));
    const Rows expected = {{u"a\rb", u"c\r", u"[x]", u"#lead", u"line\nbreak", u"\t"}};
    for (bool compact : {true, false}) {
        trelFileData back;
        ASSERT_TRUE(back.Use(path, Store(compact)));
        EXPECT_EQ(RowsOf(back), expected) << compact;
    }
    // Longer cells: characters to escape at the eighth and ninth place, side
    // by side, and a cell of them only.
    trelFileData longer;
    longer.AddRowFromArray({u"1234567\t89#\nabcdefgh", u"\t\t\t\t\t\t\t\t#"});
    ASSERT_TRUE(longer.Flush(path));
    EXPECT_TRUE(Read(path) == Utf16File(u"#D1\t2\r\n"
                                        u"1234567[\\t]89[\\#][\\n]abcdefgh\t"
                                        u"[\\t][\\t][\\t][\\t][\\t][\\t][\\t][\\t][\\#]\r\n"));
}

TEST_F(FileDataTest, BothReadersUndoTheEscapesOfAFileAlike)
{
    // File text as a client may write it: escapes side by side, a '[' before
    // one, escape-like texts that are none, one cut at the cell's end, and a
    // long cell whose escape brings it to 127 characters.
    struct Cell {
        trelString file;
        trelString read;
    } cells[] = {
        {u"[\\t][\\n][\\#]", u"\t\n#"},
        {u"[[\\t]", u"[\t"},
        {u"[\\[\\n]]", u"[\\\n]"},
        {u"[\\x]", u"[\\x]"},
        {u"a[\\t", u"a[\\t"},
        {u"[\\#]]", u"#]"},
        {u"[", u"["},
        {trelString(126, u'x') + u"[\\n]", trelString(126, u'x') + u"\n"},
        {trelString(300, u'y') + u"[\\t]z", trelString(300, u'y') + u"\tz"},
    };
    for (int columns : {1, 3}) {
        trelString text = trel_Format(u"#D%d\t%d\r\n", static_cast<int>(std::size(cells)), columns);
        Rows expected;
        for (const Cell& c : cells) {
            text += c.file;
            trelStringArray row{c.read};
            for (int i = 1; i < columns; ++i) {
                text += u"\t" + c.file;
                row.push_back(c.read);
            }
            text += u"\r\n";
            expected.push_back(row);
        }
        const trelString path = m_folder.Sub(u"esc.trel");
        Write(path, Utf16File(text));
        for (bool compact : {true, false}) {
            trelFileData table;
            ASSERT_TRUE(table.Use(path, Store(compact)));
            EXPECT_EQ(table.GetStoreType(), compact ? trelFileData::kStoreCompact : trelFileData::kStoreRows);
            EXPECT_EQ(RowsOf(table), expected) << columns << (compact ? " (compact)" : " (rows)");
        }
    }
}

TEST_F(FileDataTest, LargeFilesReadAlikeByBothReaders)
{
    // Files large enough that the compact reader moves the texts within its
    // own block: cells with escapes, long texts with and without them, empty
    // cells; then the same file spoilt in ways that send the compact reader
    // back to the rows (a short line late in the file, a '#' starting a
    // line, a NUL in a long text, an odd last byte, lines ending in LF only).
    const trelString pieces[] = {
        u"plain",   u"", u"a[\\t]b", u"[\\#]x[\\n]", u"[", trelString(130, u'l'), trelString(126, u'e') + u"[\\n]",
        u"tail[\\t"};
    const trelString values[] = {
        u"plain", u"", u"a\tb", u"#x\n", u"[", trelString(130, u'l'), trelString(126, u'e') + u"\n", u"tail[\\t"};
    constexpr int kRows = 6000, kCols = 5;
    trelString text = trel_Format(u"#1\r\n#D%d\t%d\r\n", kRows, kCols);
    Rows expected;
    size_t middle = 0, middleEnd = 0; // where the middle row begins and ends
    for (int r = 0; r < kRows; ++r) {
        if (r == kRows / 2)
            middle = text.size();
        if (r == kRows / 2 + 1)
            middleEnd = text.size();
        trelStringArray row;
        for (int c = 0; c < kCols; ++c) {
            const size_t k = static_cast<size_t>(r * 7 + c * 3) % std::size(pieces);
            if (c > 0)
                text += u'\t';
            text += pieces[k];
            row.push_back(values[k]);
        }
        text += u"\r\n";
        expected.push_back(row);
    }
    ASSERT_GT(text.size() * 2, 512u * 1024);
    // The middle row replaced by one with a text longer than the reader
    // looks ahead and lone CRs.
    const trelString longRow = trelString(150000, u'q') + u"\t\r\t[\\#]\t\r\t\r\r\n";
    Rows withLongRow = expected;
    withLongRow[kRows / 2] = {trelString(150000, u'q'), u"\r", u"#", u"\r", u"\r"};
    struct Variant {
        const char* what;
        std::string bytes;
        const Rows* regular; // the rows of a file the compact reader takes as it is
    } variants[] = {
        {"regular", Utf16File(text), &expected},
        {"short line", Utf16File(text + u"a\tb\r\n"), nullptr},
        {"header line late", Utf16File(text + u"#x\ty\r\n"), nullptr},
        {"NUL in a long text", Utf16File(text + trelString(200, u'n') + trelString(1, u'\0') + u"\t\t\t\t\r\n"),
         nullptr},
        {"odd last byte", Utf16File(text) + "\x41", &expected},
        {"LF only", Utf16File(u"#D2\t1\nx\n" + trelString(200000, u'y') + u"\n"), nullptr},
        {"text longer than the reader looks ahead",
         Utf16File(text.substr(0, middle) + longRow + text.substr(middleEnd)), &withLongRow},
        // Lines put in the middle of the file.
        {"NUL in a short text",
         Utf16File(text.substr(0, middle) + u"a" + trelString(1, u'\0') + u"b\tc\td\te\tf\r\n" + text.substr(middle)),
         nullptr},
        {"empty line", Utf16File(text.substr(0, middle) + u"\r\n" + text.substr(middle)), nullptr},
        {"line one cell long", Utf16File(text.substr(0, middle) + u"[\\t]\r\n" + text.substr(middle)), nullptr},
        {"line one cell too long", Utf16File(text.substr(0, middle) + u"a\tb\tc\td\te\tf\n" + text.substr(middle)),
         nullptr},
    };
    const trelString path = m_folder.Sub(u"large.trel");
    for (const Variant& v : variants) {
        Write(path, v.bytes);
        trelFileData compact, rows;
        ASSERT_TRUE(compact.Use(path, trelUse::Compact)) << v.what;
        ASSERT_TRUE(rows.Use(path, trelUse::Rows)) << v.what;
        EXPECT_EQ(RowsOf(compact), RowsOf(rows)) << v.what;
        EXPECT_EQ(compact.GetIndexColumn(), rows.GetIndexColumn()) << v.what;
        if (v.regular) {
            EXPECT_EQ(compact.GetStoreType(), trelFileData::kStoreCompact) << v.what;
            EXPECT_EQ(RowsOf(compact), *v.regular) << v.what;
            EXPECT_EQ(compact.GetIndexColumn(), 1);
        }
    }
    // A read failing after the file's head fails the load as a failing open
    // does: nothing is loaded.
    Write(path, Utf16File(text));
    trel_FaultArm({trelFsCall::Read, 2, 1, u"*large.trel", kWinErrorIoDevice});
    trelFileData failed;
    EXPECT_FALSE(failed.Use(path, trelUse::Compact));
    EXPECT_EQ(failed.GetRowCount(), 0);
    trel_FaultClearAll();
    // Written back (in many pieces), either store gives the file's bytes.
    for (bool compact : {true, false}) {
        trelFileData table;
        ASSERT_TRUE(table.Use(path, Store(compact)));
        const trelString copy = m_folder.Sub(u"copy.trel");
        ASSERT_TRUE(table.Flush(copy, true, false));
        EXPECT_TRUE(Read(copy) == Utf16File(text)) << compact;
    }
}

TEST_F(FileDataTest, TheCacheIsHandedTheBytesOfAWriteOfManyPieces)
{
    // A table whose text takes three 2 MiB pieces and a bit, with a row of
    // escapes on every piece boundary's side: the bytes the cache is handed
    // are the file's, and the file is the text written out by hand, from
    // either store.
    constexpr int kRows = 50000;
    trelString text = trel_Format(u"#D%d\t3\r\n", kRows);
    for (int r = 0; r < kRows; ++r)
        text += r % 3 == 0 ? trel_Format(u"name%05d\t[\\t]x[\\#]\t%s\r\n", r, trelString(r % 97, u'v'))
                           : trel_Format(u"name%05d\t\t%s\r\n", r, trelString(r % 101, u'w'));
    const std::string bytes = Utf16File(text);
    ASSERT_GT(bytes.size(), 3u * 2 * 1024 * 1024);
    const trelString path = m_folder.Sub(u"many.trel");
    Write(path, bytes);
    for (bool compact : {true, false}) {
        trelFileData table;
        ASSERT_TRUE(table.Use(path, Store(compact)));
        std::string handed;
        trelFileInfo made;
        int told = 0;
        trelFileData::SetCacheWriteHook(
            [&](const trelString&, std::string_view written, const trelFileInfo& info, const trelFileData&) {
                handed.assign(written);
                made = info;
                ++told;
            });
        const trelString copy = m_folder.Sub(u"copy.trel");
        ASSERT_TRUE(table.Flush(copy));
        trelFileData::SetCacheWriteHook(nullptr);
        EXPECT_EQ(told, 1) << compact;
        EXPECT_TRUE(handed == bytes) << compact;
        EXPECT_TRUE(Read(copy) == bytes) << compact;
        EXPECT_EQ(made.size, bytes.size()) << compact;
    }
}

namespace {

// The archive a read of the bytes gives.
std::string ArchiveRead(std::string_view bytes)
{
    trelFileDataArchiveCreator creator;
    EXPECT_TRUE(creator.CreateFromBytes(bytes, 7).IsOK());
    const trelArchiveBuffer& block = creator.GetBuffer();
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

} // namespace

TEST_F(FileDataTest, TheArchiveOfAWrittenTextIsTheArchiveItsReadGives)
{
    // A table handed out as a shared archive (as the data cache hands it),
    // changed and written: the archive made from the rows it left unchanged
    // is, byte for byte, the one a read of the text written gives.
    const trelString longText = trelString(140, u'L'); // 280 bytes: ends with a NUL outside version 5
    const trelString cells[] = {u"plain",
                                u"",
                                u"tab\there",
                                u"#hash",
                                u"line\nfeed",
                                longText,
                                u"cr\r",
                                u"[x]",
                                u"a",
                                u"bb",
                                trelString(1, u'\0') + u"nul"};
    auto makeText = [&](int rows, int columns, int index) {
        trelString text =
            (index >= 0 ? trel_Format(u"#%d\r\n", index) : trelString()) + trel_Format(u"#D%d\t%d\r\n", rows, columns);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    text += u'\t';
                trelString cell = cells[static_cast<size_t>(r * 5 + c * 3) % std::size(cells)];
                // Written as a table file writes it.
                for (char16_t u : cell)
                    text += u == u'\t'   ? trelString(u"[\\t]")
                            : u == u'\n' ? trelString(u"[\\n]")
                            : u == u'#'  ? trelString(u"[\\#]")
                                         : trelString(1, u);
            }
            text += u"\r\n";
        }
        return text;
    };
    using Edit = void (*)(trelFileData&);
    struct Case {
        const char* what;
        int rows, columns, index;
        Edit edit;
        bool made; // made from the rows (else the text is read)
    } cases[] = {
        {"a middle cell longer", 6, 3, -1, [](trelFileData& t) { t.SetCell(2, 1, u"longer than it was"); }, true},
        {"the first row's cell shorter", 6, 3, 0, [](trelFileData& t) { t.SetCell(0, 0, u""); }, true},
        {"the last row changed", 6, 3, -1, [](trelFileData& t) { t.SetCell(5, 2, trelString(200, u'z')); }, true},
        {"a row added", 6, 3, -1,
         [](trelFileData& t) {
             const int row = t.AddRow(3) - 1;
             t.SetCell(row, 0, u"new");
             t.SetCell(row, 2, u"tab\tin it");
         },
         true},
        {"a row removed", 6, 3, -1, [](trelFileData& t) { t.RemoveRow(3); }, true},
        {"a row inserted first", 6, 3, -1, [](trelFileData& t) { t.InsertRow(0, 3); }, true},
        {"a NUL in a short text added", 6, 3, -1,
         [](trelFileData& t) { t.SetCell(1, 1, trelString(u"x") + trelString(1, u'\0')); }, true},
        {"a long text changed", 8, 3, -1, [](trelFileData& t) { t.SetCell(3, 2, trelString(300, u'q')); }, true},
        {"version 4", 3000, 4, -1, [](trelFileData& t) { t.SetCell(1500, 1, u"changed"); }, true},
        {"version 4, last of many rows", 3000, 4, 2, [](trelFileData& t) { t.SetCell(2999, 3, u""); }, true},
        // A text that outgrows version 3: another version, read instead.
        {"another version", 40, 3, -1, [](trelFileData& t) { t.SetCell(0, 0, trelString(40000, u'g')); }, false},
        // A NUL inside a text that ends with one: not archived either way.
        {"a NUL in a long text", 6, 3, -1,
         [](trelFileData& t) { t.SetCell(0, 0, trelString(200, u'n') + trelString(1, u'\0')); }, false},
    };
    const trelString path = m_folder.Sub(u"t.trel");
    for (const Case& c : cases) {
        const std::string before = Utf16File(makeText(c.rows, c.columns, c.index));
        // The block as a plain shared one (its rows copy and check its
        // texts), and as one known to be a creator's (its rows read it in
        // place, and its unchanged rows are taken without a check): the
        // same text written, the same archive made.
        std::string written[2];
        for (const bool regular : {false, true}) {
            trelFileDataArchiveCreator creator;
            ASSERT_TRUE(creator.CreateFromBytes(before, 7).IsOK()) << c.what;
            trelFileData table;
            ASSERT_TRUE(
                table.AttachArchiveShared(std::make_shared<const trelArchiveBuffer>(creator.Detach()), regular));
            ASSERT_TRUE(table.GetArchive()->CheckRegular()) << c.what;
            table.SetFilePath(path);
            c.edit(table);
            ASSERT_NE(table.GetObArray(), nullptr);
            EXPECT_EQ(table.GetObArray()->InPlaceSource() != nullptr, regular) << c.what;
            bool told = false;
            trelFileData::SetCacheWriteHook(
                [&](const trelString&, std::string_view bytes, const trelFileInfo&, const trelFileData& table) {
                    told = true;
                    written[regular] = std::string(bytes);
                    trelArchiveBuffer made;
                    const bool isMade = table.ArchiveOfText(bytes.size(), made);
                    EXPECT_EQ(isMade, c.made) << c.what;
                    if (isMade) {
                        const std::string read = ArchiveRead(bytes);
                        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(made.data()), made.size()) == read)
                            << c.what << (regular ? " (regular)" : "");
                    }
                });
            ASSERT_TRUE(table.Flush());
            trelFileData::SetCacheWriteHook(nullptr);
            EXPECT_TRUE(told) << c.what;
            EXPECT_EQ(Read(path), written[regular]) << c.what;
        }
        EXPECT_TRUE(written[0] == written[1]) << c.what;
    }
    // Rows from an archive of their own (not shared): nothing to take.
    Write(path, Utf16File(makeText(4, 2, -1)));
    trelFileData owned;
    ASSERT_TRUE(owned.Use(path, trelUse::Compact));
    owned.SetCell(0, 0, u"x");
    trelArchiveBuffer made;
    EXPECT_FALSE(owned.ArchiveOfText(1000, made));
}

TEST_F(FileDataTest, LoadingFilesOfEveryShape)
{
    struct Case {
        const char* what;
        trelString text;
        Rows compact;
        Rows rows;
        int indexColumn;
    } cases[] = {
        {"one column of empty cells", u"#D3\t1\r\n\r\n\r\n\r\n", {{u""}, {u""}, {u""}}, {{u""}, {u""}, {u""}}, -1},
        {"LF-only lines", u"#D2\t2\na\tb\nc\td\n", {{u"a", u"b"}, {u"c", u"d"}}, {{u"a", u"b"}, {u"c", u"d"}}, -1},
        {"letter header makes column 0", u"#x\r\n#D1\t1\r\na\r\n", {{u"a"}}, {{u"a"}}, 0},
        {"header -1", u"#-1\r\n#D1\t1\r\na\r\n", {{u"a"}}, {{u"a"}}, -1},
        {"the last header line counts", u"#3\r\n#5\r\n#D1\t1\r\na\r\n", {{u"a"}}, {{u"a"}}, 5},
        {"no D line", u"a\tb\r\nc\td\r\n", {{u"a", u"b"}, {u"c", u"d"}}, {{u"a", u"b"}, {u"c", u"d"}}, -1},
        {"D line without TAB", u"#D7\r\na\r\n", {{u"a"}}, {{u"a"}}, -1},
        {"shorter lines are padded",
         u"#D2\t3\r\na\r\nb\tc\td\r\n",
         {{u"a", u"", u""}, {u"b", u"c", u"d"}},
         {{u"a", u"", u""}, {u"b", u"c", u"d"}},
         -1},
        {"fewer rows than declared",
         u"#D4\t2\r\na\tb\r\nc\td\r\n",
         {{u"a", u"b"}, {u"c", u"d"}},
         {{u"a", u"b"}, {u"c", u"d"}},
         -1},
        {"cut in the middle of a row",
         u"#D3\t2\r\na\tb\r\nc\td\r\ne",
         {{u"a", u"b"}, {u"c", u"d"}, {u"e", u""}},
         {{u"a", u"b"}, {u"c", u"d"}, {u"e", u""}},
         -1},
        {"dimensions no file could hold", u"#D16777215\t255\r\na\tb\r\n", {{u"a", u"b"}}, {{u"a", u"b"}}, -1},
        {"negative rows", u"#D-5\t3\r\na\tb\tc\r\n", {{u"a", u"b", u"c"}}, {{u"a", u"b", u"c"}}, -1},
        {"only header lines", u"#4\r\n#D0\t0\r\n", {}, {}, 4},
        {"the bare mark", u"", {}, {}, -1},
    };
    for (const Case& c : cases) {
        const trelString path = m_folder.Sub(u"shape.trel");
        for (bool compact : {true, false}) {
            Write(path, Utf16File(c.text));
            trelFileData table;
            ASSERT_TRUE(table.Use(path, Store(compact))) << c.what;
            const Rows& expected = compact ? c.compact : c.rows;
            EXPECT_EQ(RowsOf(table), expected) << c.what << (compact ? " (compact)" : " (rows)");
            EXPECT_EQ(table.GetRowCount(), static_cast<int>(expected.size())) << c.what;
            EXPECT_EQ(table.GetColCount(), expected.empty() ? 0 : static_cast<int>(expected[0].size())) << c.what;
            EXPECT_EQ(table.GetIndexColumn(), c.indexColumn) << c.what;
            EXPECT_EQ(Read(path), Utf16File(c.text)) << c.what << ": a read never writes";
        }
    }
}

TEST_F(FileDataTest, EightBitFilesAreConvertedInMemoryOnly)
{
    const trelString path = m_folder.Sub(u"ansi.trel");
    for (bool compact : {true, false}) {
        Write(path, "a\tb\xE9\r\n");
        trelFileData table;
        ASSERT_TRUE(table.Use(path, Store(compact)));
        EXPECT_EQ(RowsOf(table), (Rows{{u"a", u"b\u00E9"}}));
        EXPECT_EQ(Read(path), "a\tb\xE9\r\n") << "a read never writes";
        // The next write stores the current form.
        ASSERT_TRUE(table.SetCell(0, 0, u"c"));
        ASSERT_TRUE(table.Flush());
        EXPECT_EQ(Read(path), Utf16File(u"#D1\t2\r\nc\tb\u00E9\r\n"));
    }
    // Two bytes other than the mark are 8-bit text; the bare mark is an
    // empty table and stays as it is.
    Write(path, "ab");
    trelFileData table;
    ASSERT_TRUE(table.Use(path, trelUse::Rows));
    EXPECT_EQ(RowsOf(table), (Rows{{u"ab"}}));
    EXPECT_EQ(Read(path), "ab");
    Write(path, "\xFF\xFE");
    ASSERT_TRUE(table.Use(path, trelUse::Rows));
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_EQ(Read(path), "\xFF\xFE");
}

TEST_F(FileDataTest, MissingEmptyAndUnreadableFiles)
{
    const trelString path = m_folder.Sub(u"gone.trel");
    trelFileData table;
    table.AddRowFromArray({u"x"});
    // Missing with Create: an empty table bound to the path.
    ASSERT_TRUE(table.Use(path, trelUse::Create | trelUse::Compact));
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_EQ(table.GetFilePath(), path);
    EXPECT_EQ(table.GetModifiedTime(), 0);
    // ... unless its folder is missing too (and the folder is checked).
    const trelString deep = m_folder.Sub(u"nofolder\\t.trel");
    EXPECT_FALSE(table.Use(deep, trelUse::Create | trelUse::Compact));
    EXPECT_TRUE(table.Use(deep, trelUse::Create | trelUse::AnyFolder | trelUse::Compact));
    // Missing without Create: refused and logged.
    EXPECT_FALSE(table.Use(path, trelUse::Rows));
    EXPECT_NE(Log().find("trelFileData::Use() -- Cannot open"), std::string::npos);
    EXPECT_FALSE(table.Use(path, trelUse::Compact));

    // A file of 0 bytes is an empty table; both readers leave it (a read
    // never writes: a writer's file renamed in meanwhile would go too).
    Write(path, "");
    ASSERT_TRUE(table.Use(path, trelUse::Rows));
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_TRUE(trelFileSystem::Exists(path));
    ASSERT_TRUE(table.Use(path, trelUse::Compact));
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_TRUE(trelFileSystem::Exists(path));
    ASSERT_EQ(trelFileSystem::DeleteFile(path), kWinErrorSuccess);

    // No rows: Flush deletes the file; a missing file is no error.
    table.AddRowFromArray({u"x"});
    ASSERT_TRUE(table.Flush(path));
    EXPECT_TRUE(trelFileSystem::Exists(path));
    table.RemoveAllRows();
    std::vector<trelString> told;
    trelFileData::SetCacheUpdateHook([&](const trelString& p) { told.push_back(p); });
    EXPECT_TRUE(table.Flush(path));
    EXPECT_FALSE(trelFileSystem::Exists(path));
    EXPECT_TRUE(table.Flush(path));
    EXPECT_EQ(told.size(), 2u);

    // A write that cannot happen returns false and tells nobody.
    told.clear();
    table.AddRowFromArray({u"x"});
    EXPECT_FALSE(table.Flush(m_folder.Sub(u"nofolder\\x.trel")));
    EXPECT_TRUE(told.empty());
}

TEST_F(FileDataTest, ReadersNeverSeeATornTable)
{
    // One thread flushes the same table 1,000 times while another reloads it
    // in a loop, in both forms: every load sees a whole table.
    const trelString path = m_folder.Sub(u"busy.trel");
    auto make = [](int generation) {
        auto table = std::make_unique<trelFileData>();
        for (int r = 0; r < 50; ++r)
            table->AddRowFromArray({trel_Format(u"%d", generation), trel_Format(u"row %d", r), u"x\ty#z"});
        return table;
    };
    ASSERT_TRUE(make(0)->Flush(path));
    std::atomic<bool> done{false};
    std::atomic<int> loads{0}, bad{0};
    std::thread reader([&] {
        trelFileData table;
        bool compact = true;
        while (!done.load()) {
            compact = !compact;
            if (!table.Use(path, Store(compact)) || table.GetRowCount() != 50 || table.GetColCount() != 3) {
                ++bad;
                continue;
            }
            const trelString generation = table.GetCellString(0, 0);
            for (int r = 0; r < 50; ++r)
                if (table.GetCellString(r, 0) != generation || table.GetCellString(r, 2) != u"x\ty#z")
                    ++bad;
            ++loads;
        }
    });
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE(make(i)->Flush(path));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(loads.load(), 0);
}

TEST_F(FileDataTest, FailedWritesLoseNothing)
{
    // A flush that cannot replace the file leaves the old one whole and tells
    // nobody.
    const trelString path = m_folder.Sub(u"keep.trel");
    trelFileData table;
    table.AddRowFromArray({u"old"});
    ASSERT_TRUE(table.Flush(path));
    const std::string before = Read(path);
    std::vector<trelString> told;
    trelFileData::SetCacheUpdateHook([&](const trelString& p) { told.push_back(p); });
    table.SetCell(0, 0, u"new");
    trel_FaultArm({trelFsCall::Replace, 1, 1, u"*keep.trel", kWinErrorDiskFull});
    EXPECT_FALSE(table.Flush(path));
    EXPECT_EQ(Read(path), before);
    EXPECT_TRUE(told.empty());

    // Emptying the table deletes its file: when that fails, the old rows are
    // still there, so the write failed.
    table.RemoveAllRows();
    trel_FaultArm({trelFsCall::DeleteFile, 1, 1, u"*keep.trel", kWinErrorSharingViolation});
    EXPECT_FALSE(table.Flush(path));
    EXPECT_EQ(Read(path), before);
    EXPECT_TRUE(told.empty());
    // A delete whose folder cannot be made durable may come undone in a
    // crash: no successful write either.
    trel_FaultArm({trelFsCall::Sync, 1, 1, u"", kWinErrorWriteFault});
    EXPECT_FALSE(table.Flush(path));
    EXPECT_TRUE(told.empty());

    // Reading an 8-bit file needs no write: a disk that refuses every write
    // does not stop it, and the file stays as it was.
    const trelString ansi = m_folder.Sub(u"ansi.trel");
    Write(ansi, "a\tb\r\n");
    for (bool compact : {true, false}) {
        trel_FaultArm({trelFsCall::Replace, 1, 0, u"*ansi.trel", kWinErrorDiskFull});
        trelFileData reader;
        EXPECT_TRUE(reader.Use(ansi, Store(compact)));
        EXPECT_EQ(RowsOf(reader), (Rows{{u"a", u"b"}}));
        EXPECT_EQ(Read(ansi), "a\tb\r\n");
        trel_FaultClearAll();
    }
}

// Bytes of a file written out by hand, and the rows both readers must give.
TEST_F(FileDataTest, BothReadersGiveTheRowReadersRowsAndNeverWrite)
{
    // A cell of 130 units (260 bytes) with U+0000 in its middle.
    trelString nulCell = trelString(64, u'x') + trelString(1, u'\0') + trelString(65, u'y');
    const struct {
        const char* what;
        std::string bytes;
        Rows rows;
    } cases[] = {
        {"8-bit file of odd length", trel_HexToBytes("78 09 79"), {{u"x", u"y"}}},
        {"8-bit a TAB b CR LF", trel_HexToBytes("61 09 62 0D 0A"), {{u"a", u"b"}}},
        {"8-bit single byte", trel_HexToBytes("7A"), {{u"z"}}},
        {"ragged rows are not re-flowed",
         trel_HexToBytes(
             "FF FE 61 00 09 00 62 00 0D 00 0A 00 63 00 0D 00 0A 00 64 00 09 00 65 00 09 00 66 00 0D 00 0A 00"),
         {{u"a", u"b", u""}, {u"c", u"", u""}, {u"d", u"e", u"f"}}},
        {"ragged rows under a D line",
         trel_HexToBytes("FF FE 23 00 44 00 33 00 09 00 32 00 0D 00 0A 00 61 00 09 00 62 00 09 00 63 00 0D 00 0A 00"
                         "64 00 0D 00 0A 00 65 00 0D 00 0A 00"),
         {{u"a", u"b", u"c"}, {u"d", u"", u""}, {u"e", u"", u""}}},
        {"last line ends in CR without LF",
         trel_HexToBytes("FF FE 61 00 09 00 62 00 0D 00 0A 00 63 00 09 00 64 00 0D 00"),
         {{u"a", u"b"}, {u"c", u"d"}}},
        {"an empty line in a table of two columns",
         trel_HexToBytes("FF FE 61 00 09 00 62 00 0D 00 0A 00 0D 00 0A 00 63 00 09 00 64 00 0D 00 0A 00"),
         {{u"a", u"b"}, {u"c", u"d"}}},
        {"an empty first line", trel_HexToBytes("FF FE 0A 00 61 00"), {{u"a"}}},
        {"a TAB at the very end", trel_HexToBytes("4F 0A 4F 09"), {{u"O", u""}, {u"O", u""}}},
        {"'#' starting a cell that does not start its line",
         trel_HexToBytes("FF FE 61 00 09 00 23 00 78 00 0D 00 0A 00"),
         {{u"a", u"#x"}}},
        {"a long cell holding U+0000", Utf16File(u"#D1\t1\r\n" + nulCell + u"\r\n"), {{nulCell}}},
        {"a long cell holding U+0000 without D line", Utf16File(u"a\t" + nulCell + u"\r\n"), {{u"a", nulCell}}},
    };
    const trelString path = m_folder.Sub(u"both.trel");
    for (const auto& c : cases) {
        for (bool compact : {true, false}) {
            Write(path, c.bytes);
            trelFileData table;
            ASSERT_TRUE(table.Use(path, Store(compact))) << c.what;
            EXPECT_EQ(RowsOf(table), c.rows) << c.what << (compact ? " (compact)" : " (rows)");
            EXPECT_EQ(Read(path), c.bytes) << c.what << ": a read never writes";
        }
    }
}

// A reader of a file without its "D" line and a writer, started together:
// the writer's row is on disk afterwards, every time.
TEST_F(FileDataTest, AReaderNeverUndoesAWritersFlush)
{
    const trelString path = m_folder.Sub(u"race.trel");
    int lost = 0;
    for (int round = 0; round < 1000; ++round) {
        Write(path, Utf16File(u"a\tb\r\n"));
        std::atomic<bool> go{false};
        bool flushed = false;
        std::thread writer([&] {
            trelFileData table;
            table.AddRowFromArray({u"a", u"b"});
            table.AddRowFromArray({u"w", u"r"});
            table.SetFilePath(path);
            while (!go.load()) {
            }
            flushed = table.Flush();
        });
        std::thread reader([&] {
            trelFileData table;
            while (!go.load()) {
            }
            ASSERT_TRUE(table.Use(path, Store(round % 2 == 0)));
        });
        go = true;
        writer.join();
        reader.join();
        ASSERT_TRUE(flushed);
        trelFileData after;
        ASSERT_TRUE(after.Use(path, trelUse::Rows));
        if (after.GetRowCount() != 2)
            ++lost;
    }
    EXPECT_EQ(lost, 0);
}

// Only "not found" means missing: a status error fails the read.
TEST_F(FileDataTest, AStatusErrorIsNoMissingFile)
{
    const trelString path = m_folder.Sub(u"users.trel");
    Write(path, Utf16File(u"#D1\t1\r\nann\r\n"));
    for (bool compact : {true, false}) {
        trel_FaultArm({trelFsCall::Stat, 1, 0, u"*users.trel", kWinErrorAccessDenied});
        trelFileData table;
        EXPECT_FALSE(table.Use(path, trelUse::Create | trelUse::AnyFolder | Store(compact)));
        EXPECT_EQ(table.GetRowCount(), 0);
        trel_FaultClearAll();
        for (trelWinError missing : {kWinErrorFileNotFound, kWinErrorPathNotFound}) {
            trel_FaultArm({trelFsCall::Stat, 1, 1, u"*users.trel", missing});
            EXPECT_TRUE(table.Use(path, trelUse::Create | trelUse::AnyFolder | Store(compact)));
            EXPECT_EQ(table.GetRowCount(), 0);
            trel_FaultClearAll();
        }
        ASSERT_TRUE(table.Use(path, trelUse::Create | trelUse::AnyFolder | Store(compact)));
        EXPECT_EQ(RowsOf(table), (Rows{{u"ann"}}));
    }
}

// A writer may leave a file alone only when it holds, byte for byte, what a
// flush would write: the same rows under the same header. A file with the
// same cells in another text (no index line, another row count in its
// header, a row more, one cell changed, a row missing), a missing file, a
// table without rows and a private table are never taken as written.
TEST_F(FileDataTest, AFileHoldsTheTextOnlyWhenItsBytesAreWhatAFlushWrites)
{
    trelFileData table;
    table.SetIndexColumn(0);
    for (int i = 0; i < 40; ++i) // more than one batch of rows
        table.AddRowFromArray({trel_Format(u"%d", i), u"b#", u"c\td"});
    const trelString path = m_folder.Sub(u"t.trel");
    ASSERT_TRUE(table.Flush(path));
    const std::string written = Read(path);
    EXPECT_TRUE(table.FileHoldsText(path));
    table.SetFilePath(path);
    EXPECT_TRUE(table.FileHoldsText());
    EXPECT_FALSE(table.FileHoldsText(m_folder.Sub(u"missing.trel")));

    std::string text;
    for (int i = 0; i < 40; ++i)
        text += trel_Utf16ToUtf8(trel_Format(u"%d", i)) + "\tb[\\#]\tc[\\t]d\r\n";
    ASSERT_EQ(written, Utf16File(u"#0\r\n#D40\t3\r\n") + trel_ToUtf16LeBytes(trel_Utf8ToUtf16(text)));
    const struct {
        const char* what;
        std::string bytes;
    } others[] = {
        {"no index line", Utf16File(u"#D40\t3\r\n") + trel_ToUtf16LeBytes(trel_Utf8ToUtf16(text))},
        {"another count", Utf16File(u"#0\r\n#D41\t3\r\n") + trel_ToUtf16LeBytes(trel_Utf8ToUtf16(text))},
        {"a row more", written + trel_ToUtf16LeBytes(u"x\ty\tz\r\n")},
        {"a row less", written.substr(0, written.size() - trel_ToUtf16LeBytes(u"39\tb[\\#]\tc[\\t]d\r\n").size())},
        {"one cell", written.substr(0, written.size() - 6) + trel_ToUtf16LeBytes(u"e\r\n")},
        {"an odd byte more", written + "x"},
        {"nothing", ""},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        ASSERT_EQ(trelFileSystem::WriteFile(path, other.bytes), 0u);
        EXPECT_FALSE(table.FileHoldsText(path));
    }
    ASSERT_EQ(trelFileSystem::WriteFile(path, written), 0u);
    EXPECT_TRUE(table.FileHoldsText(path));
    table.SetPrivateFile(true);
    EXPECT_FALSE(table.FileHoldsText(path)) << "a flush would narrow the file's permission bits";
    table.SetPrivateFile(false);
    table.RemoveAllRows();
    EXPECT_FALSE(table.FileHoldsText(path)) << "a flush would delete the file";
}

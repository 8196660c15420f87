/*
 * Checks the table archive end to end. The creator builds blocks from UTF-16 table files, from
 * trelFileData tables, from cells added one at a time and from cells of another archive, and
 * trelFileDataArchive parses them back. Golden hex strings pin exact bytes, and round trips read
 * each cell back through GetCell or GetCellByIndex. The reader's version choice is driven by
 * SetDataSize, SetDimensions and a first HandleCell, which begins the archive. Damaged blocks must
 * be refused outright or read only within their pool. The last cases cover trelArchiveBuffer's
 * store of freed large blocks and its even placement of a chosen offset.
 */
#include "foundation/trelFileDataArchive.h"

#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchiveCreator.h"
#include "foundation/trelFileDataArchiveHeaderOptions.h"
#include "foundation/trelFileDataArchiveReader.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Puts the UTF-16 little-endian byte order mark before the text's UTF-16LE bytes, giving the form
// of file that CreateFromFile is handed here.
std::string Utf16File(trelStringView text)
{
    return "\xFF\xFE" + trel_ToUtf16LeBytes(text);
}

// Each call writes to the same t.trel, so one folder serves every call. A failed write or create
// is recorded by EXPECT without stopping the call, and whatever the buffer holds is still
// returned.
std::string ArchiveOfFile(const trelTempFolder& folder, trelStringView text)
{
    // The returned bytes are copied into a std::string so that trel_BytesToHex and trel_HexToBytes
    // results can be compared directly.
    const trelString path = folder.Sub(u"t.trel");
    EXPECT_EQ(0u, trelFileSystem::WriteFile(path, Utf16File(text)));
    trelFileDataArchiveCreator creator;
    EXPECT_EQ(0, creator.CreateFromFile(path).GetCode());
    const trelArchiveBuffer& b = creator.GetBuffer();
    return std::string(b.begin(), b.end());
}

// Builds n UTF-16LE code units of the ASCII character c, each as c followed by a zero byte; for
// example, Units(2, 'x') is "x\0x\0". The expected pool bytes of long texts are built this way.
std::string Units(size_t n, char c)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

} // namespace

TEST(trelFileDataArchive, GoldenBytesOfTheThreeVersions)
{
    trelTempFolder folder;

    // Version 3: one row of one empty column.
    EXPECT_EQ(trel_BytesToHex(ArchiveOfFile(folder, u"#D1\t1\r\n\r\n")), "83 0A 00 00 00 01 10 FF FF FF");

    // Version 3 with the index byte; 127 characters (254 bytes) carry their
    // length, 128 characters carry 0 and a terminator.
    trelString text = u"#2\r\n#D1\t2\r\n" + trelString(127, u'x') + u"\t" + trelString(128, u'y') + u"\r\n";
    // Units(127, 'x') gives the 254 bytes of the first text and Units(128, 'y') the 256 of the
    // second. Only the second is followed by the two terminator bytes, as the comment above says.
    std::string expected = trel_HexToBytes("A3 0E 02 00 00 02 01 20"
                                           "00 00 FE  FE 00 00") +
                           Units(127, 'x') + Units(128, 'y') + trel_HexToBytes("00 00");
    EXPECT_EQ(trel_BytesToHex(ArchiveOfFile(folder, text)), trel_BytesToHex(expected));

    // Version 4: sixteen columns with little data.
    text = u"#D1\t16\r\na" + trelString(15, u'\t') + u"\r\n";
    expected = trel_HexToBytes("84 4B 00 00 00 01 00 00 10  00 00 00 02");
    // The loop count equals the 15 empty cells that follow "a" on the line.
    for (int i = 0; i < 15; ++i)
        expected += trel_HexToBytes("FF FF FF FF");
    expected += trel_HexToBytes("61 00");
    EXPECT_EQ(trel_BytesToHex(ArchiveOfFile(folder, text)), trel_BytesToHex(expected));

    // Version 5 from a table: every text ends with a NUL, reserved bytes 0.
    trelFileData table;
    // Two rows of one column, "ab" and an empty text. The block's first byte is checked as A5: by
    // HeaderOptionBits that carries kWritten and kIndexColumn, and its low four bits give version
    // 5.
    table.AddRowFromArray({u"ab"});
    table.AddRowFromArray({u""});
    table.SetIndexColumn(1);
    trelFileDataArchiveCreator creator;
    ASSERT_EQ(0, creator.CreateFromFileData(&table).GetCode());
    EXPECT_EQ(trel_BytesToHex(std::string(creator.GetBuffer().begin(), creator.GetBuffer().end())),
              "A5 1A 00 00 00 01 02 00 00 01 00 00 00 00 00 FF FF FF FF 00 61 00 62 00 00 00");
}

// The same five cells go through Begin, AddString, Finish and Detach for each version. They cover
// empty, short, 127 and 128 units (on either side of the length rule in the golden test) and an
// embedded TAB, which AddString stores unescaped.
TEST(trelFileDataArchive, ReadsBackEveryVersion)
{
    trelTempFolder folder;
    const trelString cells[] = {u"", u"a", trelString(127, u'x'), trelString(128, u'y'), u"tab\there"};
    for (int version : {3, 4, 5}) {
        trelFileDataArchiveCreator creator;
        ASSERT_TRUE(creator.Begin(version, 1, 5, version == 4 ? 7 : -1));
        for (const trelString& c : cells)
            ASSERT_TRUE(creator.AddString(c));
        // Begin fixes the cell count at rows × columns = 1 × 5, so a sixth AddString is refused.
        EXPECT_FALSE(creator.AddString(u"extra")) << "all cells are added";
        ASSERT_TRUE(creator.Finish());
        trelFileDataArchive archive(creator.Detach());
        ASSERT_TRUE(archive.IsParsed()) << version;
        EXPECT_EQ(archive.GetVersion(), version);
        EXPECT_EQ(archive.GetIndexColumn(), version == 4 ? 7 : -1);
        // After Finish, the block's actual size and the size the block records must agree.
        EXPECT_EQ(archive.GetSize(), archive.GetDataSize());
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(archive.GetCell(0, c), cells[c]) << version << " " << c;
        EXPECT_EQ(archive.GetCellByIndex(4), cells[4]);
        // Out of range: false and the text untouched.
        trelString untouched = u"keep";
        // Each pair lies one step outside the 1 × 5 table on one side: row -1, row 1, column -1
        // and column 5.
        for (auto [r, c] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 5}}) {
            EXPECT_FALSE(archive.GetCell(r, c, untouched));
            EXPECT_EQ(untouched, u"keep");
        }
        // GetCellByIndex past the last cell (index 5 of 5) gives an empty text rather than any
        // other cell's.
        EXPECT_EQ(archive.GetCellByIndex(5), u"");
    }
}

// AddEscapedString takes cells in the text form, so "[\t]" and "[\#]" come back as TAB and '#'.
TEST(trelFileDataArchive, CellsFromTheTextFormLoseTheirEscapes)
{
    // Three units with no terminator: 'a', NUL, 'b'. The NUL sits inside the text, not at its end.
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    for (int version : {3, 4, 5}) {
        trelFileDataArchiveCreator creator;
        ASSERT_TRUE(creator.Begin(version, 1, 3, -1));
        // The C++ literal holds the characters a[\t]b[\#], with single backslashes; the expected
        // cell is "a", TAB, "b", "#".
        const trelString escaped = u"a[\\t]b[\\#]";
        ASSERT_TRUE(creator.AddEscapedString(escaped.data(), static_cast<int>(escaped.size())));
        // Only a text ending with a NUL cannot hold one: version 5 refuses
        // it and the cell stays free for the next text.
        EXPECT_EQ(creator.AddEscapedString(withNul, 3), version != 5) << version;
        // After version 5 refuses the NUL text, the second cell is still free. "c" fills it so the
        // row again holds exactly three cells before Finish.
        if (version == 5) {
            ASSERT_TRUE(creator.AddEscapedString(u"c", 1));
        }
        ASSERT_TRUE(creator.AddEscapedString(u"", 0));
        ASSERT_TRUE(creator.Finish());
        trelFileDataArchive archive(creator.Detach());
        ASSERT_TRUE(archive.IsParsed()) << version;
        EXPECT_EQ(archive.GetCell(0, 0), u"a\tb#") << version;
        // Versions 3 and 4 keep the embedded NUL, since the cell length is taken as 3 and not cut
        // at the NUL.
        EXPECT_EQ(archive.GetCell(0, 1), version == 5 ? trelString(u"c") : trelString(withNul, 3)) << version;
        EXPECT_EQ(archive.GetCell(0, 2), u"") << version;
    }
}

// Each pair of cases sits on either side of one threshold in VersionFor. For example, {0xFFF9, 1,
// 2}: 0xFFF9 + 3×2 = 0xFFFF < 0x10000, giving version 3. For 0xFFFA the sum reaches 0x10000, and
// 0xFFFA + 4×2 ≤ 0x1000000 gives 4. For 0x1000000 − 7 the second sum is 0x1000001, giving 5.
TEST(trelFileDataArchive, VersionChoiceForTextFiles)
{
    struct Case {
        uint32_t dataSize;
        int rows, cols;
        int version;
    } cases[] = {
        {100, 1, 15, 3},   {100, 1, 16, 4},   {20000, 4095, 1, 3},      {20000, 5000, 1, 4},
        {0xFFF9, 1, 2, 3}, {0xFFFA, 1, 2, 4}, {0x1000000 - 8, 1, 2, 4}, {0x1000000 - 7, 1, 2, 5},
    };
    for (const Case& c : cases) {
        trelFileDataArchiveCreator creator;
        trelFileDataArchiveReader reader(&creator);
        // The data size must be set before the first cell, because the Start that HandleCell runs
        // reads it for ChooseVersion. SetDimensions marks the dimensions as counted.
        reader.SetDataSize(c.dataSize);
        reader.SetDimensions(c.rows, c.cols);
        reader.HandleCell(u"a", 1);
        ASSERT_TRUE(creator.IsStarted()) << c.dataSize;
        // The low four bits of the first header byte hold the version; the high four hold the
        // options.
        EXPECT_EQ(creator.GetBuffer()[0] & 0x0F, c.version) << c.dataSize << " " << c.rows << "x" << c.cols;
    }
}

TEST(trelFileDataArchive, HeaderOptionBits)
{
    // In 0xA5, bits 7 and 5 are set, which are option bits 0 and 2. The constructor looks only at
    // the top four bits, so the low 5 is ignored.
    trelFileDataArchiveHeaderOptions options(0xA5);
    EXPECT_EQ(options.GetOptions(),
              trelFileDataArchiveHeaderOptions::kWritten | trelFileDataArchiveHeaderOptions::kIndexColumn);
    // Clearing the index column leaves only kWritten. Apply ORs 0x80 into 0x05, giving 0x85, and
    // leaves the low bits as they were.
    options.SetIndexColumn(-1);
    uint8_t header = 0x05;
    options.Apply(header);
    EXPECT_EQ(header, 0x85);
    // 0xF0 sets all four header bits, so all four options come out as 0x0F.
    trelFileDataArchiveHeaderOptions all(0xF0);
    EXPECT_EQ(all.GetOptions(), 0x0F);
}

// Each refused case changes the good block in one place. Both AttachView and
// trelFileData::AttachArchive must turn it down.
TEST(trelFileDataArchive, DamagedBlocksAreRefused)
{
    // A good version-3 archive of one cell "ab" to damage.
    const std::string good = trel_HexToBytes("83 0E 00 00 00 01 10 00 00 04 61 00 62 00");
    {
        trelFileDataArchive archive;
        ASSERT_TRUE(archive.AttachView(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
        EXPECT_EQ(archive.GetCell(0, 0), u"ab");
    }
    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"too short", trel_HexToBytes("83 0E 00")},
        {"version 0", trel_HexToBytes("80 0E 00 00 00 01 10 00 00 04 61 00 62 00")},
        {"version 6", trel_HexToBytes("86 0E 00 00 00 01 10 00 00 04 61 00 62 00")},
        {"total beyond the block", trel_HexToBytes("83 0F 00 00 00 01 10 00 00 04 61 00 62 00")},
        {"total of 4 GB", trel_HexToBytes("83 FF FF FF FF 01 10 00 00 04 61 00 62 00")},
        {"total inside the header", trel_HexToBytes("83 06 00 00 00 01 10 00 00 04 61 00 62 00")},
        {"cell table beyond the total", trel_HexToBytes("83 0E 00 00 00 FF FF 00 00 04 61 00 62 00")},
        {"version 5 rows beyond", trel_HexToBytes("85 0E 00 00 00 FF FF FF 01 00 00 00 00 00")},
        {"8 M rows of no columns", trel_HexToBytes("A5 0A 00 00 00 00 08 00 85 00")},
    };
    // A refused block must leave the archive unattached and the table at zero rows, with nothing
    // partly taken in.
    for (const Case& c : refused) {
        trelFileDataArchive archive;
        EXPECT_FALSE(archive.AttachView(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.what;
        EXPECT_FALSE(archive.IsAttached()) << c.what;
        trelFileData table;
        EXPECT_FALSE(table.AttachArchive(trelArchiveBuffer(c.bytes.begin(), c.bytes.end()))) << c.what;
        EXPECT_EQ(table.GetRowCount(), 0) << c.what;
    }
    // Cells whose offsets or lengths leave the pool read only what is inside.
    struct Read {
        const char* what;
        std::string bytes;
        trelString text;
    } bounded[] = {
        {"length past the pool", trel_HexToBytes("83 0E 00 00 00 01 10 00 00 40 61 00 62 00"), u"ab"},
        {"offset past the pool", trel_HexToBytes("83 0E 00 00 00 01 10 09 00 04 61 00 62 00"), u""},
        {"no terminator", trel_HexToBytes("83 0E 00 00 00 01 10 02 00 00 61 00 62 00"), u"b"},
        {"odd offset", trel_HexToBytes("83 0E 00 00 00 01 10 01 00 02 61 00 62 00"), trelString(1, char16_t(0x6200))},
    };
    // These blocks are accepted whole. GetCell must then keep every read inside the pool, giving
    // the shortened or shifted texts listed rather than bytes beyond it.
    for (const Read& c : bounded) {
        trelFileDataArchive archive;
        ASSERT_TRUE(archive.AttachView(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.what;
        EXPECT_EQ(archive.GetCell(0, 0), c.text) << c.what;
    }
}

// A default archive and a block whose low four bits give version 0. Neither parses, so both answer
// Validate with an error code and give empty results.
TEST(trelFileDataArchive, ValidateAndUnparsedBlocks)
{
    trelFileDataArchive none;
    EXPECT_EQ(none.Validate().GetCode(), 13);
    EXPECT_EQ(none.GetVersion(), 0);
    trelFileDataArchive zero(trelArchiveBuffer{0x80, 0, 0, 0, 0}, false);
    EXPECT_EQ(zero.Validate().GetCode(), 721);
    EXPECT_EQ(zero.GetSize(), 0u);
    // An unparsed block reports -1 rows, not 0, and GetCell on it returns false.
    EXPECT_EQ(zero.GetRowCount(), -1);
    trelString text;
    EXPECT_FALSE(zero.GetCell(0, 0, text));
}

// Each Begin here breaks one bound: version 3 with 4096 rows or 16 columns, version 4 with 2^24
// rows, version 5 with 256 columns, and version 2, which is never accepted.
TEST(trelFileDataArchive, CreatorRefusals)
{
    trelFileDataArchiveCreator creator;
    EXPECT_EQ(creator.CreateFromFileData(nullptr).GetCode(), 13);
    EXPECT_FALSE(creator.Begin(3, 4096, 1, -1));
    EXPECT_FALSE(creator.Begin(3, 1, 16, -1));
    EXPECT_FALSE(creator.Begin(4, 1 << 24, 1, -1));
    EXPECT_FALSE(creator.Begin(5, 1, 256, -1));
    EXPECT_FALSE(creator.Begin(2, 1, 1, -1));
    // A version-3 pool ends below 64 KiB: the cell that would start beyond is refused.
    ASSERT_TRUE(creator.Begin(3, 3, 1, -1));
    // 0x7FF0 units take 0xFFE0 bytes, and the next text starts at 0xFFE2, two bytes on for the
    // ending. The 100-unit text then takes 200 more bytes, so "c" would start at about 0x100AC,
    // past 0xFFFF.
    EXPECT_TRUE(creator.AddString(trelString(0x7FF0, u'a')));
    EXPECT_TRUE(creator.AddString(trelString(100, u'b'))); // starts at 0xFFE2
    EXPECT_FALSE(creator.AddString(u"c"));                 // would start past 0xFFFF
    // Cells never added read as empty, never as another cell's text.
    ASSERT_TRUE(creator.Finish());
    // The third cell was never added, and it reads as empty. The second reads whole, though its
    // bytes run past 0xFFFF: only the start is bounded.
    trelFileDataArchive archive(creator.Detach());
    EXPECT_EQ(archive.GetCell(2, 0), u"");
    EXPECT_EQ(archive.GetCell(1, 0), trelString(100, u'b'));

    // The creator is reused after Detach. A missing file, an empty file and a folder path each
    // give their own error code.
    trelTempFolder folder;
    EXPECT_EQ(creator.CreateFromFile(folder.Sub(u"missing.trel")).GetCode(), 52);
    ASSERT_EQ(0u, trelFileSystem::WriteFile(folder.Sub(u"empty.trel"), ""));
    EXPECT_EQ(creator.CreateFromFile(folder.Sub(u"empty.trel")).GetCode(), 54);
    trelError opened = creator.CreateFromFile(folder.Path());
    EXPECT_EQ(opened.GetCode(), 50);
    // The error message names the method that failed.
    EXPECT_NE(opened.GetMessage().find(u"trelFileDataArchiveCreator::CreateFromFile("), trelString::npos);
}

namespace {

// The cells a table text holds from start up to stop (cells' starts), as the text
// form defines them: a cell ends at TAB or LF, a CR before an LF is not
// part of it, and "[\t]", "[\n]", "[\#]" stand for TAB, LF and '#'.
std::vector<trelString> CellsOfText(const trelString& text, size_t start, size_t stop)
{
    // Serves as the reference for the cell pass. It follows the text form's rules independently,
    // so the pass's stop and cells are checked against them, and each form is checked against this
    // reference, not only against the other.
    std::vector<trelString> cells;
    trelString cell;
    // A cell is pushed only when a TAB or LF ends it, so text after the last ending before stop
    // yields no cell.
    for (size_t i = start; i < stop; ++i) {
        const char16_t c = text[i];
        if (c == u'\t' || c == u'\n') {
            // Only a CR right before the LF is dropped; a lone CR elsewhere stays in the cell.
            if (c == u'\n' && !cell.empty() && cell.back() == u'\r')
                cell.pop_back();
            cells.push_back(cell);
            cell.clear();
        } else if (c == u'[' && i + 3 < stop && text[i + 1] == u'\\' && text[i + 3] == u']' &&
                   (text[i + 2] == u't' || text[i + 2] == u'n' || text[i + 2] == u'#')) {
            // A complete four-unit escape adds one character, and i skips its last three units.
            // The test i + 3 < stop keeps an escape cut by stop, and forms such as "[" or "[\x]",
            // as literal text.
            cell.push_back(text[i + 2] == u't' ? u'\t' : text[i + 2] == u'n' ? u'\n' : u'#');
            i += 3;
        } else {
            cell.push_back(c);
        }
    }
    return cells;
}

} // namespace

// The pass that takes whole runs of cells from a table text exists in two
// forms (every processor; processors with AVX2): both take the same cells
// into the same bytes and stop at the same place, over texts full of what
// the pass must get right: escapes whole and broken, lone CRs, NULs, '#',
// cells across its blocks of 64 units, long cells, lines of other widths.
TEST(trelFileDataArchive, BothFormsOfTheCellPassTakeTheSameCells)
{
    // Without AVX2 only the plain form (form 0) runs, and the byte comparison between forms is
    // skipped.
    const bool wide = trelFileDataArchiveCreator::WideCellPassAvailable();
    const trelString pieces[] = {u"a",
                                 u"bcdefgh",
                                 u"[\\t]",
                                 u"[\\n]",
                                 u"[\\#]",
                                 u"[",
                                 u"[\\",
                                 u"[\\x]",
                                 u"]",
                                 u"\\",
                                 u"\r",
                                 u"#",
                                 u"\u00e9\u4e2d",
                                 u"\U0001F600",
                                 trelString(40, u'x'),
                                 trelString(130, u'y'),
                                 trelString(1, u'\0')};
    const size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    // A xorshift32 with a fixed seed, so every run builds the same 400 texts.
    uint32_t seed = 2463534242u;
    const auto next = [&seed](uint32_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % n;
    };
    int wideRuns = 0;
    size_t longestRun = 0;
    // 400 rounds × 3 versions gives the 1200 wide runs expected at the end.
    for (int round = 0; round < 400; ++round) {
        const int columns = 1 + static_cast<int>(next(8));
        const bool rare = next(2) == 0; // NUL, '#' and odd lines now and then only
        // Zero to three 'z' units before the cells shift where the cells start relative to any
        // alignment. The pass starts after them, at lead.
        trelString text(next(4), u'z'); // the cells start off the alignment
        const size_t lead = text.size();
        int lines = 0;
        // The bound 600 + next(2500) is drawn again at each line, so texts end somewhere past 600
        // units, and below 3100 plus one line.
        while (text.size() < 600 + next(2500)) {
            int cells = columns;
            // In rare rounds, about one line in 40 gets one cell more or fewer, a line of another
            // width that the pass has to meet.
            if (rare && next(40) == 0)
                cells += next(2) ? 1 : -1;
            for (int c = 0; c < cells; ++c) {
                if (c > 0)
                    text += u'\t';
                const size_t cellStart = text.size();
                for (uint32_t k = next(4); k > 0; --k) {
                    const size_t piece = next(static_cast<uint32_t>(pieceCount));
                    // The NUL piece and the "#" piece are never used in ordinary rounds, and in
                    // rare rounds only one time in eight. next(8) is drawn only when rare, which
                    // keeps the sequence fixed per round.
                    if ((piece == pieceCount - 1 || pieces[piece] == u"#") && (!rare || next(8) != 0))
                        continue;
                    text += pieces[piece];
                }
                // In single-column ordinary rounds an empty cell would be an empty line, which
                // ends the pass early, so a character is added.
                if (!rare && columns == 1 && text.size() == cellStart)
                    text += u'a'; // an empty line ends the pass
            }
            // About one line in three ends with CRLF, the rest with LF.
            text += next(3) == 0 ? u"\r\n" : u"\n";
            ++lines;
        }
        // A last one-cell line. Begin's lines + 1 rows leave room for it.
        text += u"tail\n";
        for (int version : {3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " version " << version);
            std::string bytes[2];
            size_t stopped[2] = {0, 0};
            for (int form = 0; form < (wide ? 2 : 1); ++form) {
                trelFileDataArchiveCreator creator;
                ASSERT_TRUE(creator.UseWideCellPass(form == 1));
                ASSERT_TRUE(creator.Begin(version, lines + 1, columns, -1));
                // The same start state the reader passes from HandleCells: the column count, no
                // cells yet on the line, and the line still empty.
                trelTextLine line{columns, 0, true};
                const char16_t* start = text.data() + lead;
                const char16_t* stop = creator.AddTextCells(start, text.data() + text.size(), line);
                stopped[form] = static_cast<size_t>(stop - text.data());
                // The expected cells are those the text form defines up to where this form
                // stopped, so a stop that is early or late would show up here.
                const std::vector<trelString> expected = CellsOfText(text, lead, stopped[form]);
                ASSERT_EQ(creator.GetCellsAdded(), static_cast<int64_t>(expected.size()));
                // The pass may stop inside a line. With 3 columns and 7 cells taken, the current
                // line holds 7 % 3 = 1 cell.
                EXPECT_EQ(line.cells, static_cast<int64_t>(expected.size() % columns));
                ASSERT_TRUE(creator.Finish());
                const trelArchiveBuffer& b = creator.GetBuffer();
                bytes[form].assign(b.begin(), b.end());
                trelFileDataArchive archive(creator.GetBufferCopy());
                ASSERT_TRUE(archive.IsParsed());
                // Cells fill rows in order, so cell k is at row k / columns and column k %
                // columns.
                for (size_t k = 0; k < expected.size(); ++k)
                    ASSERT_EQ(archive.GetCell(static_cast<int>(k / columns), static_cast<int>(k % columns)),
                              expected[k])
                        << k;
                longestRun = std::max(longestRun, stopped[form] - lead);
            }
            if (wide) {
                ++wideRuns;
                // Both forms must stop at the same unit and write byte-identical blocks.
                EXPECT_EQ(stopped[1], stopped[0]);
                EXPECT_TRUE(bytes[1] == bytes[0]);
            }
        }
    }
    // The texts took the pass through many blocks, not only to its first stop.
    EXPECT_GT(longestRun, 1500u);
    if (!wide)
        GTEST_SKIP() << "no AVX2 here: the plain form alone was checked";
    EXPECT_EQ(wideRuns, 1200);
}

// Six hand-made version-3 blocks of the same three cells. CheckRegular must accept only the one in
// exactly the creator's own layout, and AddSourceCells must take cells only from that one.
TEST(trelFileDataArchive, SourceCellsAreTakenOnlyInTheFormTheCreatorWrites)
{
    // One row of three cells, version 3: "a", an empty cell, "bc".
    struct Case {
        const char* what;
        const char* block;
        bool taken;
    } cases[] = {
        {"as written", "83 16 00 00 00 01 30  00 00 02  FF FF FF  02 00 04  61 00 62 00 63 00", true},
        {"a gap between two texts", "83 18 00 00 00 01 30  00 00 02  FF FF FF  04 00 04  61 00 00 00 62 00 63 00",
         false},
        {"a short text ended by a NUL", "83 18 00 00 00 01 30  00 00 00  FF FF FF  04 00 04  61 00 00 00 62 00 63 00",
         false},
        {"an odd length", "83 16 00 00 00 01 30  00 00 01  FF FF FF  02 00 04  61 00 62 00 63 00", false},
        {"an empty cell with a length", "83 16 00 00 00 01 30  00 00 02  FF FF 00  02 00 04  61 00 62 00 63 00", false},
        {"a text past the pool", "83 16 00 00 00 01 30  00 00 02  FF FF FF  02 00 06  61 00 62 00 63 00", false},
    };
    for (const Case& c : cases) {
        trelFileDataArchive source;
        const std::string block = trel_HexToBytes(c.block);
        ASSERT_TRUE(source.Attach(trelArchiveBuffer(block.begin(), block.end()), true)) << c.what;
        // What the creator writes is what a block known to be its holds.
        EXPECT_EQ(source.CheckRegular(), c.taken) << c.what;
        trelFileDataArchiveCreator whole;
        ASSERT_TRUE(whole.Begin(3, 1, 3, -1));
        // The arguments are the first source cell and a count: (0, 3) takes all three cells, and
        // the call fails exactly when CheckRegular does.
        EXPECT_TRUE(whole.AddSourceCells(source, 0, 3) == c.taken) << c.what;
        if (!c.taken)
            continue;
        // Runs of cells taken among cells added.
        trelFileDataArchiveCreator taken;
        ASSERT_TRUE(taken.Begin(3, 2, 3, -1));
        ASSERT_TRUE(taken.AddString(u"first"));
        // (1, 2) takes the empty cell and "bc", and (0, 2) later takes "a" and the empty cell.
        // Together with "first" and the empty text this gives the six cells listed at 803.
        ASSERT_TRUE(taken.AddSourceCells(source, 1, 2));
        ASSERT_TRUE(taken.AddString(u"")) << c.what;
        ASSERT_TRUE(taken.AddSourceCells(source, 0, 2)) << c.what;
        ASSERT_TRUE(taken.Finish());
        // The same cells added one by one.
        trelFileDataArchiveCreator added;
        ASSERT_TRUE(added.Begin(3, 2, 3, -1));
        for (const char16_t* cell : {u"first", u"", u"bc", u"", u"a", u""})
            ASSERT_TRUE(added.AddString(cell));
        ASSERT_TRUE(added.Finish());
        // Taking cells must produce the very bytes that adding the same texts one at a time
        // produces.
        EXPECT_EQ(trel_BytesToHex(std::string(taken.GetBuffer().begin(), taken.GetBuffer().end())),
                  trel_BytesToHex(std::string(added.GetBuffer().begin(), added.GetBuffer().end())));
    }
}

TEST(trelFileDataArchive, SourceCellsOfEveryVersionAreTakenAsTheyWereAdded)
{
    // 280 bytes is past the 254 that the golden test shows carrying their length, so this text is
    // stored with an ending NUL.
    const trelString longText(140, u'L'); // 280 bytes: ends with a NUL outside version 5
    const trelString cells[] = {u"a", u"", longText, u"bc", trelString(u"n") + trelString(1, u'\0'), u""};
    for (int version : {3, 4, 5}) {
        trelFileDataArchiveCreator made;
        ASSERT_TRUE(made.Begin(version, 2, 3, 1));
        for (const trelString& cell : cells) {
            // A NUL cannot stand in a text that ends with one.
            const bool nul = cell.find(u'\0') != trelString::npos;
            // For version 5 the "n" + NUL cell becomes "n", because a version-5 text ends with a
            // NUL and cannot also hold one.
            ASSERT_TRUE(made.AddString(nul && version == 5 ? trelString(u"n") : cell)) << version;
        }
        ASSERT_TRUE(made.Finish());
        trelFileDataArchive checked, regular;
        ASSERT_TRUE(checked.Attach(made.GetBufferCopy(), true));
        EXPECT_TRUE(checked.CheckRegular()) << version;
        // The same block known to be a creator's: its cells are taken
        // without a look at their texts, with the same result.
        ASSERT_TRUE(regular.AttachShared(std::make_shared<const trelArchiveBuffer>(made.GetBufferCopy()), true, true));
        ASSERT_TRUE(regular.IsRegular());
        for (const trelFileDataArchive* source : {&checked, &regular}) {
            // The second row, a cell added, the first row's last two; then
            // a run of empty cells only, and one that starts where the
            // source's pool does.
            trelFileDataArchiveCreator taken, added;
            ASSERT_TRUE(taken.Begin(version, 3, 3, 1));
            ASSERT_TRUE(added.Begin(version, 3, 3, 1));
            // (3, 3) takes the whole second row, cells 3 to 5. Then come "x", cells 1 and 2, cell
            // 5 alone (an empty cell), and cells 0 and 1, nine cells for a 3 × 3 table.
            ASSERT_TRUE(taken.AddSourceCells(*source, 3, 3)) << version;
            ASSERT_TRUE(taken.AddString(u"x"));
            ASSERT_TRUE(taken.AddSourceCells(*source, 1, 2)) << version;
            ASSERT_TRUE(taken.AddSourceCells(*source, 5, 1)) << version;
            ASSERT_TRUE(taken.AddSourceCells(*source, 0, 2)) << version;
            // The same nine source cells in the same order, with -1 standing for the added "x",
            // read back and added with AddString.
            for (int cell : {3, 4, 5, -1, 1, 2, 5, 0, 1})
                ASSERT_TRUE(added.AddString(cell < 0 ? trelString(u"x") : source->GetCellByIndex(cell))) << version;
            ASSERT_TRUE(taken.Finish());
            ASSERT_TRUE(added.Finish());
            EXPECT_EQ(trel_BytesToHex(std::string(taken.GetBuffer().begin(), taken.GetBuffer().end())),
                      trel_BytesToHex(std::string(added.GetBuffer().begin(), added.GetBuffer().end())))
                << version << (source == &regular ? " (regular)" : "");
        }
    }
}

TEST(trelArchiveBuffer, FreedLargeBlocksAreTakenAgainWithoutSharingBytes)
{
    // Empties the store first, so the counts below do not depend on buffers freed by earlier
    // cases.
    trelArchiveBuffer::DropRecycled();
    // Twice the minimum recycled size, so the freed block qualifies for the store.
    const size_t big = trelArchiveBuffer::kRecycledBlockMin * 2;
    auto first = std::make_unique<trelArchiveBuffer>();
    first->resize(big);
    const uint8_t* const firstBlock = first->data();
    trelArchiveBuffer live;
    live.resize(big);
    std::memset(live.data(), 0xBB, live.size());
    // Freeing first puts its block in the store; live is still held and must not be offered.
    first.reset();
    EXPECT_EQ(trelArchiveBuffer::RecycledBlocks(), 1u);
    // The next large block takes the freed one (a little smaller than it),
    // and never the bytes of a buffer still alive.
    trelArchiveBuffer next;
    // A request 4096 bytes smaller still gets the freed block (same address), and the store is
    // empty again.
    next.resize_for_overwrite(big - 4096);
    EXPECT_EQ(next.data(), firstBlock);
    EXPECT_EQ(trelArchiveBuffer::RecycledBlocks(), 0u);
    std::memset(next.data(), 0xCC, next.size());
    // The reused block must not overlap live, and writing 0xCC into it must leave every 0xBB in
    // live intact.
    EXPECT_TRUE(next.data() + next.size() <= live.data() || live.data() + live.size() <= next.data());
    EXPECT_TRUE(std::all_of(live.begin(), live.end(), [](uint8_t b) { return b == 0xBB; }));
    // A block of twice the size asked for or more is left for another.
    next.clear();
    trelArchiveBuffer small;
    small.resize(big / 4);
    EXPECT_EQ(trelArchiveBuffer::RecycledBlocks(), 1u);
    // small is half the minimum recycled size, so freeing it adds nothing to the store.
    small.clear();
    EXPECT_EQ(trelArchiveBuffer::RecycledBlocks(), 1u) << "small blocks are given back";
    // The store keeps no more than its bounds.
    {
        // kRecycledBlocks + 4 blocks of a quarter of the byte bound are all freed at the end of
        // scope. The store must keep within both its block count and its byte total.
        std::vector<trelArchiveBuffer> many(trelArchiveBuffer::kRecycledBlocks + 4);
        for (trelArchiveBuffer& b : many)
            b.resize(trelArchiveBuffer::kRecycledBytesMax / 4);
    }
    EXPECT_LE(trelArchiveBuffer::RecycledBlocks(), trelArchiveBuffer::kRecycledBlocks);
    EXPECT_LE(trelArchiveBuffer::RecycledBytes(), trelArchiveBuffer::kRecycledBytesMax);
    trelArchiveBuffer::DropRecycled();
    EXPECT_EQ(trelArchiveBuffer::RecycledBlocks(), 0u);
    EXPECT_EQ(trelArchiveBuffer::RecycledBytes(), 0u);
}

TEST(trelArchiveBuffer, ABlockIsPlacedSoThatTheOffsetAskedForIsEven)
{
    trelArchiveBuffer::DropRecycled();
    // A small size and one large enough for the recycled store, each with even and odd offsets.
    for (const size_t size : {size_t{100}, trelArchiveBuffer::kRecycledBlockMin * 2}) {
        for (const size_t offset : {size_t{0}, size_t{1}, size_t{2}, size_t{9}}) {
            trelArchiveBuffer buffer;
            // PlaceEvenAt is called before the first resize, and the address of data() + offset
            // must come out even.
            buffer.PlaceEvenAt(offset);
            buffer.resize(size);
            EXPECT_EQ((reinterpret_cast<uintptr_t>(buffer.data()) + offset) % 2, 0u) << size << " " << offset;
            // A marker in the last byte checks that the contents also survive the growth, the trim
            // and the move.
            buffer[size - 1] = 7;
            // Kept through growing, trimming and moves.
            buffer.resize(size * 3);
            buffer.shrink_to_fit();
            trelArchiveBuffer moved(std::move(buffer));
            EXPECT_EQ((reinterpret_cast<uintptr_t>(moved.data()) + offset) % 2, 0u) << size << " " << offset;
            EXPECT_EQ(moved[size - 1], 7);
        }
    }
    // Empties the store again so no large block stays behind for later cases.
    trelArchiveBuffer::DropRecycled();
}

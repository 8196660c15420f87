/*
 * Tests the index-file reader against real files in a temporary folder. They check the one-time
 * ANSI-to-UTF-16 rewrite, that an injected failure of any file call during that rewrite leaves
 * exactly the old or new file, and table cases of line, header, escape and short-row handling. A
 * missing file must give its error and clear the rows.
 */
#include "ifilter/trelIdxFileReader.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// The second Read must find the mark and skip the rewrite, so the file id and modification time
// stay as the first Read left them.
TEST(IdxFileReader, AnAnsiFileIsReplacedByItsUtf16FormOnceAndThenReadAsItIs)
{
    trelTempFolder folder;
    const trelString file = folder.Path() + u"B.tvxi";
    ASSERT_TRUE(trel_WriteTestFile(file, "Descr\tS_caf\xE9\r\n"));
    std::vector<trelIdxFileRow> rows;
    ASSERT_EQ(trelIdxFileReader::Read(file, rows), 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, u"S_caf\u00E9");
    const std::string converted = trel_HexToBytes("FF FE 44 00 65 00 73 00 63 00 72 00 09 00 53 00 5F 00"
                                                  " 63 00 61 00 66 00 E9 00 0D 00 0A 00");
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(file)), trel_BytesToHex(converted));

    trelFileInfo before, after;
    ASSERT_EQ(trelFileSystem::GetInfo(file, before), 0u);
    ASSERT_EQ(trelIdxFileReader::Read(file, rows), 0u);
    ASSERT_EQ(trelFileSystem::GetInfo(file, after), 0u);
    EXPECT_EQ(after.fileId, before.fileId);
    EXPECT_EQ(after.modifiedTimeNs, before.modifiedTimeNs);
    EXPECT_EQ(rows, (std::vector<trelIdxFileRow>{{u"Descr", u"S_caf\u00E9"}}));
}

// Injected failures never leave a partial file or a leftover temporary entry, and a failing Read
// returns no rows.
TEST(IdxFileReader, EveryFailingFileCallOfTheRewriteLeavesTheFileOldOrNewAndNothingElse)
{
    trelTempFolder folder;
    const trelString file = folder.Path() + u"B.tvxi";
    const std::string ansi = "DocName\tS_\xC4\r\n";
    const std::string converted = trel_HexToBytes("FF FE 44 00 6F 00 63 00 4E 00 61 00 6D 00 65 00 09 00"
                                                  " 53 00 5F 00 C4 00 0D 00 0A 00");
    // Round nth fails the nth file call under the folder with error code 112; rounds continue
    // until a round's fault never fires, meaning Read ran to completion.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        // The ANSI file is rewritten each round because an earlier round may have already
        // converted it.
        ASSERT_TRUE(trel_WriteTestFile(file, ansi));
        std::vector<trelIdxFileRow> rows;
        trelWinError err;
        uint32_t fired;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, 112, folder.Path() + u"*", nth);
            err = trelIdxFileReader::Read(file, rows);
            fired = faults.Fired(id);
        }
        const std::string now = trel_ReadTestFile(file);
        EXPECT_TRUE(now == ansi || now == converted) << trel_BytesToHex(now);
        std::vector<trelFileInfo> entries;
        ASSERT_EQ(trelFileSystem::ListDirectory(folder.Path(), entries), 0u);
        // A single entry shows that no temporary file from the atomic replace remains.
        EXPECT_EQ(entries.size(), 1u);
        if (fired == 0) {
            EXPECT_EQ(err, 0u);
            EXPECT_EQ(now, converted);
            EXPECT_EQ(rows.size(), 1u);
            break;
        }
        if (err != 0) {
            EXPECT_TRUE(rows.empty());
        }
        // This bound ends the loop if faults keep firing.
        ASSERT_LT(nth, 50u);
    }
}

TEST(IdxFileReader, LinesHeadersEscapesAndShortRows)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<trelIdxFileRow> rows;
    };
    // Every case except the first two goes through trel_TableFileBytes, which wraps its text as
    // the file's bytes, so the cases exercise ParseUtf16 through Read.
    const Case cases[] = {
        {"empty file", "", {}},
        {"mark only", trel_HexToBytes("FF FE"), {}},
        {"headers and blank lines skipped, LF or CRLF",
         trel_TableFileBytes("#0\r\n#D900000000\t2\r\n\r\na\tb\nc\td\r\n"),
         {{u"a", u"b"}, {u"c", u"d"}}},
        {"escapes unescaped in both cells",
         trel_TableFileBytes("x[\\#]\ty[\\t]z[\\n][\\x]\r\n"),
         {{u"x#", u"y\tz\n[\\x]"}}},
        {"one cell, three cells, a lone CR kept",
         trel_TableFileBytes("only\r\na\tb\tc\r\nv\r\r\n"),
         {{u"only", u""}, {u"a", u"b"}, {u"v\r", u""}}},
        {"odd last byte dropped", trel_TableFileBytes("k\tv") + "\x41", {{u"k", u"v"}}},
    };
    trelTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const trelString file = folder.Path() + u"x.tvxi";
        ASSERT_TRUE(trel_WriteTestFile(file, c.bytes));
        std::vector<trelIdxFileRow> rows;
        ASSERT_EQ(trelIdxFileReader::Read(file, rows), 0u);
        EXPECT_EQ(rows, c.rows);
    }
    // The stale row shows that Read clears the output even when the file cannot be read; the test
    // expects error 2.
    std::vector<trelIdxFileRow> rows{{u"stale", u""}};
    EXPECT_EQ(trelIdxFileReader::Read(folder.Path() + u"missing.tvxi", rows), 2u);
    EXPECT_TRUE(rows.empty());
}

} // namespace

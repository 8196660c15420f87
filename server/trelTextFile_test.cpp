/*
 * Checks trelTextFile in append-update mode against real bytes: folder creation, UTF-16LE with CR
 * LF, appends that survive a Rewind, the byte reader, truncation and reopening, and an Open that
 * fails when the folder path is a file.
 */
#include "server/trelTextFile.h"

#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

TEST(TextFileTest, AppendUpdateWritesUtf16LinesAtTheEndAndReadsThemBack)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"logs\\deep\\usage.log"); // folders are created
    trelTextFile file;
    ASSERT_TRUE(file.Open(path, trelTextFile::kAppendUpdate));
    ASSERT_TRUE(file.WriteLine(u"A\u00E9\n"));
    ASSERT_TRUE(file.Rewind());
    // The append mode seeks to the end before writing, so the Rewind does not make this overwrite
    // the first line.
    ASSERT_TRUE(file.WriteLine(u"b\nc\n")); // still appended
    std::string bytes;
    ASSERT_EQ(trelFileSystem::ReadFile(path, bytes), 0u);
    EXPECT_EQ(trel_BytesToHex(bytes), "41 00 E9 00 0D 00 0A 00 62 00 0D 00 0A 00 63 00 0D 00 0A 00");
    // 20 bytes are 10 UTF-16 units: A, é, CR, LF, then b, CR, LF, c, CR, LF.
    EXPECT_EQ(file.Size(), 20);

    // The byte reader: zero bytes and CR dropped, LF ends a line; a
    // character above 0xFF comes back as its two bytes.
    ASSERT_TRUE(file.WriteLine(u"\u0141x"));
    ASSERT_TRUE(file.Rewind());
    trelString line;
    std::vector<trelString> lines;
    while (file.ReadLine(line))
        lines.push_back(line);
    // U+0141 is stored as bytes 41 01, and the reader gives each non-zero byte back as one
    // character.
    EXPECT_EQ(lines, (std::vector<trelString>{u"A\u00E9", u"b", u"c", u"\u0041\u0001x"}));

    // 20 bytes plus 4 for the two units of the last line.
    EXPECT_EQ(file.SeekToEnd(), 24);
    ASSERT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 0);
    EXPECT_FALSE(file.ReadLine(line));

    // Reopening keeps what is there.
    ASSERT_TRUE(file.WriteLine(u"z\n"));
    file.Close();
    trelTextFile again;
    ASSERT_TRUE(again.Open(path, trelTextFile::kAppendUpdate));
    // "z\n" is written as z, CR, LF: 3 units, 6 bytes.
    EXPECT_EQ(again.Size(), 6);
}

TEST(TextFileTest, OpenFailsWhenTheFolderCannotBeMade)
{
    trelTempFolder folder;
    // A plain file stands where the folder must go, so the folder cannot be created.
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"plain"), std::string("x")), 0u);
    trelTextFile file;
    EXPECT_FALSE(file.Open(folder.Sub(u"plain\\usage.log"), trelTextFile::kAppendUpdate));
    // The failed Open left nothing open, so WriteLine fails.
    EXPECT_FALSE(file.WriteLine(u"x\n"));
}

/*
 * Tests the table reader on files written to a temporary folder: Parse's token stream and result
 * code through a recording handler, ReadLine's splitting, the error codes for missing files and
 * folders, and the time and size it reports however a file is named. Every written file starts
 * with the bytes FF FE, so it is read as UTF-16.
 */
#include "foundation/trelStdioFile.h"

#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the tokens as text: H<line> for a header line, C<cell>, R for a
// row end, E for the end, S<rows>x<columns> for counted dimensions.
class Recorder : public trelTokenHandlerInterface {
public:
    bool HandleHeaderLine(const char16_t* text, int length) override
    {
        log += u"H" + trelString(text, static_cast<size_t>(length)) + u"|";
        return true;
    }
    bool HandleCell(const char16_t* text, int length) override
    {
        log += u"C" + trelString(text, static_cast<size_t>(length)) + u"|";
        return true;
    }
    bool EndRow() override
    {
        log += u"R|";
        return true;
    }
    bool SetDataSize(uint32_t bytes) override
    {
        size = bytes;
        return true;
    }
    bool EndData() override
    {
        log += u"E";
        return true;
    }
    // Returns the case's flag until SetDimensions clears it, so Parse counts dimensions at most
    // once per file.
    bool IsSizeUnknown() override { return unknown; }
    bool SetDimensions(int rows, int columns) override
    {
        log += trel_Format(u"S%dx%d|", rows, columns);
        unknown = false;
        return true;
    }
    bool SetFileTime(int32_t time) override
    {
        fileTime = time;
        return true;
    }
    trelString log;
    uint32_t size = 0;
    // Starts at -1 so that the check for a positive time fails if Open never calls SetFileTime.
    int32_t fileTime = -1;
    bool unknown = false;
};

} // namespace

TEST(trelStdioFile, TokensAndCountedDimensions)
{
    struct Case {
        trelString text;
        bool unknown;
        const char16_t* tokens;
        int code;
    } cases[] = {
        {u"#D1\t2\r\na\tb\r\n", false, u"HD1\t2|Ca|Cb|R|E", 0},
        {u"a\tb\r\n#x\r\nc", false, u"Ca|Cb|R|Hx|Cc|E", 0},
        {u"a\t#tail\r\nb", false, u"Ca|Htail|Cb|E", 0},
        {u"#only", false, u"Honly|E", 0},
        {u"a\r\r\n", false, u"Ca\r|R|E", 0},
        // Counting: a line holding only CR counts, an empty line does not,
        // text after the last LF does.
        {u"a\tb\tc\r\n\r\n\n\nd", true, u"S3x3|Ca|Cb|Cc|R|C|R|C|R|C|R|Cd|E", 725},
        {u"x\n", true, u"S1x1|Cx|R|E", 725},
    };
    trelTempFolder folder;
    const trelString path = folder.Sub(u"t.trel");
    // For "a\tb\tc\r\n\r\n\n\nd" the first line's two TABs give 3 columns. The "\r" line counts as
    // a row, the two empty lines do not, and the final "d" does, giving 3 rows. Parse still hands
    // each of those lines over as one empty cell and a row end.
    for (const Case& c : cases) {
        ASSERT_EQ(0u, trelFileSystem::WriteFile(path, "\xFF\xFE" + trel_ToUtf16LeBytes(c.text)));
        Recorder recorder;
        recorder.unknown = c.unknown;
        trelStdioFile file;
        EXPECT_FALSE(file.SetTokenHandler(nullptr));
        ASSERT_TRUE(file.SetTokenHandler(&recorder));
        ASSERT_EQ(file.Open(path), 0u);
        EXPECT_EQ(file.Open(path), trelStdioFile::kAlreadyOpen);
        EXPECT_GT(recorder.fileTime, 0);
        EXPECT_EQ(file.Parse().GetCode(), c.code);
        // The handler gets the byte size of the UTF-16 data: 2 for the mark plus 2 per unit. For
        // "x\n" that is 6.
        EXPECT_EQ(recorder.size, 2 + 2 * c.text.size());
        EXPECT_EQ(recorder.log, c.tokens) << trel_Utf16ToUtf8(c.text);
    }
}

TEST(trelStdioFile, ReadLineAndFailures)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"lines.trel");
    ASSERT_EQ(0u, trelFileSystem::WriteFile(path, "\xFF\xFE" + trel_ToUtf16LeBytes(u"a\r\n\r\nb\rc\nlast\r")));
    trelStdioFile file;
    // Without a handler Parse returns 1 before it looks at any data.
    EXPECT_EQ(file.Parse().GetCode(), 1) << "no handler";
    ASSERT_EQ(file.Open(path), 0u);
    trelString line;
    std::vector<trelString> lines;
    while (file.ReadLine(line))
        lines.push_back(line);
    // Only LF ends a line. A lone CR stays inside "b\rc", one CR before each LF is dropped, and
    // the last line without LF loses its trailing CR.
    EXPECT_EQ(lines, (std::vector<trelString>{u"a", u"", u"b\rc", u"last"}));
    file.Close();
    EXPECT_FALSE(file.ReadLine(line));

    // A failed Open returns GetInfo's error and closes the object, so the same object can open the
    // next file.
    EXPECT_EQ(file.Open(folder.Sub(u"missing.trel")), 2u);
    ASSERT_EQ(0u, trelFileSystem::WriteFile(path, ""));
    ASSERT_EQ(file.Open(path), 0u);
    // An empty file opens with no data, so ReadLine has nothing to give. Parse passes size 0 to
    // the handler and then returns 1.
    EXPECT_FALSE(file.ReadLine(line));
    Recorder recorder;
    file.SetTokenHandler(&recorder);
    EXPECT_EQ(file.Parse().GetCode(), 1) << "an empty file";
}

// Opened as spelled, in another letter case or through a link, a table's
// time and size are what GetInfo tells of the name (a link's own time);
// a folder or a missing one is refused as before.
TEST(trelStdioFile, TimeAndSizeAreWhatGetInfoTellsWhicheverWayTheFileIsFound)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"Table.trel");
    const std::string bytes = "\xFF\xFE" + trel_ToUtf16LeBytes(u"a\tb\r\n");
    ASSERT_EQ(0u, trelFileSystem::WriteFile(path, bytes));
    ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(path, 1600000000));
    ASSERT_EQ(::symlink((folder.NativePath() + "/Table.trel").c_str(), (folder.NativePath() + "/link.trel").c_str()),
              0);
    const struct timespec linkTimes[2] = {{1500000000, 0}, {1500000000, 0}};
    // Gives the link a time of its own, set without following it, so that comparing with GetInfo
    // shows which time the reader takes.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder.NativePath() + "/link.trel").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(folder.Sub(u"sub.trel")));

    for (const char16_t* name : {u"Table.trel", u"TABLE.TREL", u"link.trel"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(name));
        trelFileInfo info;
        ASSERT_EQ(trelFileSystem::GetInfo(folder.Sub(name), info), 0u);
        trelStdioFile file;
        ASSERT_EQ(file.Open(folder.Sub(name)), 0u);
        EXPECT_EQ(file.GetFileTime(), info.modifiedTime);
        EXPECT_EQ(file.GetFileSize(), bytes.size());
        trelString line;
        ASSERT_TRUE(file.ReadLine(line));
        EXPECT_EQ(line, u"a\tb");
    }
    trelStdioFile file;
    // Load refuses a folder with 5, access denied. A path under a missing folder gives 3.
    EXPECT_EQ(file.Open(folder.Sub(u"sub.trel")), 5u) << "a folder";
    EXPECT_EQ(file.Open(folder.Sub(u"gone\\x.trel")), 3u);
}

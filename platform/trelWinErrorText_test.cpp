/*
 * Checks the error-text lookup against the exact system wording for common file and socket
 * numbers. It also checks that a set of known numbers all get a text ending in a line end, while
 * gaps and numbers beyond the table get none.
 */
#include "platform/trelWinErrorText.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

TEST(trelWinErrorText, TextsAsTheSystemGivesThem)
{
    struct Case {
        trelWinError code;
        const char* text;
    } cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n"},
        {80, "The file exists.\r\n"},
        {112, "There is not enough space on the disk.\r\n"},
        {183, "Cannot create a file when that file already exists.\r\n"},
        {10054, "An existing connection was forcibly closed by the remote host.\r\n"},
        {10061, "No connection could be made because the target machine actively refused it.\r\n"},
    };
    // Each result is converted to UTF-8 so it compares with the narrow literal, and the streamed
    // code names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(trel_Utf16ToUtf8(trel_GetSystemErrorText(c.code)), c.text) << c.code;
}

// Every number the errno mapping can give has its text; unknown ones none.
TEST(trelWinErrorText, KnownNumbersHaveTextsAndUnknownOnesNone)
{
    for (trelWinError code : {0u,  1u,  2u,  3u,  4u,   5u,   6u,   8u,   17u,  18u,  29u,  30u,  31u,  32u,   33u,
                              38u, 50u, 80u, 87u, 109u, 110u, 112u, 123u, 145u, 170u, 183u, 206u, 267u, 1117u, 1921u}) {
        trelString text = trel_GetSystemErrorText(code);
        // Requiring more than two characters rules out a bare line end, so the suffix check that
        // follows cannot pass on a text that is only CR LF.
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), u"\r\n") << code;
    }
    // 7 and 999 fall in gaps of the table; 12345 and 0xFFFFFFFF lie beyond its last code.
    for (trelWinError code : {7u, 999u, 12345u, 0xFFFFFFFFu})
        EXPECT_EQ(trel_GetSystemErrorText(code), u"") << code;
}

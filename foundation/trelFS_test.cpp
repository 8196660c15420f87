/*
 * Tests the name checks (trel_IsSafeName, trel_IsSafeRevisionLabel, trel_IsPlainName), the vault
 * root setter and the trelFS paths. Tests that set the process-wide vault root save it first and
 * restore it at the end. The dated-name tests install a stepping clock and work in a temporary
 * vault, so their expected names depend neither on the real time nor on other tests.
 */
#include "foundation/trelFS.h"

#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

namespace {
// Converts to UTF-8 so that a failing check prints the name it was given.
std::string U8(trelStringView s)
{
    return trel_Utf16ToUtf8(s);
}

// A clock for the dated names: 2024-03-05 14:07:09 UTC, one second further
// at each read.
int64_t g_clockNow = 0;
// Counts clock reads, so a test can show that one trel_GetUniqueDatedName call reads the clock
// once.
int g_clockReads = 0;
// Returns g_clockNow and then advances it, so each read is one second after the one before.
int64_t SteppingClock()
{
    ++g_clockReads;
    return g_clockNow++;
}

// Installs SteppingClock from the given start and puts the system clock (nullptr) back on leaving,
// so no later test sees the fixed time.
struct ClockScope {
    explicit ClockScope(int64_t start)
    {
        g_clockNow = start;
        trel_SetDatedNameClock(&SteppingClock);
    }
    ~ClockScope() { trel_SetDatedNameClock(nullptr); }
};
// The start second for the dated-name tests; the expected names below carry its time fields, or
// those of a second after it.
constexpr int64_t kMarch5 = 1709647629;
} // namespace

TEST(trelSafeName, Cases)
{
    // Names made of dots are refused only as "." and ".."; "...x" passes, and so does "__",
    // although as a document name its folder name is refused (see the trelFS tests).
    const char16_t* safe[] = {u"P1", u"bracket.mbfprt", u"a b", u"...x", u"\u00E9t\u00E9", u"__"};
    // Refused: the empty name, "." and "..", either slash, a drive colon, a tab, the characters <
    // > " | ? *, and DEL.
    const char16_t* unsafe[] = {u"",   u".",  u"..",  u"a\\b", u"a/b", u"C:", u"a\tb",
                                u"x<", u"x>", u"x\"", u"x|",   u"x?",  u"x*", u"\x7F"};
    for (const char16_t* n : safe)
        EXPECT_TRUE(trel_IsSafeName(n)) << U8(n);
    for (const char16_t* n : unsafe)
        EXPECT_FALSE(trel_IsSafeName(n)) << U8(n);
    // Built with an explicit length of 3, so the NUL stays inside the string; a literal alone
    // would end at it.
    EXPECT_FALSE(trel_IsSafeName(trelString(u"a\0b", 3)));
}

TEST(trelSafeName, RefusesBrokenUtf16C1DeviceNamesAndOverlongNames)
{
    // A device name is refused only as the whole name or as the part before the first dot, so
    // "console", "com0", "com10", "lpt" and "x.con" pass. A whole surrogate pair passes, and 255
    // units is the longest name allowed.
    const trelString safe[] = {u"a\U0001F600.txt", u"console", u"con_x.txt",          u"com0",   u"com10", u"lpt",
                               u"nullable.trel",   u"x.con",   trelString(255, u'a'), u"\u00A0x"};
    // Lone or reversed surrogates, C1 controls from U+0080 to U+009F, device names in any case and
    // with any extension, and a name of 256 units.
    const trelString unsafe[] = {trelString(u"a\xD800.txt"),
                                 trelString(u"a\xDC00.txt"),
                                 trelString(u"\xDE00\xD83D"),
                                 trelString(u"x\xD83D"),
                                 u"a\u0085b",
                                 u"\u009F",
                                 u"\u0080",
                                 u"CON",
                                 u"con.txt",
                                 u"Prn.trel",
                                 u"aux",
                                 u"NUL.tar.gz",
                                 u"com1",
                                 u"COM9.x",
                                 u"lpt1",
                                 u"LpT9.doc",
                                 trelString(256, u'a')};
    for (const auto& n : safe)
        EXPECT_TRUE(trel_IsSafeName(n)) << U8(n);
    for (const auto& n : unsafe)
        EXPECT_FALSE(trel_IsSafeName(n)) << U8(n) << " size " << n.size();
}

// Names that the system would read as another file or device, or that would
// show as another name in a client's list.
TEST(trelSafeName, RefusesTrailingDotsAndBlanksConsoleDevicesDirectionMarksAndNoncharacters)
{
    // Neighbours of refused names that stay allowed: "conin" and "conout" without "$", "com"
    // followed by an accent instead of a superscript digit, and code points just outside the
    // refused ranges, such as U+FDCF and U+FDF0 around U+FDD0..U+FDEF and U+FFFD below U+FFFE.
    const trelString safe[] = {u"a.b",      u" lead",        u"a b.c",      u"conin",      u"conout",
                               u"conin$x",  u"com\u00B4",    u"\u200Fmark", u"a\u2065b",   u"a\u206Ab",
                               u"a\u2029b", u"\uFDCF\uFDF0", u"\uFFFD",     u"\U0001FFFD", u"\U0010FFFD"};
    // Refused: a trailing dot or blank, also before an extension as in "con .txt"; CONIN$ and
    // CONOUT$ in any case; COM or LPT with a superscript digit; the bidi controls U+202A..U+202E
    // and U+2066..U+2069; and the noncharacters U+FDD0..U+FDEF and those ending in FFFE or FFFF in
    // any plane.
    const trelString unsafe[] = {
        u"a.",         u"a ",          u"con ",       u"CON.",       u"name. ",      u"x..",           u"a \u3000.",
        u"con .txt",   u"nul  .trel",  u"CONIN$",     u"conout$",    u"ConOut$.log", u"COM\u00B9",     u"lpt\u00B2.x",
        u"com\u00B3",  u"\u202Aa",     u"a\u202Bb",   u"a\u202Cb",   u"a\u202Db",    u"txt.\u202Eexe", u"\u2066a",
        u"a\u2067b",   u"a\u2068b",    u"a\u2069",    u"a\uFFFE",    u"\uFFFF",      u"a\uFDD0",       u"\uFDEFb",
        u"\U0001FFFE", u"x\U0001FFFF", u"\U0010FFFE", u"\U0010FFFF", u"\U0008FFFF"};
    for (const auto& n : safe)
        EXPECT_TRUE(trel_IsSafeName(n)) << U8(n);
    for (const auto& n : unsafe)
        EXPECT_FALSE(trel_IsSafeName(n)) << U8(n);
    // A label's parts are names: none of them may end in a dot.
    EXPECT_TRUE(trel_IsSafeRevisionLabel(u"A.1/2"));
    EXPECT_FALSE(trel_IsSafeRevisionLabel(u"A./1"));
}

// A name that is shown but never part of a path keeps the characters a path
// gives a meaning to, and refuses what would break it as one line of text.
TEST(trelSafeName, PlainNamesAllowPathCharactersButNoControlsOrOverlongNames)
{
    // '/', ':', '?', '*', a trailing dot, a device name and "..." are all accepted, because a
    // plain name never becomes part of a path.
    const trelString plain[] = {u"In Work", u"a/b", u"Released: final",   u"x?*", u"a.",
                                u"con",     u"...", trelString(255, u'n')};
    // Still refused: the empty name, "." and "..", an embedded NUL, CR and LF, a tab, DEL, U+0085,
    // a lone surrogate, a bidi override, a noncharacter, and a name of 256 units.
    const trelString refused[] = {u"",       u".",        u"..",     trelString(u"a\0b", 3),
                                  u"a\r\nb", u"a\tb",     u"\x7F",   u"a\u0085",
                                  u"\xD800", u"a\u202Eb", u"\uFFFE", trelString(256, u'n')};
    for (const auto& n : plain)
        EXPECT_TRUE(trel_IsPlainName(n)) << U8(n);
    for (const auto& n : refused)
        EXPECT_FALSE(trel_IsPlainName(n)) << U8(n) << " size " << n.size();
}

TEST(trelVaultRoot, TrimmedAndEndingInBackslash)
{
    // The root is process-wide, so it is saved here and restored at the end.
    trelString previous = trel_GetVaultRoot();
    // Leading and trailing blanks and tabs are trimmed, and one backslash is added.
    trel_SetVaultRoot(u"  \\srv\\vault \t");
    EXPECT_EQ(trel_GetVaultRoot(), u"\\srv\\vault\\");
    // The transactions folder is derived from the root, as "_temp\_transactions" under it.
    EXPECT_EQ(trel_GetTransactionsFolder(), u"\\srv\\vault\\_temp\\_transactions");
    // A trailing backslash that is already there is not doubled.
    trel_SetVaultRoot(u"\\srv\\vault\\");
    EXPECT_EQ(trel_GetVaultRoot(), u"\\srv\\vault\\");
    // A root of blanks only counts as no root, and the folders derived from it are empty as well.
    trel_SetVaultRoot(u"  ");
    EXPECT_EQ(trel_GetVaultRoot(), u"");
    EXPECT_EQ(trel_GetTransactionsFolder(), u"");
    trel_SetVaultRoot(previous);
}

TEST(trelFS, PathsOfTheVault)
{
    trelString previous = trel_GetVaultRoot();
    // The root is set without a trailing backslash; the paths below show exactly one separator
    // after it.
    trel_SetVaultRoot(u"\\srv\\vault");
    EXPECT_EQ(trelFS::GetProjectFolder(u"P1"), u"\\srv\\vault\\projects\\P1");
    // The document's folder name replaces the dot of its name with '_'.
    EXPECT_EQ(trelFS::GetDocFolder(u"bracket.mbfprt", u"P1"), u"\\srv\\vault\\projects\\P1\\bracket_mbfprt");
    EXPECT_EQ(trelFS::GetRevFilePath(u"bracket.mbfprt", u"B", u"P1"),
              u"\\srv\\vault\\projects\\P1\\bracket_mbfprt\\B\\_mbfprt");
    // A name without an extension still ends its revision path in "\_".
    EXPECT_EQ(trelFS::GetRevFilePath(u"readme", u"A", u"P1"), u"\\srv\\vault\\projects\\P1\\readme\\A\\_");
    EXPECT_EQ(trelFS::GetLatestFilePath(u"P1", u"bracket.mbfprt"),
              u"\\srv\\vault\\projects\\P1\\latest\\bracket.mbfprt");
    EXPECT_EQ(trelFS::GetProjectObsoleteFolder(u"P1", false), u"\\srv\\vault\\projects\\P1\\obsolete");
    // With create false and an empty name, the result is the vault's obsolete folder path.
    EXPECT_EQ(trelFS::GetVaultObsoletePath(u"", false), u"\\srv\\vault\\obsolete");
    trel_SetVaultRoot(previous);
}

TEST(trelFS, UnsafeNamesGiveTheEmptyPath)
{
    trelString previous = trel_GetVaultRoot();
    trel_SetVaultRoot(u"\\srv\\vault");
    // Each of these is refused as a project, document, file and revision name (the revision only
    // where noted): parent and current folder, empty, a backslash path, a slash, a drive colon, a
    // wildcard.
    const char16_t* bad[] = {u"..", u".", u"", u"..\\..\\etc", u"a/b", u"C:x", u"x*"};
    for (const char16_t* n : bad) {
        EXPECT_EQ(trelFS::GetProjectFolder(n), u"") << U8(n);
        EXPECT_EQ(trelFS::GetDocFolder(n, u"P1"), u"") << U8(n);
        EXPECT_EQ(trelFS::GetDocFolder(u"d.txt", n), u"") << U8(n);
        if (trelStringView(n) != u"a/b") { // a revision label may name nested folders
            EXPECT_EQ(trelFS::GetRevFilePath(u"d.txt", n, u"P1"), u"") << U8(n);
        }
        EXPECT_EQ(trelFS::GetRevFilePath(u"d.txt", u"A", n), u"") << U8(n);
        EXPECT_EQ(trelFS::GetLatestFilePath(n, u"d.txt"), u"") << U8(n);
        EXPECT_EQ(trelFS::GetLatestFilePath(u"P1", n), u"") << U8(n);
        EXPECT_EQ(trelFS::GetProjectObsoleteFolder(n, false), u"") << U8(n);
        EXPECT_EQ(trelFS::GetObsoleteDocPath(n, u"P1", false), u"") << U8(n);
    }
    // An empty name is allowed here, so only non-empty refused names are tried.
    for (const char16_t* n : {u"..", u".", u"a\\b"})
        EXPECT_EQ(trelFS::GetVaultObsoletePath(n, false), u"") << U8(n);
    // Revision labels: safe names joined by '/'.
    EXPECT_EQ(trelFS::GetRevFilePath(u"d.txt", u"A/1", u"P1"), u"\\srv\\vault\\projects\\P1\\d_txt\\A/1\\_txt");
    // Each part between slashes is checked as a name, so "..", an empty first, last or middle
    // part, and a colon are refused.
    for (const char16_t* n : {u"A/../x", u"/A", u"A/", u"A//1", u"A/1:2"})
        EXPECT_EQ(trelFS::GetRevFilePath(u"d.txt", n, u"P1"), u"") << U8(n);
    // Folder names a project keeps for itself are no document folders.
    for (const char16_t* n : {u"tvxrc", u"Latest", u"OBSOLETE"})
        EXPECT_EQ(trelFS::GetDocFolder(n, u"P1"), u"") << U8(n);
    // Only the whole folder name is reserved: "latest.txt" becomes "latest_txt", which is
    // accepted.
    EXPECT_EQ(trelFS::GetDocFolder(u"latest.txt", u"P1"), u"\\srv\\vault\\projects\\P1\\latest_txt");
    // Safe names whose folder names are not: "__" would be the folder "..".
    EXPECT_EQ(trelFS::GetDocFolder(u"__", u"P1"), u"");
    // "_" likewise gives the folder ".".
    EXPECT_EQ(trelFS::GetDocFolder(u"_", u"P1"), u"");
    EXPECT_EQ(trelFS::GetObsoleteDocPath(u"__", u"P1", false), u"");
    // No vault root, no paths.
    trel_SetVaultRoot(u"");
    EXPECT_EQ(trelFS::GetProjectFolder(u"P1"), u"");
    EXPECT_EQ(trelFS::GetVaultObsoletePath(u"", false), u"");
    trel_SetVaultRoot(previous);
}

TEST(trelFS, ObsoleteFoldersAndDatedNames)
{
    trelTempVault vault;
    ClockScope clock(kMarch5);
    // Without the project folder the obsolete folder cannot be made.
    EXPECT_EQ(trelFS::GetProjectObsoleteFolder(u"P1", true), u"");
    EXPECT_EQ(trelFS::GetObsoleteDocPath(u"Bracket.MBFPRT", u"P1", true), u"");
    // Once the project folder exists, create makes the obsolete folder and returns its path.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"projects\\P1")), kWinErrorSuccess);
    EXPECT_EQ(trelFS::GetProjectObsoleteFolder(u"P1", true), vault.Sub(u"projects\\P1\\obsolete"));
    EXPECT_TRUE(trelFileSystem::IsDirectory(vault.Sub(u"projects\\P1\\obsolete")));

    // The name part is lower case; the date and time parts keep their case.
    // An entry with this second's name (in any case) moves on to the next.
    ASSERT_EQ(
        trelFileSystem::CreateDirectory(vault.Sub(u"projects\\P1\\obsolete\\BRACKET_mbfprt_Date_030524_Time_140709")),
        kWinErrorSuccess);
    // The taken entry differs only in the case of its name part. Matching by folded case moves the
    // answer to the next second, and the answer's name part is lower case.
    EXPECT_EQ(trelFS::GetObsoleteDocPath(u"Bracket.MBFPRT", u"P1", false),
              vault.Sub(u"projects\\P1\\obsolete\\bracket_mbfprt_Date_030524_Time_140710"));

    // The call above advanced the clock by one read, so it is set back to the start.
    g_clockNow = kMarch5;
    // With create false and an empty name, only the path is built; the next line checks that no
    // folder was made.
    EXPECT_EQ(trelFS::GetVaultObsoletePath(u"", false), vault.Sub(u"obsolete")); // only the path
    EXPECT_FALSE(trelFileSystem::Exists(vault.Sub(u"obsolete")));
    // With create true, the folder is made and the name is lower-cased; one clock read at the
    // start second gives the time part.
    EXPECT_EQ(trelFS::GetVaultObsoletePath(u"Old_Doc", true), vault.Sub(u"obsolete\\old_doc_Date_030524_Time_140709"));
    EXPECT_EQ(trelFS::GetVaultObsoletePath(u"", false), vault.Sub(u"obsolete"));
}

TEST(trelFS, UniqueDatedNameSkipsEveryTakenSecond)
{
    trelTempVault vault;
    ClockScope clock(kMarch5);
    // Three taken names, one of them in upper case, for the start second and the two seconds after
    // it.
    for (const char16_t* taken :
         {u"doc_Date_030524_Time_140709", u"DOC_DATE_030524_TIME_140710", u"doc_Date_030524_Time_140711"})
        ASSERT_EQ(trelFileSystem::WriteFile(vault.Sub(taken), ""), kWinErrorSuccess);
    // This second's and the next two seconds' names are taken: the third
    // later second, from one reading of the clock.
    g_clockReads = 0;
    EXPECT_EQ(trel_GetUniqueDatedName(vault.Root(), u"Doc"), u"doc_Date_030524_Time_140712");
    // The three taken seconds were skipped without reading the clock again.
    EXPECT_EQ(g_clockReads, 1);
    // A folder that cannot be listed holds nothing.
    g_clockNow = kMarch5;
    EXPECT_EQ(trel_GetUniqueDatedName(vault.Sub(u"missing"), u"Doc"), u"doc_Date_030524_Time_140709");
}

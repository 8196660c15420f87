/*
 * Tests the resource loader against the english file kept in the source tree. ShippedFile reads
 * that file, and Changed and WithoutLines derive malformed variants by replacing or dropping
 * lines. The cases check the texts the view shows, CRLF line ends and an empty about string, each
 * way Parse refuses a file (error 193 with nothing kept), and Load's file-system error and its 64
 * KiB limit.
 */
#include "hosts/desktop/trelVaultResources.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ShippedFile()
{
    std::string bytes;
    // A failed read is reported here, but its empty bytes go on to Parse, which refuses them
    // because every required key is missing.
    EXPECT_EQ(trelFileSystem::ReadFile(
                  trelFileSystem::FromNative(TREL_SOURCE_DIR "/hosts/desktop/lang/english/trelVaultRes.txt"), bytes),
              0u);
    return bytes;
}

// The shipped file with one line replaced (or removed when `with` is
// empty); the line must be there.
std::string Changed(const std::string& line, const std::string& with)
{
    std::string bytes = ShippedFile();
    // Matching with the LF included keeps a longer line that only starts with the given text from
    // being hit; the line must end in LF.
    const size_t at = bytes.find(line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    // The line is replaced together with its LF. An empty `with` puts nothing back, so the line
    // goes away.
    return bytes.replace(at, line.size() + 1, with.empty() ? "" : with + "\n");
}

// The shipped file without the lines that start with the prefix.
std::string WithoutLines(const std::string& prefix)
{
    const std::string bytes = ShippedFile();
    std::string out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // end includes the LF, so a kept line is copied with its line end. A last line without an
        // LF runs to the end of the bytes.
        end = end == std::string::npos ? bytes.size() : end + 1;
        // A line shorter than the prefix compares unequal and is kept.
        if (bytes.compare(at, prefix.size(), prefix) != 0)
            out += bytes.substr(at, end - at);
        at = end;
    }
    return out;
}

TEST(trelVaultResources, TheShippedFileGivesEveryTextTheViewShows)
{
    trelVaultResources res;
    ASSERT_EQ(res.Parse(ShippedFile()), 0u);
    EXPECT_EQ(res.Caption(102), u"Trelwise Vault Server");
    EXPECT_EQ(res.Label(102, 1009), u"Vault folder:");
    EXPECT_EQ(res.Control(102, 1012), u"&Stop server");
    EXPECT_EQ(res.String(104), u"Stop the Trelwise Vault Server? Clients lose their connection.");
    ASSERT_EQ(res.Icon(128).size(), 9u);
    EXPECT_EQ(res.Icon(128)[2], u" | |VAULT| |") << "leading spaces are kept";
    // An icon line may be empty and still counts among the nine.
    EXPECT_EQ(res.Icon(128)[6], u"");
    EXPECT_EQ(res.Static(100).size(), 2u);
}

TEST(trelVaultResources, AnEmptyAboutItemAndWindowsLineEndsAreAccepted)
{
    trelVaultResources res;
    std::string crlf;
    // Every LF gets a CR before it, so each line ends in CRLF, which Parse must drop.
    for (char c : Changed("string.101=&About Trelwise Vault Server...", "string.101=")) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    ASSERT_EQ(res.Parse(crlf), 0u);
    EXPECT_EQ(res.String(101), u"");
    EXPECT_EQ(res.Caption(100), u"About Trelwise Vault Server");
}

TEST(trelVaultResources, AMalformedFileIsRefusedWholeWithTheBadImageError)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a line without '='", Changed("button.ok=&OK", "button.ok &OK")},
        {"an unknown key", ShippedFile() + "dialog.102.9999=Extra\n"},
        {"a key given twice", ShippedFile() + "string.104=Again?\n"},
        {"a required key missing", Changed("menu.close=&Close", "")},
        {"a required text empty", Changed("dialog.102.1012=&Stop server", "dialog.102.1012=")},
        {"no icon", WithoutLines("icon.128=")},
        {"an escape sequence in a text", Changed("button.no=&No", "button.no=\x1b[2J&No")},
        {"bytes that are not UTF-8", Changed("button.yes=&Yes", "button.yes=&Y\xe9s")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        trelVaultResources res;
        EXPECT_EQ(res.Parse(c.bytes), kWinErrorBadExeFormat);
        EXPECT_FALSE(res.IsLoaded());
        // Caption 102 is in the shipped text, so an empty answer shows the maps were cleared.
        EXPECT_EQ(res.Caption(102), u"") << "nothing of it is kept";
    }
}

TEST(trelVaultResources, LoadGivesTheFileSystemErrorOrTheBadImageErrorForAHugeFile)
{
    trelTempFolder folder;
    trelVaultResources res;
    // The temporary folder is empty, so the file is missing and Load gives error 2.
    EXPECT_EQ(res.Load(folder.Sub(u"trelVaultRes.txt")), kWinErrorFileNotFound);
    EXPECT_FALSE(res.IsLoaded());

    std::string bytes = ShippedFile();
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"trelVaultRes.txt"), bytes), 0u);
    ASSERT_EQ(res.Load(folder.Sub(u"trelVaultRes.txt")), 0u);
    EXPECT_TRUE(res.IsLoaded());
    // Comment lines up to exactly 64 KiB are still read; one byte more is
    // refused before the file is read.
    bytes += "#";
    // The 'x's fill the file to one byte below the limit, so the LF that follows brings it to
    // exactly 65536 bytes.
    bytes += std::string(trelVaultResources::kMaxFileBytes - bytes.size() - 1, 'x');
    bytes += "\n";
    ASSERT_EQ(bytes.size(), trelVaultResources::kMaxFileBytes);
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"trelVaultRes.txt"), bytes), 0u);
    EXPECT_EQ(res.Load(folder.Sub(u"trelVaultRes.txt")), 0u);
    // At 65537 bytes, Load refuses the file by its size alone, and the earlier successful load is
    // cleared as well.
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"trelVaultRes.txt"), bytes + "\n"), 0u);
    EXPECT_EQ(res.Load(folder.Sub(u"trelVaultRes.txt")), kWinErrorBadExeFormat);
    EXPECT_FALSE(res.IsLoaded());
}

} // namespace

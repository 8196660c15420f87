/*
 * Compares two files as little-endian UTF-16 text, and checks each project's tree table against
 * its debug copy. trel_CompareFiles reads both files whole and decodes them with AsText;
 * trel_dbgCompareTrees uses it without regard to case. At the first project whose two trees
 * differ, it saves "tree.trel" as "tree.CORRUPT.trel" and reports a message.
 */
#include "server/trelCompareFiles.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <string>

namespace {

trelString AsText(const std::string& bytes)
{
    // Each pair of bytes becomes one unit, low byte first: 0x41 0x00 gives 0x0041. An odd last
    // byte is left out by the halving.
    trelString text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return text;
}

} // namespace

bool trel_CompareFiles(trelStringView pathA, trelStringView pathB, bool caseSensitive)
{
    const bool existsA = trelFileSystem::IsFile(pathA);
    const bool existsB = trelFileSystem::IsFile(pathB);
    // Two missing files count as equal.
    if (!existsA && !existsB)
        return true;
    if (existsA != existsB)
        return false;
    std::string bytesA, bytesB;
    // A file that cannot be read counts as a difference, as do lengths that differ.
    if (trelFileSystem::ReadFile(pathA, bytesA) != kWinErrorSuccess ||
        trelFileSystem::ReadFile(pathB, bytesB) != kWinErrorSuccess || bytesA.size() != bytesB.size())
        return false;
    // An odd last byte is compared as it stands.
    if (bytesA.size() % 2 != 0 && bytesA.back() != bytesB.back())
        return false;
    if (caseSensitive)
        return AsText(bytesA) == AsText(bytesB);
    // Both texts are case-folded before comparing, so "Frame" equals "fRAME".
    return trel_FoldCase(AsText(bytesA)) == trel_FoldCase(AsText(bytesB));
}

int trel_dbgCompareTrees(trelString& message, const trelStringArray& projects, bool debugTree)
{
    // 1 means nothing wrong was found, so the switch being off reports success.
    if (!debugTree)
        return 1;
    const trelString root = trel_GetVaultRoot();
    // Without a vault root no path can be built, so nothing is checked.
    if (root.empty())
        return 1;
    for (const trelString& project : projects) {
        // Names that cannot be part of a path, such as "..", are skipped rather than joined to the
        // root.
        if (!trel_IsSafeName(project))
            continue;
        const trelString tree = trel_Format(u"%sprojects\\%s\\tvxrc\\tree.trel", root, project);
        const trelString debug = trel_Format(u"%sprojects\\%s\\tvxrc\\tree.DEBUG.trel", root, project);
        if (trel_CompareFiles(tree, debug, false))
            continue;
        const trelString corrupt = trel_Format(u"%sprojects\\%s\\tvxrc\\tree.CORRUPT.trel", root, project);
        // A failed copy is only logged; the message is still set and 0 returned.
        if (const trelWinError e = trelFileSystem::CopyFile(tree, corrupt, false))
            trel_LogMessage(TREL_LOG_ERRORA, u"trel_dbgCompareTrees() -- Cannot copy %s to %s: %s (%d)", tree, corrupt,
                            trel_GetErrorText(e), e);
        message = trel_Format(u"Problem in comparing files: %s, %s. Please send both files and tree.CORRUPT.trel "
                              u"to technical support.",
                              tree, debug);
        // The first pair that differs ends the loop, so the projects after it are not compared.
        return 0;
    }
    return 1;
}

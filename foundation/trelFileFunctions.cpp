/*
 * Implements the file and folder helpers declared in the header on top of the file-system module,
 * with a few private helpers for path tests, joining and recursive walks. Temporary names take a
 * process-wide counter that tests may replace, and the client module path takes a test override
 * kept under a lock. The folder walks (copy, find, delete) each list one folder at a time and skip
 * symbolic links, so they stay inside the tree. Deletion is iterative, while copying and searching
 * recurse once per sub-folder.
 */
#include "foundation/trelFileFunctions.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelPlainMutex.h"

#include <atomic>
#include <chrono>
#include <deque>

namespace {

// Atomic so that a test can swap the counter while other threads build temporary names; nullptr
// selects the clock.
std::atomic<trelTempPathCounter> g_counter{nullptr};

// The test counter when one is set, else the steady clock's nanoseconds since its own epoch;
// callers keep only the low 32 bits.
int64_t ReadCounter()
{
    trelTempPathCounter c = g_counter.load();
    if (c)
        return c();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWithHttp(trelStringView path)
{
    return path.size() >= 4 && trel_EqualsNoCase(path.substr(0, 4), u"http");
}

// "C:" and "c:\" pass; "C:/" and "C:\x" fail on the third character or the length, and "1:" fails
// the letter test.
bool IsDrive(trelStringView path)
{
    if (path.size() != 2 && path.size() != 3)
        return false;
    char16_t c = path[0];
    bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return letter && path[1] == u':' && (path.size() == 2 || path[2] == u'\\');
}

// Removes at most one backslash: "a\\" becomes "a\" and "a/" is left as it is.
trelStringView DropOneBackslash(trelStringView path)
{
    if (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    return path;
}

// Adds a backslash only when the folder does not already end in '\' or '/', so "C:\" plus "x"
// gives "C:\x"; an empty folder yields the bare name.
trelString Child(trelStringView folder, trelStringView name)
{
    trelString out(folder);
    if (!out.empty() && out.back() != u'\\' && out.back() != u'/')
        out += u'\\';
    out += name;
    return out;
}

// Creating the target first makes an already existing target fail before anything is copied.
bool CopyTree(trelStringView source, trelStringView target)
{
    if (trelFileSystem::CreateDirectory(target) != kWinErrorSuccess)
        return false;
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(source, entries) != kWinErrorSuccess)
        return false;
    bool ok = true;
    for (const auto& e : entries) {
        // Links are left out of the copy entirely, whatever they point to.
        if (e.isSymlink)
            continue;
        // Both paths are built from the same entry name, so the copy mirrors the source layout.
        trelString from = Child(source, e.name), to = Child(target, e.name);
        if (e.isDirectory) {
            if (!CopyTree(from, to))
                ok = false;
        } else if (trelFileSystem::CopyFile(from, to, true) != kWinErrorSuccess) {
            // A failed file copy stops this folder at once, leaving the entries copied so far; a
            // failed sub-folder only marks the result false.
            return false;
        }
    }
    return ok;
}

// An entry's own name is checked before descending into it, so a match inside an earlier-listed
// sub-folder wins over a later entry of this folder; a folder that cannot be listed counts as no
// match.
bool FindInTree(trelStringView folder, trelStringView name, trelString& foundFolder)
{
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return false;
    for (const auto& e : entries) {
        if (trel_EqualsNoCase(e.name, name)) {
            // The holding folder is returned, not the entry's path, and a folder whose name
            // matches counts as found.
            foundFolder = trelString(folder);
            return true;
        }
        if (e.isDirectory && !e.isSymlink && FindInTree(Child(folder, e.name), name, foundFolder))
            return true;
    }
    return false;
}

// Opening for both reading and writing is the test; the tests show it fails for a folder and for a
// missing file.
bool CanOpenForUpdate(trelStringView path)
{
    trelFile f;
    return f.Open(path, trelFile::ModeRead | trelFile::ModeWrite) == kWinErrorSuccess;
}

} // namespace

bool trel_FileExists(trelStringView path)
{
    return trelFileSystem::Exists(path);
}

bool trel_IsDirectory(trelStringView path)
{
    return trelFileSystem::IsDirectory(path);
}

// Drives and "http" texts answer true without touching the disk.
bool trel_DirectoryExists(trelStringView path)
{
    if (StartsWithHttp(path) || IsDrive(path))
        return true;
    trelStringView p = DropOneBackslash(path);
    // A lone "\" trims to empty and gives false rather than asking the file system.
    return !p.empty() && trelFileSystem::IsDirectory(p);
}

bool trel_PathExists(trelStringView path)
{
    if (StartsWithHttp(path))
        return true;
    trelStringView p = DropOneBackslash(path);
    return !p.empty() && trelFileSystem::Exists(p);
}

// The size check keeps a one-character "\" or "/" unchanged.
trelString trel_RemoveTrailingSlash(trelStringView path)
{
    if (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/'))
        path.remove_suffix(1);
    return trelString(path);
}

int trel_ListFolder(trelStringView folder, trelStringArray& names)
{
    std::vector<trelFileInfo> entries;
    // Returns before clearing, so on failure the caller's array keeps its old contents.
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return 0;
    names.clear();
    for (auto& e : entries)
        names.push_back(std::move(e.name));
    return static_cast<int>(names.size());
}

void trel_SetTempPathCounter(trelTempPathCounter counter)
{
    g_counter.store(counter);
}

trelString trel_GetTempPath(trelStringView folder, trelStringView prefix, int digits)
{
    // Clamping to 1..9 keeps the limit at most 10^9, which the int64_t product holds.
    if (digits < 1)
        digits = 1;
    if (digits > 9)
        digits = 9;
    int64_t limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    // Only the low 32 bits are kept, read as signed: a counter of 0x1FFFFFFFF gives -1, so the
    // stem ends "_-1_".
    int32_t c = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ReadCounter()) & 0xFFFFFFFFu));
    // The counter is read once, so every candidate shares one stem and differs only in n.
    trelString stem = trelString(folder) + u"\\" + trelString(prefix) + trel_Format(u"_%d_", c);
    for (int64_t n = 0; n < limit; ++n) {
        // The width comes from the argument: digits 6 and n 2 print "000002".
        trelString candidate = stem + trel_Format(u"%0*I64d", digits, n);
        if (!trelFileSystem::Exists(candidate))
            return candidate;
    }
    // Reached only after all 10^digits candidates exist.
    return {};
}

bool trel_DeleteDirectory(trelStringView path, uint32_t& error)
{
    // Cleared first so a failure's code is never mixed with a caller's stale value.
    error = 0;
    if (path.empty())
        return false;
    trelFileInfo info;
    if (trelWinError e = trelFileSystem::GetInfo(path, info)) {
        error = e;
        return false;
    }
    // A file or a link is removed as a file, so a link's target is never touched.
    if (!info.isDirectory) {
        error = trelFileSystem::DeleteFile(path);
        return error == 0;
    }
    // Folders breadth first; files deleted as they are met; then the folders
    // in the reverse of the order collected.
    std::vector<trelString> folders{trelString(DropOneBackslash(path))};
    // Indexing, not iterators, since push_back grows the vector during the walk; parents always
    // precede their children.
    for (size_t i = 0; i < folders.size(); ++i) {
        std::vector<trelFileInfo> entries;
        if (trelWinError e = trelFileSystem::ListDirectory(folders[i], entries)) {
            error = e;
            // The folder's contents stay, so removing it later fails, and this code is kept over
            // that one.
            continue;
        }
        for (const auto& entry : entries) {
            trelString child = Child(folders[i], entry.name);
            // A link to a folder is deleted as a file below instead of being walked.
            if (entry.isDirectory && !entry.isSymlink) {
                folders.push_back(std::move(child));
            } else if (trelWinError e = trelFileSystem::DeleteFile(child)) {
                error = e;
            }
        }
    }
    // A folder left non-empty by an earlier failure keeps that failure's
    // code, which tells the cause.
    for (size_t i = folders.size(); i-- > 0;)
        if (trelWinError e = trelFileSystem::RemoveDirectory(folders[i]))
            if (error == 0)
                error = e;
    // False whenever any step failed, even if most of the tree is gone.
    return error == 0;
}

bool trel_CopyDirectory(trelStringView source, trelStringView target)
{
    // Nothing to copy is reported as success, and no target folder is created.
    if (source.empty() || target.empty() || !trelFileSystem::IsDirectory(source))
        return true;
    return CopyTree(DropOneBackslash(source), DropOneBackslash(target));
}

bool trel_MoveFile(trelStringView source, trelStringView target)
{
    // Existence is checked before any move, so a target that already exists is refused rather than
    // overwritten.
    if (!trelFileSystem::Exists(source) || trelFileSystem::Exists(target))
        throw trelMoveFileError{trelMoveFileError::kRefused, true};
    if (trelWinError e = trelFileSystem::Move(source, target, false))
        throw trelMoveFileError{static_cast<uint32_t>(e), false};
    return true;
}

bool trel_FindFileInTree(trelStringView folder, trelStringView name, trelString& foundFolder)
{
    // One trailing backslash is dropped, so foundFolder has no doubled separator.
    return FindInTree(DropOneBackslash(folder), name, foundFolder);
}

bool trel_IsGearcrateFolder(trelStringView folder)
{
    static constexpr const char16_t* kSamples[] = {u"thrust roller bearing_ai.mbfprt",
                                                   u"socket countersunk head screw_din.mbfprt", u"hex bolt_am.mbfprt"};
    // Each sample walks the tree afresh; the first one missing ends the check.
    for (const char16_t* sample : kSamples) {
        trelString found;
        if (!trel_FindFileInTree(folder, sample, found))
            return false;
    }
    return true;
}

bool trel_SetFileModifiedTime(trelStringView path, int64_t time)
{
    // The cheap tests come first; a folder or missing file fails the open and never reaches the
    // time setter.
    if (time < 0 || path.empty() || !CanOpenForUpdate(path))
        return false;
    return trelFileSystem::SetModifiedTime(path, time) == kWinErrorSuccess;
}

bool trel_SetFileCreatedTime(trelStringView path, int64_t time)
{
    if (time < 0 || path.empty() || !CanOpenForUpdate(path))
        return false;
    return trelFileSystem::SetCreatedTime(path, time) == kWinErrorSuccess;
}

namespace {

trelPlainMutex g_modulePathLock;
// Written only by the test setter and read by the path getter, each under the lock.
trelString g_modulePathForTests TREL_GUARDED_BY(g_modulePathLock);

} // namespace

void trel_SetClientModulePathForTests(trelStringView path)
{
    trelPlainLock hold(g_modulePathLock);
    g_modulePathForTests.assign(path);
}

bool trel_GetClientModulePath(trelString& path)
{
    {
        // The lock covers only the override; reading the program path happens outside it.
        trelPlainLock hold(g_modulePathLock);
        if (!g_modulePathForTests.empty()) {
            path = g_modulePathForTests;
            return true;
        }
    }
    if (trelFileSystem::GetProgramPath(path) != kWinErrorSuccess) {
        // Cleared so a failed call never leaves a partial path behind.
        path.clear();
        return false;
    }
    return true;
}

/*
 * Records a folder tree as an ordered map from backslash-separated relative paths to entries that
 * hold either a folder mark or a file's bytes and modification time. A test can edit that map into
 * an expectation and then compare two maps into a gtest assertion that lists every difference.
 * Take reads the disk through Add, which recurses into each listed folder with the prefix extended
 * by the folder's name and a backslash. The edits and the comparisons match on path prefixes and
 * treat '\' as the only separator, so "a\b" lies below "a" but "ab" does not. Empty trelJournal*
 * folders inside a _transactions folder are excused both by the comparison and by the journal
 * check.
 */
#include "testsupport/trelFolderSnapshot.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <vector>

namespace {

// Appends one backslash unless the text already ends in one; an empty folder stays empty so it
// adds nothing before relative names. For example, "a" gives "a\", "a\" stays "a\" and "" stays
// "".
trelString WithSlash(trelStringView folder)
{
    trelString base(folder);
    if (!base.empty() && base.back() != u'\\')
        base += u'\\';
    return base;
}

// Whether path is relative itself or lies below it.
bool AtOrBelow(const trelString& path, trelStringView relative)
{
    // Equality comes first so that the entry itself counts; otherwise the character right after
    // the prefix must be '\'. So for relative "a", "a\b" matches and "ab" does not.
    if (path == relative)
        return true;
    return path.size() > relative.size() && path.compare(0, relative.size(), relative) == 0 &&
           path[relative.size()] == u'\\';
}

// Builds short text for a failure message. File content is cut to 40 bytes plus "...", and any
// byte outside printable 32..126 shows as '.', so binary content stays readable in the message.
std::string Describe(const trelFolderSnapshot::Entry& e)
{
    if (e.isDirectory)
        return "folder";
    std::string shown = e.bytes.size() > 40 ? e.bytes.substr(0, 40) + "..." : e.bytes;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            c = '.';
    std::string text = "file of " + std::to_string(e.bytes.size()) + " bytes \"" + shown + "\"";
    // kAnyTime means the time is not checked, so the time is left out of the text.
    if (e.modifiedTime != trelFolderSnapshot::kAnyTime)
        text += " time " + std::to_string(e.modifiedTime);
    return text;
}

// A folder matches only a folder, whatever its other fields hold. Files need equal bytes and an
// equal time, unless the expected side's time is kAnyTime; only the expected side's kAnyTime is
// honored.
bool Matches(const trelFolderSnapshot::Entry& expected, const trelFolderSnapshot::Entry& actual)
{
    if (expected.isDirectory || actual.isDirectory)
        return expected.isDirectory == actual.isDirectory;
    return expected.bytes == actual.bytes &&
           (expected.modifiedTime == trelFolderSnapshot::kAnyTime || expected.modifiedTime == actual.modifiedTime);
}

} // namespace

namespace {

// base ends with '\'; listed: the folder is looked at on the disk for
// being empty (else the caller knows).
bool IsIdleOperationFolder(const trelString& base, const trelString& name, bool listed = true)
{
    // The name must begin with the 11 characters of "trelJournal" and base must end in
    // "_transactions\". The size test runs before the compare, so the compare's start offset
    // cannot go below zero.
    constexpr trelStringView kTransactions = u"_transactions\\";
    if (name.compare(0, 11, u"trelJournal") != 0 || base.size() < kTransactions.size() ||
        base.compare(base.size() - kTransactions.size(), kTransactions.size(), kTransactions) != 0)
        return false;
    // With listed false, the caller judges emptiness from its own data, as
    // trel_IsIdleOperationFolder does from the snapshot.
    if (!listed)
        return true;
    std::vector<trelFileInfo> inside;
    // A folder that cannot be listed does not count as idle.
    return trelFileSystem::ListDirectory(base + name, inside) == 0 && inside.empty();
}

} // namespace

bool trel_IsIdleOperationFolder(const trelFolderSnapshot& snapshot, const trelString& path)
{
    // Only a folder entry whose path has a parent can qualify, because the parent part must end in
    // "_transactions\".
    const auto it = snapshot.Entries().find(path);
    const size_t slash = path.rfind(u'\\');
    if (it == snapshot.Entries().end() || !it->second.isDirectory || slash == trelString::npos ||
        !IsIdleOperationFolder(path.substr(0, slash + 1), path.substr(slash + 1), false))
        return false;
    // Nothing below it.
    const auto next = snapshot.Entries().upper_bound(path + u"\\");
    // upper_bound of path + '\' gives the first key after that prefix in map order; if that key
    // starts with the prefix, something lies below and the folder is not idle. For example, with
    // "x\_transactions\trelJournal1\a" present, next is that key and the result is false.
    return next == snapshot.Entries().end() || next->first.compare(0, path.size() + 1, path + u"\\") != 0;
}

trelFolderSnapshot trelFolderSnapshot::Take(trelStringView folder)
{
    trelFolderSnapshot snapshot;
    // The empty prefix makes every key relative to the folder itself.
    snapshot.Add(folder, trelString());
    return snapshot;
}

void trelFolderSnapshot::Add(trelStringView folder, const trelString& prefix)
{
    trelString base = WithSlash(folder);
    std::vector<trelFileInfo> list;
    // A folder that cannot be listed adds nothing and reports nothing, and this holds for the top
    // folder too.
    if (trelFileSystem::ListDirectory(base, list) != 0)
        return;
    for (const trelFileInfo& info : list) {
        trelString relative = prefix + info.name;
        Entry entry;
        entry.isDirectory = info.isDirectory;
        if (info.isDirectory) {
            // The folder's own entry is stored before recursing; its subtree then follows with
            // relative + '\' as the prefix.
            m_entries[relative] = entry;
            Add(base + info.name, relative + u"\\");
        } else {
            entry.modifiedTime = info.modifiedTime;
            // A failed read shows up as a gtest failure, but the entry is still stored.
            EXPECT_EQ(0u, trelFileSystem::ReadFile(base + info.name, entry.bytes));
            m_entries[relative] = entry;
        }
    }
}

trelFolderSnapshot trelFolderSnapshot::Below(trelStringView relative) const
{
    trelFolderSnapshot below;
    // The prefix gets a trailing backslash and only strictly longer keys are taken, so the folder
    // itself is left out and "ab" is not taken to be below "a".
    trelString prefix = WithSlash(relative);
    for (const auto& [path, entry] : m_entries)
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            below.m_entries[path.substr(prefix.size())] = entry;
    return below;
}

void trelFolderSnapshot::Move(trelStringView from, trelStringView to)
{
    std::map<trelString, Entry> moved;
    // Matching entries are moved into a separate map and erased first, then inserted, so renamed
    // keys are not visited again during the loop. For example, with from "a" and to "b", the key
    // "a\x" becomes "b" + "\x". Map insert keeps any entry that already sits at a destination key.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (AtOrBelow(it->first, from)) {
            moved[trelString(to) + it->first.substr(from.size())] = it->second;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    m_entries.insert(moved.begin(), moved.end());
}

void trelFolderSnapshot::Remove(trelStringView relative)
{
    std::erase_if(m_entries, [&](const auto& item) { return AtOrBelow(item.first, relative); });
}

void trelFolderSnapshot::RemoveBelow(trelStringView relative)
{
    std::erase_if(m_entries,
                  [&](const auto& item) { return item.first != relative && AtOrBelow(item.first, relative); });
}

void trelFolderSnapshot::SetFile(trelStringView relative, std::string bytes, int64_t modifiedTime)
{
    // operator[] creates the entry if it is absent and turns an existing folder entry into a file;
    // entries below that path remain.
    Entry& entry = m_entries[trelString(relative)];
    entry.isDirectory = false;
    entry.bytes = std::move(bytes);
    entry.modifiedTime = modifiedTime;
}

void trelFolderSnapshot::AddFolder(trelStringView relative)
{
    Entry entry;
    entry.isDirectory = true;
    // Replaces any entry at that path with a folder entry; its parent folders are not added.
    m_entries[trelString(relative)] = entry;
}

::testing::AssertionResult trel_SameSnapshot(const trelFolderSnapshot& expected, const trelFolderSnapshot& actual)
{
    std::string diff;
    // For each expected entry, looks up the same path in actual. Its absence is excused only when
    // the expected snapshot shows it as an idle operation folder.
    for (const auto& [path, entry] : expected.Entries()) {
        auto it = actual.Entries().find(path);
        if (it == actual.Entries().end() && trel_IsIdleOperationFolder(expected, path))
            continue;
        if (it == actual.Entries().end())
            diff += "  missing: " + trel_Utf16ToUtf8(path) + " (" + Describe(entry) + ")\n";
        else if (!Matches(entry, it->second))
            diff += "  changed: " + trel_Utf16ToUtf8(path) + " should be " + Describe(entry) + ", is " +
                    Describe(it->second) + "\n";
    }
    // Second pass: only entries missing from expected are reported here, excused when actual shows
    // them idle. Entries present in both were already judged in the first pass.
    for (const auto& [path, entry] : actual.Entries()) {
        if (!expected.Entries().count(path) && !trel_IsIdleOperationFolder(actual, path))
            diff += "  extra: " + trel_Utf16ToUtf8(path) + " (" + Describe(entry) + ")\n";
    }
    if (diff.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "folders differ:\n" << diff;
}

void trel_MakeTree(trelStringView folder, std::initializer_list<std::pair<trelStringView, std::string>> entries)
{
    trelString base = WithSlash(folder);
    for (const auto& [name, bytes] : entries) {
        trelString path = base + trelString(name);
        // A trailing backslash marks a folder, which is created with its parents. For a file, the
        // parent path is cut at the last backslash, which WithSlash guarantees exists.
        if (path.back() == u'\\') {
            EXPECT_EQ(0u, trelFileSystem::CreateDirectories(path));
            continue;
        }
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(path.substr(0, path.rfind(u'\\'))));
        EXPECT_EQ(0u, trelFileSystem::WriteFile(path, bytes));
        // Setting the time lets an expectation state it exactly instead of using kAnyTime.
        EXPECT_EQ(0u, trelFileSystem::SetModifiedTime(path, 1000000000));
    }
}

::testing::AssertionResult trel_NoJournalLeft(trelStringView transactionsFolder)
{
    const trelString base = WithSlash(transactionsFolder);
    std::vector<trelFileInfo> list;
    const trelWinError e = trelFileSystem::ListDirectory(base, list);
    // A missing folder or a missing parent counts as nothing left; any other listing error fails.
    if (e == kWinErrorFileNotFound || e == kWinErrorPathNotFound)
        return ::testing::AssertionSuccess();
    if (e != 0)
        return ::testing::AssertionFailure() << "cannot list it: " << e;
    // With no snapshot to consult, this reads the disk directly. Any file, and any folder that is
    // not an empty trelJournal* folder, is reported.
    for (const trelFileInfo& info : list)
        if (!info.isDirectory || !IsIdleOperationFolder(base, info.name))
            return ::testing::AssertionFailure() << "left: " << trel_Utf16ToUtf8(info.name);
    return ::testing::AssertionSuccess();
}

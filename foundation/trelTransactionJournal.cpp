#include "foundation/trelTransactionJournal.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <zlib.h>

namespace {

// The form written: each chunk of lines ends with a check line. The
// earlier form (one whole file, replaced at every write) is still read.
constexpr char kHeader[] = "trel transaction journal 2";
constexpr char kHeaderWhole[] = "trel transaction journal 1";
constexpr char kCheck[] = "check\t";
constexpr char16_t kJournalName[] = u"journal";

trelString Join(trelStringView folder, trelStringView name)
{
    trelString path(folder);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + trelString(name);
}

constexpr char kUndone[] = "undone";
constexpr char kPending[] = "state\tpending";
constexpr char kCommitted[] = "state\tcommitted";

void AddEntryLines(std::string& out, const std::vector<trelJournalEntry>& entries, const std::vector<bool>& undone,
                   size_t from)
{
    for (size_t i = from; i < entries.size(); ++i) {
        const trelJournalEntry& e = entries[i];
        out += trel_Utf16ToUtf8(e.kind) + '\t' + (e.existed ? '1' : '0') + '\t' + trel_Utf16ToUtf8(e.target) + '\t' +
               trel_Utf16ToUtf8(e.backup);
        if (i < undone.size() && undone[i])
            out += std::string("\t") + kUndone;
        out += '\n';
    }
}

uint32_t Crc(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call; a journal is far below that.
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc);
}

// The check line of a chunk's bytes, without its LF.
std::string CheckLine(std::string_view chunk)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Crc(chunk));
    return kCheck + std::string(hex);
}

// Ends the chunk that starts at chunkStart in out with its check line.
void CloseChunk(std::string& out, size_t chunkStart)
{
    out += CheckLine(std::string_view(out).substr(chunkStart));
    out += '\n';
}

// The whole journal: the header and the first chunk.
std::string Serialize(const std::vector<trelJournalEntry>& entries, const std::vector<bool>& undone, bool committed)
{
    std::string out = kHeader;
    out += '\n';
    out += committed ? kCommitted : kPending;
    out += '\n';
    AddEntryLines(out, entries, undone, 0);
    CloseChunk(out, 0);
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// One change line; false when it is not one.
bool ParseEntry(const std::string& line, std::vector<trelJournalEntry>& entries, std::vector<bool>& undone)
{
    std::vector<std::string> parts = SplitTabs(line);
    if ((parts.size() != 4 && (parts.size() != 5 || parts[4] != kUndone)) || (parts[1] != "0" && parts[1] != "1"))
        return false;
    undone.push_back(parts.size() == 5);
    trelJournalEntry e;
    e.kind = trel_Utf8ToUtf16(parts[0]);
    e.existed = parts[1] == "1";
    e.target = trel_Utf8ToUtf16(parts[2]);
    e.backup = trel_Utf8ToUtf16(parts[3]);
    entries.push_back(std::move(e));
    return true;
}

// The earlier form: every line ends in LF (the file was replaced whole, so
// a cut one is not ours), the state on the second.
bool ParseWhole(const std::vector<std::string>& lines, bool endsInLf, std::vector<trelJournalEntry>& entries,
                std::vector<bool>& undone, bool& committed)
{
    if (!endsInLf || lines.size() < 2)
        return false;
    if (lines[1] == kCommitted)
        committed = true;
    else if (lines[1] == kPending)
        committed = false;
    else
        return false;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!ParseEntry(lines[i], entries, undone))
            return false;
    return true;
}

// The chunked form. The first chunk was written whole (an atomic
// replace): without its check line, or with a check that fails, the
// journal is not ours. A later chunk was appended in place, and a crash
// can cut it or leave it torn: from the first chunk that is not whole (its
// check line missing, cut or not matching its bytes) on, the rest is
// ignored. Its change lines name only changes never made (a part makes
// none before its chunk is on the disk), its commit line an operation that
// never answered success. Within a whole chunk, a line of any other form
// is not ours.
bool ParseChunks(const std::string& bytes, size_t pos, std::vector<trelJournalEntry>& entries,
                 std::vector<bool>& undone, bool& committed)
{
    std::vector<std::string> chunk;
    size_t chunkStart = 0;
    bool first = true;
    while (pos < bytes.size()) {
        const size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            break; // a cut line
        std::string line = bytes.substr(pos, nl - pos);
        const size_t lineStart = pos;
        pos = nl + 1;
        if (line.compare(0, sizeof kCheck - 1, kCheck) != 0) {
            chunk.push_back(std::move(line));
            continue;
        }
        if (line != CheckLine(std::string_view(bytes).substr(chunkStart, lineStart - chunkStart)))
            return !first; // torn
        if (first && (chunk.empty() || (chunk[0] != kPending && chunk[0] != kCommitted)))
            return false;
        for (const std::string& l : chunk) {
            if (l == kCommitted)
                committed = true;
            else if (l == kPending)
                committed = false;
            else if (!ParseEntry(l, entries, undone))
                return false;
        }
        chunk.clear();
        chunkStart = pos;
        first = false;
    }
    return !first;
}

bool Parse(const std::string& bytes, std::vector<trelJournalEntry>& entries, std::vector<bool>& undone, bool& committed)
{
    const size_t nl = bytes.find('\n');
    if (nl == std::string::npos)
        return false;
    const std::string header = bytes.substr(0, nl);
    if (header == kHeader)
        return ParseChunks(bytes, nl + 1, entries, undone, committed);
    if (header != kHeaderWhole)
        return false;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 1;
    }
    return ParseWhole(lines, bytes.back() == '\n', entries, undone, committed);
}

bool IsMissing(trelWinError e)
{
    return e == kWinErrorFileNotFound || e == kWinErrorPathNotFound;
}

trelReferenceUndo g_referenceUndo = nullptr;

// 0 with exists set, or the error.
[[nodiscard]] trelWinError Probe(trelStringView path, bool& exists)
{
    return trelFileSystem::Exists(path, exists);
}

// Undoes one change; 0 or the error.
[[nodiscard]] trelWinError UndoEntry(const trelJournalEntry& e)
{
    bool target = false, backup = false;
    if (trelWinError err = Probe(e.target, target))
        return err;
    if (!e.backup.empty())
        if (trelWinError err = Probe(e.backup, backup))
            return err;
    if (e.kind == u"folder") {
        if (e.existed || !target)
            return 0;
        trelWinError err = trelFileSystem::RemoveDirectory(e.target);
        return IsMissing(err) ? 0 : err;
    }
    if (e.kind == u"move" || e.kind == u"delete") {
        // The entry is at the backup path once moved.
        if (backup && !target)
            return trelFileSystem::Move(e.backup, e.target, false);
        if (backup && target)
            return kWinErrorAlreadyExists; // never guessed at
        return 0;
    }
    if (e.kind == u"reference") {
        // The note is written before the file changes: without it, nothing
        // was rewritten.
        if (!backup)
            return 0;
        return g_referenceUndo ? g_referenceUndo(e.target, e.backup) : kWinErrorNotSupported;
    }
    if (e.kind == u"copy" || e.kind == u"table") {
        if (e.existed) {
            // A backup is whole once it has its name (copies and moves are
            // atomic): it holds the old target.
            if (backup)
                return trelFileSystem::Move(e.backup, e.target, true);
            return 0; // the change never began
        }
        if (!target)
            return 0;
        trelWinError err = trelFileSystem::DeleteFile(e.target);
        return IsMissing(err) ? 0 : err;
    }
    return kWinErrorInvalidParameter;
}

bool IsTemporaryName(trelStringView name)
{
    return name.size() > 10 && name.compare(0, 6, u".trel~") == 0 && name.compare(name.size() - 4, 4, u".tmp") == 0;
}

// Deletes one temporary file; false when it stays.
bool DeleteTemporary(const trelString& path)
{
    const trelWinError e = trelFileSystem::DeleteFile(path);
    // A removal that succeeded carries no error text.
    if (!e)
        trel_LogMessage(TREL_LOG_NORMAL, u"trel_RecoverTransactions() -- Removed the temporary file %s.", path);
    else
        trel_LogMessage(IsMissing(e) ? TREL_LOG_NORMAL : TREL_LOG_ERRORA,
                        u"trel_RecoverTransactions() -- Removed the temporary file %s: %s (%d)", path,
                        trel_GetErrorText(e), e);
    return !e || IsMissing(e);
}

// Removes the temporary files of interrupted atomic replaces below folder.
void RemoveTemporaryFiles(const trelString& folder, int depth)
{
    if (depth > 64)
        return;
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != 0)
        return;
    for (const trelFileInfo& entry : entries) {
        const trelString path = Join(folder, entry.name);
        if (entry.isSymlink)
            continue;
        if (entry.isDirectory) {
            RemoveTemporaryFiles(path, depth + 1);
            continue;
        }
        if (IsTemporaryName(entry.name))
            DeleteTemporary(path);
    }
}

trelString ParentOf(trelStringView path)
{
    size_t at = path.rfind(u'\\');
    while (at != trelStringView::npos && at + 1 == path.size() && at > 0) {
        path.remove_suffix(1);
        at = path.rfind(u'\\');
    }
    return at == trelStringView::npos ? trelString() : trelString(path.substr(0, at));
}

// Before an undo: the temporary files that the operation's writes left in
// the folders it changed go, so that a folder it made is empty again once
// its own entries are undone. Only the folders themselves are looked at.
void RemoveOwnTemporaryFiles(const std::vector<trelJournalEntry>& changes, const trelString& txFolder)
{
    std::vector<trelString> folders;
    auto add = [&](trelString folder) {
        if (folder.empty() || folder == txFolder)
            return;
        for (const trelString& known : folders)
            if (known == folder)
                return;
        folders.push_back(std::move(folder));
    };
    for (const trelJournalEntry& e : changes) {
        if (e.kind == u"folder")
            add(e.target);
        add(ParentOf(e.target));
        if (!e.backup.empty() && e.backup.compare(0, txFolder.size(), txFolder) != 0)
            add(ParentOf(e.backup));
    }
    for (const trelString& folder : folders) {
        std::vector<trelFileInfo> entries;
        if (trelFileSystem::ListDirectory(folder, entries) != 0)
            continue; // a folder that is not there holds nothing
        for (const trelFileInfo& entry : entries)
            if (!entry.isDirectory && !entry.isSymlink && IsTemporaryName(entry.name))
                DeleteTemporary(Join(folder, entry.name));
    }
}

// Whether a change keeps its backup outside the operation's folder (a
// table set's backups lie beside their tables).
// A move finds files at both its ends. The changes are made in the order
// the journal lists them, so the move was never made when an earlier change
// of the operation was to clear its destination (the old file that a file
// stored again replaces) and that file is still there with no backup of it
// made.
bool MoveNeverMade(const std::vector<trelJournalEntry>& changes, size_t index)
{
    const trelJournalEntry& move = changes[index];
    for (size_t i = 0; i < index; ++i) {
        const trelJournalEntry& earlier = changes[i];
        if ((earlier.kind != u"delete" && earlier.kind != u"move") || earlier.target != move.backup)
            continue;
        bool target = false, backup = false;
        return Probe(earlier.target, target) == 0 && Probe(earlier.backup, backup) == 0 && target && !backup;
    }
    return false;
}

bool HasOutsideBackup(const trelJournalEntry& change, const trelString& txFolder)
{
    return !change.backup.empty() && (change.kind == u"copy" || change.kind == u"table") &&
           change.backup.compare(0, txFolder.size(), txFolder) != 0;
}

// Operation folders left empty by the operations of this process, by the
// transactions folder that holds them: each is taken by one operation at a
// time (out of the list while it is in use), and given back empty.
class IdleFolders {
public:
    static IdleFolders& Get()
    {
        static IdleFolders* idle = new IdleFolders; // outlives every operation, also at exit
        return *idle;
    }
    // An idle folder of transactions that is still there; false when none.
    bool Take(const trelString& transactions, trelString& folder)
    {
        for (;;) {
            {
                trelPlainLock lock(m_mutex);
                auto it = m_byTransactions.find(transactions);
                if (it == m_byTransactions.end() || it->second.empty())
                    return false;
                folder = std::move(it->second.back());
                it->second.pop_back();
            }
            // Removed meanwhile (a recovery, a vault laid out anew): it is
            // no longer ours to write in.
            if (trelFileSystem::IsDirectory(folder))
                return true;
        }
    }
    // False when enough are idle already (the caller removes it).
    bool Keep(const trelString& transactions, const trelString& folder)
    {
        trelPlainLock lock(m_mutex);
        std::vector<trelString>& idle = m_byTransactions[transactions];
        if (idle.size() >= kMax)
            return false;
        idle.push_back(folder);
        return true;
    }
    // Forgets those below root (a recovery there removes them).
    void ForgetBelow(const trelString& root)
    {
        trelPlainLock lock(m_mutex);
        for (auto it = m_byTransactions.begin(); it != m_byTransactions.end();) {
            if (it->first.compare(0, root.size(), root) == 0)
                it = m_byTransactions.erase(it);
            else
                ++it;
        }
    }

private:
    static constexpr size_t kMax = 8;
    trelPlainMutex m_mutex;
    std::map<trelString, std::vector<trelString>> m_byTransactions TREL_GUARDED_BY(m_mutex);
};

} // namespace

void trel_SetReferenceUndo(trelReferenceUndo undo)
{
    g_referenceUndo = undo;
}

trelWinError trelTransactionJournal::Create(trelStringView transactionsFolder)
{
    m_folder.clear();
    if (transactionsFolder.empty() || m_bRemoved)
        return kWinErrorInvalidParameter;
    m_transactions.assign(transactionsFolder);
    trelString idle;
    if (IdleFolders::Get().Take(m_transactions, idle)) {
        m_folder = idle;
        m_home = std::move(idle);
        m_bStarted = true;
        m_bReused = true;
        m_bFolderDurable = true;
        return kWinErrorSuccess;
    }
    // Only "not found" means that the vault has no transactions folder: it
    // is made then. A folder that cannot be looked at fails the operation
    // before its first change, rather than run it without a journal.
    // The folders made here are durable with the journal's first write
    // (one barrier for them and the journal's name): until then nothing of
    // the operation is changed, and a folder without a journal is removed
    // at the next start.
    trelFolderSyncScope withFirstWrite(&m_made);
    trelFileInfo info;
    trelWinError e = trelFileSystem::GetInfo(transactionsFolder, info);
    if (IsMissing(e))
        e = trelFileSystem::CreateDirectories(transactionsFolder);
    else if (!e && !info.isDirectory)
        e = kWinErrorPathNotFound;
    if (e) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal::Create() -- Cannot use %s: %s (%d)",
                        transactionsFolder, trel_GetErrorText(e), e);
        return e;
    }
    // Operations make their folders side by side: a name found free may be
    // taken by another before the folder is made here.
    constexpr int kTries = 8;
    trelString folder;
    for (int attempt = 1;; ++attempt) {
        folder = trel_GetTempPath(transactionsFolder, u"trelJournal", 6);
        if (folder.empty())
            return kWinErrorFileExists;
        const trelWinError made = trelFileSystem::CreateDirectory(folder);
        if (!made)
            break;
        if (made != kWinErrorAlreadyExists || attempt == kTries) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal::Create() -- Cannot make %s: %s (%d)", folder,
                            trel_GetErrorText(made), made);
            return made;
        }
    }
    m_folder = folder;
    m_home = folder;
    m_bStarted = true;
    return kWinErrorSuccess;
}

trelTransactionJournal::~trelTransactionJournal()
{
    // Nothing was ever written into it: nothing for a recovery to read.
    if (!m_folder.empty() && m_entries.empty() && m_nLive == 0 && !m_bAbandoned && !m_bAppendable)
        (void)Remove();
}

trelString trelTransactionJournal::BackupPath(size_t index) const
{
    return Join(m_folder, u"b" + trel_Utf8ToUtf16(std::to_string(index)));
}

bool trelTransactionJournal::WriteState(bool committed)
{
    if (m_folder.empty() || m_bAbandoned)
        return false;
    const trelString path = Join(m_folder, kJournalName);
    // The journal's bytes are synced before its name, its name with the
    // folders made for it and the backups linked into its folder so far, in
    // one barrier (a sync of the whole file system when it can be had). In
    // a folder taken idle, durable already, the journal and the backups
    // linked beside it are owed to that folder alone: its own sync is the
    // barrier then.
    if (!m_made.IsCovering() && (!m_bReused || m_made.GetCount() > 1))
        (void)m_made.CoverFileSystemOf(m_folder); // else folder by folder
    trelWinError e = kWinErrorSuccess;
    {
        trelFolderSyncScope barrier(&m_made);
        e = trelFileSystem::ReplaceFileAtomic(path, Serialize(m_entries, m_undone, committed));
    }
    if (!e)
        e = m_made.Flush();
    if (e) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot write %s: %s (%d)", path,
                        trel_GetErrorText(e), e);
        return false;
    }
    m_bAppendable = true;
    m_bFolderDurable = true;
    return true;
}

bool trelTransactionJournal::AppendChunk(std::string chunk)
{
    if (m_folder.empty() || m_bAbandoned)
        return false;
    CloseChunk(chunk, 0);
    // The file and its name are durable since the whole write: the chunk
    // needs the file's sync only.
    const trelString path = Join(m_folder, kJournalName);
    trelFile file;
    trelWinError e = file.Open(path, trelFile::ModeWrite);
    if (!e)
        e = file.Seek(0, SEEK_END);
    if (!e)
        e = file.Write(chunk);
    if (!e)
        e = file.Sync();
    if (!e)
        return true;
    trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot add to %s: %s (%d)", path, trel_GetErrorText(e),
                    e);
    // What the file holds now is not known (a cut chunk, which the
    // recovery ignores, or a whole one not synced): the caller replaces it
    // whole with what the operation holds.
    m_bAppendable = false;
    return false;
}

bool trelTransactionJournal::Write(const std::vector<trelJournalEntry>& entries)
{
    m_entries = entries;
    m_undone.assign(entries.size(), false);
    m_backupGone.clear();
    return WriteState(false);
}

bool trelTransactionJournal::Append(const std::vector<trelJournalEntry>& entries)
{
    const size_t before = m_entries.size();
    ++m_nParts;
    m_entries.insert(m_entries.end(), entries.begin(), entries.end());
    m_undone.resize(m_entries.size(), false);
    // An operation without a journal: the list is kept for the backups.
    if (m_bAbandoned)
        return true;
    if (m_bAppendable) {
        std::string chunk;
        AddEntryLines(chunk, m_entries, m_undone, before);
        if (entries.empty() || AppendChunk(std::move(chunk)))
            return true;
    }
    // The first write, or an addition that failed: the whole journal.
    if (WriteState(false))
        return true;
    // The journal on disk names none of these changes (an atomic replace
    // is whole or not there, a cut chunk is ignored), or names them though
    // they are never made (a whole chunk whose sync failed): the list
    // leaves them out.
    m_entries.resize(before);
    m_undone.resize(before);
    if (m_backupGone.size() > before)
        m_backupGone.resize(before);
    return false;
}

void trelTransactionJournal::MarkSettled(size_t first, size_t count)
{
    m_settled.resize(m_entries.size(), false);
    for (size_t i = first; i < first + count && i < m_settled.size(); ++i)
        m_settled[i] = true;
}

bool trelTransactionJournal::IsSettledTarget(trelStringView target) const
{
    for (size_t i = 0; i < m_entries.size() && i < m_settled.size(); ++i) {
        const trelJournalEntry& e = m_entries[i];
        if (m_settled[i] && (e.kind == u"table" || e.kind == u"copy") && e.target == target)
            return true;
    }
    return false;
}

void trelTransactionJournal::MarkUndone(size_t index)
{
    if (index < m_undone.size())
        m_undone[index] = true;
    if (index < m_settled.size())
        m_settled[index] = false; // its backup is gone
}

bool trelTransactionJournal::WriteUndoneMarks()
{
    if (m_folder.empty() || m_bAbandoned || m_bCommitted)
        return false;
    // Only after a failed undo: the whole journal is replaced with the marks.
    return WriteState(false);
}

bool trelTransactionJournal::MarkCommitted()
{
    if (m_bAbandoned)
        return false;
    // An addition that failed leaves the file as it may: it is replaced
    // whole, committed.
    if (!(m_bAppendable && AppendChunk(std::string(kCommitted) + '\n')) && !WriteState(true))
        return false;
    m_bCommitted = true;
    return true;
}

bool trelTransactionJournal::MarkCommittedOrRemove()
{
    if (MarkCommitted())
        return true;
    if (m_bAbandoned)
        return Remove(); // no journal to mark: the folder holds only backups
    for (const trelJournalEntry& change : m_entries)
        if (HasOutsideBackup(change, m_home))
            return false;
    return Remove();
}

void trelTransactionJournal::Abandon()
{
    if (m_folder.empty() || m_bAbandoned)
        return;
    const trelWinError e = trelFileSystem::DeleteFile(Join(m_folder, kJournalName));
    if (e && !IsMissing(e))
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete the journal in %s: %s (%d)",
                        m_folder, trel_GetErrorText(e), e);
    m_bAbandoned = true;
}

bool trelTransactionJournal::DeleteOutsideBackups()
{
    // The recovery finds a backup beside a table only through the journal:
    // their deletions are on the disk before the journal's removal can be
    // (each folder synced once, for all its backups).
    auto left = [&](size_t i) {
        return HasOutsideBackup(m_entries[i], m_home) && !(i < m_backupGone.size() && m_backupGone[i]);
    };
    bool any = false;
    for (size_t i = 0; i < m_entries.size() && !any; ++i)
        any = left(i);
    if (!any)
        return true;
    trelOwedFolderSyncs owed;
    bool ok = true;
    std::vector<size_t> gone;
    if (!m_home.empty())
        (void)owed.CoverFileSystemOf(ParentOf(m_home)); // one barrier for every folder, when it can be had
    {
        trelFolderSyncScope scope(&owed);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!left(i))
                continue;
            const trelJournalEntry& change = m_entries[i];
            const trelWinError e = trelFileSystem::DeleteFile(change.backup);
            if (e && !IsMissing(e)) {
                trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete the backup %s: %s (%d)",
                                change.backup, trel_GetErrorText(e), e);
                ok = false;
            } else {
                gone.push_back(i);
            }
        }
    }
    if (const trelWinError e = owed.Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelTransactionJournal -- Cannot make the deletion of the backups durable: %s (%d)",
                        trel_GetErrorText(e), e);
        return false;
    }
    m_backupGone.resize(m_entries.size(), false);
    for (size_t i : gone)
        m_backupGone[i] = true;
    return ok;
}

void trelTransactionJournal::MarkBackupsGone(const std::vector<trelString>& backups)
{
    if (backups.empty())
        return;
    m_backupGone.resize(m_entries.size(), false);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (HasOutsideBackup(m_entries[i], m_home) &&
            std::find(backups.begin(), backups.end(), m_entries[i].backup) != backups.end())
            m_backupGone[i] = true;
}

void trelTransactionJournal::Leave()
{
    if (m_nLive > 0)
        --m_nLive;
    if (m_nLive == 0 && !m_bCommitted)
        Remove();
}

bool trelTransactionJournal::Remove()
{
    if (m_folder.empty())
        return true;
    // The journal goes first: a folder without it is only left-over backups.
    const trelString journalPath = Join(m_folder, kJournalName);
    trelWinError e = trelFileSystem::DeleteFile(journalPath);
    if (e && !IsMissing(e)) {
        // A deletion whose folder sync failed is made all the same: nothing
        // finds the journal any more (unless the system goes down before
        // the folder reaches the disk), so it counts as removed.
        bool there = true;
        if (trelFileSystem::Exists(journalPath, there) != kWinErrorSuccess || there) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete the journal in %s: %s (%d)",
                            m_folder, trel_GetErrorText(e), e);
            return false;
        }
    }
    // Kept idle only when no file is left in it and no other part of the
    // operation, nor the operation itself, may still use a path in it.
    if (m_bFolderDurable && !m_bHandedOut && !m_bAbandoned && m_nParts <= 1) {
        std::vector<trelFileInfo> left;
        if (trelFileSystem::ListDirectory(m_folder, left) == kWinErrorSuccess && left.empty() &&
            IdleFolders::Get().Keep(m_transactions, m_folder)) {
            m_folder.clear();
            m_bRemoved = true;
            return true;
        }
    }
    e = trelFileSystem::DeleteTree(m_folder);
    if (e && !IsMissing(e))
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete %s: %s (%d)", m_folder,
                        trel_GetErrorText(e), e);
    m_folder.clear();
    m_bRemoved = true;
    return true;
}

namespace {

// Deletes a file (or a folder tree) that recovery no longer needs; a
// failure is logged, and the entry is left for the next start.
bool DeleteLogged(const trelString& path, bool tree)
{
    const trelWinError e = tree ? trelFileSystem::DeleteTree(path) : trelFileSystem::DeleteFile(path);
    if (!e || IsMissing(e))
        return true;
    trel_LogMessage(TREL_LOG_ERRORA, u"trel_RecoverTransactions() -- Cannot delete %s: %s (%d)", path,
                    trel_GetErrorText(e), e);
    return false;
}

struct FoundJournal {
    trelString folder;
    int64_t written = 0; // the journal's modification time, in nanoseconds
};

// The operations' folders, newest journal first: an operation that
// changed a file after an older one that was kept (its undo had failed)
// is undone before it.
[[nodiscard]] trelWinError FindJournals(const trelString& folder, std::vector<FoundJournal>& found)
{
    std::vector<trelFileInfo> entries;
    if (const trelWinError e = trelFileSystem::ListDirectory(folder, entries))
        return IsMissing(e) ? kWinErrorSuccess : e;
    for (const trelFileInfo& entry : entries) {
        if (!entry.isDirectory || entry.name.compare(0, 11, u"trelJournal") != 0)
            continue;
        FoundJournal j;
        j.folder = Join(folder, entry.name);
        trelFileInfo info;
        if (trelFileSystem::GetInfo(Join(j.folder, kJournalName), info) == 0)
            j.written = info.modifiedTimeNs;
        found.push_back(std::move(j));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundJournal& a, const FoundJournal& b) { return a.written > b.written; });
    return kWinErrorSuccess;
}

// Settles one operation's folder: 1 undone, 0 nothing to undo (or a
// committed journal, kept when its backups could not all go), -1 a journal
// that could not be read or undone whole, kept.
int Settle(const trelString& txFolder)
{
    const trelString journalPath = Join(txFolder, kJournalName);
    std::string bytes;
    const trelWinError read = trelFileSystem::ReadFile(journalPath, bytes);
    std::vector<trelJournalEntry> changes;
    std::vector<bool> undone;
    bool committed = false;
    if (IsMissing(read)) {
        // Made, but its journal never written (or already removed):
        // nothing was changed under it.
        DeleteLogged(txFolder, true);
        return 0;
    }
    if (read || !Parse(bytes, changes, undone, committed)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trel_RecoverTransactions() -- Cannot read the journal %s: %s (%d); it is kept.", journalPath,
                        trel_GetErrorText(read), read);
        return -1;
    }
    if (!committed) {
        RemoveOwnTemporaryFiles(changes, txFolder);
        for (size_t i = changes.size(); i-- > 0;) {
            const trelJournalEntry& change = changes[i];
            if (undone[i])
                continue; // the operation undid it itself: once is all
            if (const trelWinError e = UndoEntry(change)) {
                if (e == kWinErrorAlreadyExists && change.kind == u"move" && MoveNeverMade(changes, i))
                    continue; // nothing of it to undo
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trel_RecoverTransactions() -- Could not undo %s of %s from %s: %s (%d); the journal "
                                u"%s is kept.",
                                change.kind, change.target, change.backup, trel_GetErrorText(e), e, journalPath);
                return -1;
            }
        }
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"trel_RecoverTransactions() -- Undid the interrupted transaction %s (%d changes).", txFolder,
                        static_cast<int>(changes.size()));
    }
    // Committed, or undone whole: the backups outside the folder go (a
    // table set keeps them beside its tables), then the journal, then the
    // folder. A pending journal never outlives the start: run again, it
    // would undo what the server writes afterwards.
    bool cleaned = true;
    for (const trelJournalEntry& change : changes)
        if (HasOutsideBackup(change, txFolder))
            cleaned = DeleteLogged(change.backup, false) && cleaned;
    if (!cleaned || !DeleteLogged(journalPath, false)) {
        if (committed)
            return 0; // the vault is as committed; the next start deletes the rest
        trel_LogMessage(TREL_LOG_ERRORA, u"trel_RecoverTransactions() -- The journal %s is kept.", journalPath);
        return -1;
    }
    DeleteLogged(txFolder, true);
    if (committed) {
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"trel_RecoverTransactions() -- Deleted the backups of the committed transaction %s.",
                        txFolder);
        return 0;
    }
    return 1;
}

} // namespace

int trel_RecoverTransactions(trelStringView vaultRoot)
{
    if (vaultRoot.empty())
        return 0;
    const trelString root(vaultRoot);
    // What this process kept idle there is removed below with the folders
    // that hold no journal.
    IdleFolders::Get().ForgetBelow(root.back() == u'\\' ? root.substr(0, root.size() - 1) : root);
    int undone = 0;
    bool whole = true;
    const trelString folder = Join(root, u"_temp\\_transactions");
    std::vector<FoundJournal> journals;
    if (const trelWinError e = FindJournals(folder, journals)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trel_RecoverTransactions() -- Cannot list %s: %s (%d)", folder,
                        trel_GetErrorText(e), e);
        whole = false;
    }
    for (const FoundJournal& journal : journals) {
        const int settled = Settle(journal.folder);
        if (settled < 0)
            whole = false;
        else
            undone += settled;
    }
    if (!whole)
        return TREL_RECOVERY_INCOMPLETE; // the vault stays as it is for whoever looks into it
    RemoveTemporaryFiles(root, 0);
    return undone;
}

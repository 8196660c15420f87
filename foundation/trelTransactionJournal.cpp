#include "foundation/trelTransactionJournal.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

namespace {

constexpr char kHeader[] = "trel transaction journal 1";
constexpr char16_t kJournalName[] = u"journal";

trelString Join(trelStringView folder, trelStringView name)
{
    trelString path(folder);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + trelString(name);
}

std::string Serialize(const std::vector<trelJournalEntry>& entries, bool committed)
{
    std::string out = kHeader;
    out += "\nstate\t";
    out += committed ? "committed" : "pending";
    out += '\n';
    for (const trelJournalEntry& e : entries) {
        out += trel_Utf16ToUtf8(e.kind) + '\t' + (e.existed ? '1' : '0') + '\t' + trel_Utf16ToUtf8(e.target) + '\t' +
               trel_Utf16ToUtf8(e.backup) + '\n';
    }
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

bool Parse(const std::string& bytes, std::vector<trelJournalEntry>& entries, bool& committed)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            return false; // every line ends in LF: a cut journal is not ours
        lines.push_back(bytes.substr(pos, nl - pos));
        pos = nl + 1;
    }
    if (lines.size() < 2 || lines[0] != kHeader)
        return false;
    if (lines[1] == "state\tcommitted")
        committed = true;
    else if (lines[1] == "state\tpending")
        committed = false;
    else
        return false;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> parts = SplitTabs(lines[i]);
        if (parts.size() != 4 || (parts[1] != "0" && parts[1] != "1"))
            return false;
        trelJournalEntry e;
        e.kind = trel_Utf8ToUtf16(parts[0]);
        e.existed = parts[1] == "1";
        e.target = trel_Utf8ToUtf16(parts[2]);
        e.backup = trel_Utf8ToUtf16(parts[3]);
        entries.push_back(std::move(e));
    }
    return true;
}

bool IsMissing(trelWinError e) { return e == kWinErrorFileNotFound || e == kWinErrorPathNotFound; }

// 0 with exists set, or the error.
[[nodiscard]] trelWinError Probe(trelStringView path, bool& exists) { return trelFileSystem::Exists(path, exists); }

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
        if (entry.name.size() > 10 && entry.name.compare(0, 6, u".trel~") == 0 &&
            entry.name.compare(entry.name.size() - 4, 4, u".tmp") == 0) {
            const trelWinError e = trelFileSystem::DeleteFile(path);
            trel_LogMessage(e ? TREL_LOG_ERRORA : TREL_LOG_NORMAL,
                            u"trel_RecoverTransactions() -- Removed the temporary file %s: %s (%d)", path,
                            trel_GetErrorText(e), e);
        }
    }
}

} // namespace

bool trelTransactionJournal::Create(trelStringView transactionsFolder)
{
    m_folder.clear();
    if (transactionsFolder.empty())
        return false;
    // The structure check makes the transactions folder; a vault without
    // it is not one the server runs on, and nothing is made there.
    if (!trelFileSystem::IsDirectory(transactionsFolder))
        return false;
    const trelString folder = trel_GetTempPath(transactionsFolder, u"trelJournal", 6);
    if (folder.empty())
        return false;
    if (trelWinError e = trelFileSystem::CreateDirectory(folder)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal::Create() -- Cannot make %s: %s (%d)", folder,
                        trel_GetErrorText(e), e);
        return false;
    }
    m_folder = folder;
    return true;
}

trelString trelTransactionJournal::BackupPath(size_t index) const
{
    return Join(m_folder, u"b" + trel_Utf8ToUtf16(std::to_string(index)));
}

bool trelTransactionJournal::WriteState(bool committed)
{
    if (m_folder.empty())
        return false;
    const trelString path = Join(m_folder, kJournalName);
    if (trelWinError e = trelFileSystem::ReplaceFileAtomic(path, Serialize(m_entries, committed))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot write %s: %s (%d)", path,
                        trel_GetErrorText(e), e);
        return false;
    }
    return true;
}

bool trelTransactionJournal::Write(const std::vector<trelJournalEntry>& entries)
{
    m_entries = entries;
    return WriteState(false);
}

bool trelTransactionJournal::MarkCommitted() { return WriteState(true); }

bool trelTransactionJournal::Remove()
{
    if (m_folder.empty())
        return true;
    // The journal goes first: a folder without it is only left-over backups.
    trelWinError e = trelFileSystem::DeleteFile(Join(m_folder, kJournalName));
    if (e && !IsMissing(e)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete the journal in %s: %s (%d)",
                        m_folder, trel_GetErrorText(e), e);
        return false;
    }
    e = trelFileSystem::DeleteTree(m_folder);
    if (e && !IsMissing(e))
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete %s: %s (%d)", m_folder,
                        trel_GetErrorText(e), e);
    m_folder.clear();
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

} // namespace

int trel_RecoverTransactions(trelStringView vaultRoot)
{
    if (vaultRoot.empty())
        return 0;
    const trelString root(vaultRoot);
    const trelString folder = Join(root, u"_temp\\_transactions");
    int undone = 0;
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) == 0) {
        for (const trelFileInfo& entry : entries) {
            if (!entry.isDirectory || entry.name.compare(0, 11, u"trelJournal") != 0)
                continue;
            const trelString txFolder = Join(folder, entry.name);
            const trelString journalPath = Join(txFolder, kJournalName);
            std::string bytes;
            const trelWinError read = trelFileSystem::ReadFile(journalPath, bytes);
            std::vector<trelJournalEntry> changes;
            bool committed = false;
            if (IsMissing(read)) {
                // Made, but its journal never written (or already removed):
                // nothing was changed under it.
                DeleteLogged(txFolder, true);
                continue;
            }
            if (read || !Parse(bytes, changes, committed)) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trel_RecoverTransactions() -- Cannot read the journal %s: %s (%d); it is kept.",
                                journalPath, trel_GetErrorText(read), read);
                continue;
            }
            bool whole = true;
            if (!committed) {
                for (size_t i = changes.size(); i-- > 0;) {
                    const trelJournalEntry& change = changes[i];
                    const trelWinError e = UndoEntry(change);
                    if (e) {
                        whole = false;
                        trel_LogMessage(TREL_LOG_ERRORA,
                                        u"trel_RecoverTransactions() -- Could not undo %s of %s from %s: %s (%d)",
                                        change.kind, change.target, change.backup, trel_GetErrorText(e), e);
                        break;
                    }
                }
                if (whole)
                    trel_LogMessage(TREL_LOG_NORMAL,
                                    u"trel_RecoverTransactions() -- Undid the interrupted transaction %s (%d changes).",
                                    txFolder, static_cast<int>(changes.size()));
            }
            if (!whole)
                continue;
            // Committed, or undone whole: the backups outside the folder go
            // (a table set keeps them beside its tables), then the folder.
            for (const trelJournalEntry& change : changes)
                if (!change.backup.empty() && change.backup.compare(0, txFolder.size(), txFolder) != 0) {
                    bool exists = false;
                    if (trelFileSystem::Exists(change.backup, exists) == 0 && exists &&
                        (change.kind == u"copy" || change.kind == u"table"))
                        DeleteLogged(change.backup, false);
                }
            if (!DeleteLogged(journalPath, false))
                continue; // the journal stays: the next start finishes it
            DeleteLogged(txFolder, true);
            if (committed)
                trel_LogMessage(TREL_LOG_NORMAL,
                                u"trel_RecoverTransactions() -- Deleted the backups of the committed transaction %s.",
                                txFolder);
            else
                ++undone;
        }
    }
    RemoveTemporaryFiles(root, 0);
    return undone;
}

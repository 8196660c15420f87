#include "foundation/trelTransactionRecovery.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelLog.h"
#include "foundation/trelTransactionJournal.h"
#include "foundation/trelTransactionPaths.h"
#include "foundation/trelTransactionJournalText.h"
#include "foundation/trelVaultChangeHold.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"

#include <algorithm>
#include <vector>

namespace {

trelReferenceUndo g_referenceUndo = nullptr;

// 0 with target and backup set to whether the change's two ends are there
// (a change without a backup: false), or the error.
[[nodiscard]] trelWinError ProbeEnds(const trelJournalEntry& e, bool& target, bool& backup)
{
    backup = false;
    if (trelWinError err = trelFileSystem::Exists(e.target, target))
        return err;
    return e.backup.empty() ? 0 : trelFileSystem::Exists(e.backup, backup);
}

// ---- temporary files ------------------------------------------------------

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
        trel_LogMessage(trel_IsNotFound(e) ? TREL_LOG_NORMAL : TREL_LOG_ERRORA,
                        u"trel_RecoverTransactions() -- Removed the temporary file %s: %s (%d)", path,
                        trel_GetErrorText(e), e);
    return !e || trel_IsNotFound(e);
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
        const trelString path = trel_JournalJoin(folder, entry.name);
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
        add(trel_JournalParent(e.target));
        if (!e.backup.empty() && e.backup.compare(0, txFolder.size(), txFolder) != 0)
            add(trel_JournalParent(e.backup));
    }
    for (const trelString& folder : folders) {
        std::vector<trelFileInfo> entries;
        if (trelFileSystem::ListDirectory(folder, entries) != 0)
            continue; // a folder that is not there holds nothing
        for (const trelFileInfo& entry : entries)
            if (!entry.isDirectory && !entry.isSymlink && IsTemporaryName(entry.name))
                DeleteTemporary(trel_JournalJoin(folder, entry.name));
    }
}

// ---- undoing one change -----------------------------------------------------

// A move (or a delete, which moves aside) finds files at both its ends.
// The changes are made in the order the journal lists them, so the move was
// never made when an earlier change of the operation was to clear its
// destination (the old file that a file stored again replaces) and that
// change is not on the disk: the old file is still there, with no backup
// of it made, or with its backup a second name of it (a rename whose old
// name a power cut kept: the destination's folder was not made durable
// without the old file, so the move into it was not either).
bool MoveNeverMade(const std::vector<trelJournalEntry>& changes, size_t index)
{
    const trelJournalEntry& move = changes[index];
    for (size_t i = 0; i < index; ++i) {
        const trelJournalEntry& earlier = changes[i];
        if ((earlier.kind != u"delete" && earlier.kind != u"move") || earlier.target != move.backup)
            continue;
        bool target = false, backup = false;
        if (ProbeEnds(earlier, target, backup) != 0 || !target)
            return false;
        bool same = false;
        return !backup || (trelFileSystem::IsSameFile(earlier.target, earlier.backup, same) == 0 && same);
    }
    return false;
}

// Undoes a move or a delete (the entry is at the backup path once moved);
// 0 or the error. index is the change's place in changes.
[[nodiscard]] trelWinError UndoMove(const std::vector<trelJournalEntry>& changes, size_t index)
{
    const trelJournalEntry& e = changes[index];
    bool target = false, backup = false;
    if (trelWinError err = ProbeEnds(e, target, backup))
        return err;
    if (!backup)
        return 0; // never moved, or moved back
    if (!target)
        return trelFileSystem::Move(e.backup, e.target, false);
    if (MoveNeverMade(changes, index))
        return 0; // nothing of it to undo
    // The rename was made, and a power cut before the old name's folder was
    // synced kept that name: the name the move made goes (its folder synced
    // at once, outside an operation), and the file is where it was.
    // Syncing the old name's folder instead would lose the file to a crash
    // between the two.
    bool same = false;
    if (trelWinError err = trelFileSystem::IsSameFile(e.target, e.backup, same))
        return err;
    if (!same)
        return kWinErrorAlreadyExists; // two files: never guessed at
    const trelWinError err = trelFileSystem::DeleteFile(e.backup);
    return trel_IsNotFound(err) ? 0 : err;
}

// Undoes one change; 0 or the error.
[[nodiscard]] trelWinError UndoEntry(const std::vector<trelJournalEntry>& changes, size_t index)
{
    const trelJournalEntry& e = changes[index];
    if (e.kind == u"move" || e.kind == u"delete")
        return UndoMove(changes, index);
    bool target = false, backup = false;
    if (trelWinError err = ProbeEnds(e, target, backup))
        return err;
    if (e.kind == u"folder") {
        if (e.existed || !target)
            return 0;
        trelWinError err = trelFileSystem::RemoveDirectory(e.target);
        return trel_IsNotFound(err) ? 0 : err;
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
            // atomic): it holds the old target. A move over a second name of
            // the same file (a linked backup put back, the power cut coming
            // before the backup's folder was synced) takes the backup's
            // name away.
            if (backup)
                return trelFileSystem::Move(e.backup, e.target, true);
            return 0; // the change never began
        }
        if (!target)
            return 0;
        trelWinError err = trelFileSystem::DeleteFile(e.target);
        return trel_IsNotFound(err) ? 0 : err;
    }
    return kWinErrorInvalidParameter;
}

// ---- where a journal's paths are ------------------------------------------

// Whether path begins with prefix, the letter case aside (as the file
// system takes names).
bool BeginsWith(trelStringView path, trelStringView prefix)
{
    return path.size() >= prefix.size() && trel_FoldCase(path.substr(0, prefix.size())) == trel_FoldCase(prefix);
}

// Whether a path stays where it begins: no name of it is "." or ".."
// ('/' parts names as '\' does on this system).
bool StaysBelow(trelStringView path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == trelStringView::npos)
            end = path.size();
        const trelStringView name = path.substr(start, end - start);
        if (name == u"." || name == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// The paths of one journal, in the vault being recovered. The journal
// works only inside that vault: a path below the root it names (its root
// line; for the earlier forms, the root above the folder its own backups
// were written in, else the vault it lies in) is taken relative to that
// root. A path outside it is used as written only while the vault is still
// where the journal was written (an archive directory the vault uses): in a
// vault copied or restored elsewhere it may be the original's.
class JournalPlaces {
public:
    // root: the vault being recovered (ending in '\'); folderName: the
    // name of the journal's folder in its transactions folder.
    JournalPlaces(const trelString& root, const trelJournalContents& journal, trelStringView folderName)
        : m_root(root), m_form(journal.form)
    {
        if (m_form == 3) {
            m_written = journal.root;
        } else {
            // An earlier journal names its own backups in its folder:
            // "<root>_temp\_transactions\<folder name>\...".
            const trelString own = u"_temp\\_transactions\\" + trelString(folderName) + u"\\";
            for (const trelJournalEntry& e : journal.entries) {
                for (const trelString* path : {&e.target, &e.backup}) {
                    const trelString folded = trel_FoldCase(*path);
                    const size_t at = folded.find(trel_FoldCase(own));
                    if (at != trelString::npos && (at == 0 || (*path)[at - 1] == u'\\')) {
                        m_written = path->substr(0, at);
                        break;
                    }
                }
                if (!m_written.empty())
                    break;
            }
        }
        if (!m_written.empty() && m_written.back() != u'\\')
            m_written += u'\\';
        m_bMoved = !m_written.empty() && trel_FoldCase(m_written) != trel_FoldCase(m_root);
    }

    // The path in this vault; false when it is refused. An empty path (no
    // backup) stays empty.
    bool Locate(const trelString& written, trelString& path) const
    {
        path.clear();
        if (written.empty())
            return true;
        if (!StaysBelow(written))
            return false;
        if (m_form == 3 && written.front() != u'\\') {
            path = m_root + written; // relative to the root
            return true;
        }
        const trelString& root = m_written.empty() ? m_root : m_written;
        if (written.size() > root.size() && BeginsWith(written, root)) {
            path = m_root + written.substr(root.size());
            return true;
        }
        if (m_written.empty() || m_bMoved)
            return false;
        path = written; // outside the vault, which has not moved
        return true;
    }

private:
    trelString m_root;
    int m_form;
    trelString m_written; // the root the journal was written in, when it tells
    bool m_bMoved = false;
};

// ---- one operation's journal -------------------------------------------------

// Deletes a file (or a folder tree) that recovery no longer needs; a
// failure is logged, and the entry is left for the next start.
bool DeleteLogged(const trelString& path, bool tree)
{
    const trelWinError e = tree ? trelFileSystem::DeleteTree(path) : trelFileSystem::DeleteFile(path);
    if (!e || trel_IsNotFound(e))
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
        return trel_IsNotFound(e) ? kWinErrorSuccess : e;
    for (const trelFileInfo& entry : entries) {
        if (!entry.isDirectory || entry.name.compare(0, 11, u"trelJournal") != 0)
            continue;
        FoundJournal j;
        j.folder = trel_JournalJoin(folder, entry.name);
        trelFileInfo info;
        if (trelFileSystem::GetInfo(trel_JournalJoin(j.folder, trelJournalText::kFileName), info) == 0)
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
int Settle(const trelString& root, const trelString& txFolder)
{
    const trelString journalPath = trel_JournalJoin(txFolder, trelJournalText::kFileName);
    std::string bytes;
    const trelWinError read = trelFileSystem::ReadFile(journalPath, bytes);
    if (trel_IsNotFound(read)) {
        // Made, but its journal never written (or already removed):
        // nothing was changed under it.
        DeleteLogged(txFolder, true);
        return 0;
    }
    trelJournalContents journal;
    if (read || !trelJournalText::Parse(bytes, journal)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trel_RecoverTransactions() -- Cannot read the journal %s: %s (%d); it is kept.", journalPath,
                        trel_GetErrorText(read), read);
        return -1;
    }
    // Every path is placed before anything is done: a journal that names
    // one outside the vault changes nothing.
    const JournalPlaces places(root, journal, txFolder.substr(txFolder.rfind(u'\\') + 1));
    std::vector<trelJournalEntry> changes = journal.entries;
    for (trelJournalEntry& change : changes) {
        for (trelString* path : {&change.target, &change.backup}) {
            trelString placed;
            if (!places.Locate(*path, placed)) {
                trel_LogMessage(
                    TREL_LOG_ERRORA,
                    u"trel_RecoverTransactions() -- The journal %s names %s, which is outside the vault %s; "
                    u"it is kept.",
                    journalPath, *path, root);
                return -1;
            }
            *path = std::move(placed);
        }
    }
    if (!journal.committed) {
        RemoveOwnTemporaryFiles(changes, txFolder);
        for (size_t i = changes.size(); i-- > 0;) {
            const trelJournalEntry& change = changes[i];
            if (journal.undone[i])
                continue; // the operation undid it itself: once is all
            if (const trelWinError e = UndoEntry(changes, i)) {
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
        if (change.KeepsBackupOutside(txFolder))
            cleaned = DeleteLogged(change.backup, false) && cleaned;
    if (!cleaned || !DeleteLogged(journalPath, false)) {
        if (journal.committed)
            return 0; // the vault is as committed; the next start deletes the rest
        trel_LogMessage(TREL_LOG_ERRORA, u"trel_RecoverTransactions() -- The journal %s is kept.", journalPath);
        return -1;
    }
    DeleteLogged(txFolder, true);
    if (journal.committed) {
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"trel_RecoverTransactions() -- Deleted the backups of the committed transaction %s.",
                        txFolder);
        return 0;
    }
    return 1;
}

} // namespace

void trel_SetReferenceUndo(trelReferenceUndo undo)
{
    g_referenceUndo = undo;
}

int trel_RecoverTransactions(trelStringView vaultRoot)
{
    if (vaultRoot.empty())
        return 0;
    trelString root(vaultRoot);
    if (root.back() != u'\\')
        root += u'\\';
    // What this process kept idle there is removed below with the folders
    // that hold no journal.
    trelTransactionJournal::ForgetIdleFoldersBelow(root.substr(0, root.size() - 1));
    int undone = 0;
    bool whole = true;
    const trelString folder = trel_JournalJoin(root, u"_temp\\_transactions");
    std::vector<FoundJournal> journals;
    if (const trelWinError e = FindJournals(folder, journals)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trel_RecoverTransactions() -- Cannot list %s: %s (%d)", folder,
                        trel_GetErrorText(e), e);
        whole = false;
    }
    for (const FoundJournal& journal : journals) {
        const int settled = Settle(root, journal.folder);
        if (settled < 0)
            whole = false;
        else
            undone += settled;
    }
    if (!whole)
        return TREL_RECOVERY_INCOMPLETE; // the vault stays as it is for whoever looks into it
    RemoveTemporaryFiles(root, 0);
    // No journal is pending any more: what was held until this start goes on.
    trel_ReleaseVaultChanges(root);
    return undone;
}

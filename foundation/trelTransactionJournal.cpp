#include "foundation/trelTransactionJournal.h"
#include "foundation/trelTransactionPaths.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelVaultChangeHold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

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

void trelTransactionJournal::ForgetIdleFoldersBelow(const trelString& root)
{
    IdleFolders::Get().ForgetBelow(root);
}

trelWinError trelTransactionJournal::Create(trelStringView transactionsFolder)
{
    m_folder.clear();
    if (transactionsFolder.empty() || m_bRemoved)
        return kWinErrorInvalidParameter;
    m_transactions.assign(transactionsFolder);
    // The vault root: the transactions folder is "_temp\_transactions" below it.
    m_root = trel_JournalParent(trel_JournalParent(m_transactions));
    if (!m_root.empty())
        m_root += u'\\';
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
    if (trel_IsNotFound(e))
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
    return trel_JournalJoin(m_folder, u"b" + trel_Utf8ToUtf16(std::to_string(index)));
}

bool trelTransactionJournal::WriteState(bool committed)
{
    if (m_folder.empty() || m_bAbandoned)
        return false;
    const trelString path = trel_JournalJoin(m_folder, trelJournalText::kFileName);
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
        e = trelFileSystem::ReplaceFileAtomic(path, trelJournalText::Whole(m_root, m_entries, m_undone, committed));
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

bool trelTransactionJournal::AppendChunk(const std::string& chunk)
{
    if (m_folder.empty() || m_bAbandoned)
        return false;
    // The file and its name are durable since the whole write: the chunk
    // needs the file's sync only.
    const trelString path = trel_JournalJoin(m_folder, trelJournalText::kFileName);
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
        if (entries.empty() || AppendChunk(trelJournalText::Chunk(m_root, m_entries, m_undone, before)))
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
    if (!(m_bAppendable && AppendChunk(trelJournalText::CommitChunk())) && !WriteState(true))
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
        if (change.KeepsBackupOutside(m_home))
            return false;
    return Remove();
}

void trelTransactionJournal::Abandon()
{
    if (m_folder.empty() || m_bAbandoned)
        return;
    const trelWinError e = trelFileSystem::DeleteFile(trel_JournalJoin(m_folder, trelJournalText::kFileName));
    if (e && !trel_IsNotFound(e))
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
        return m_entries[i].KeepsBackupOutside(m_home) && !(i < m_backupGone.size() && m_backupGone[i]);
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
        (void)owed.CoverFileSystemOf(trel_JournalParent(m_home)); // one barrier for every folder, when it can be had
    {
        trelFolderSyncScope scope(&owed);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!left(i))
                continue;
            const trelJournalEntry& change = m_entries[i];
            const trelWinError e = trelFileSystem::DeleteFile(change.backup);
            if (e && !trel_IsNotFound(e)) {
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
        if (m_entries[i].KeepsBackupOutside(m_home) &&
            std::find(backups.begin(), backups.end(), m_entries[i].backup) != backups.end())
            m_backupGone[i] = true;
}

void trelTransactionJournal::StopUndo()
{
    m_bUndoStopped = true;
    if (!m_folder.empty() && !m_bAbandoned)
        trel_HoldVaultChanges(m_root, m_folder);
}

void trelTransactionJournal::Leave()
{
    if (m_nLive > 0)
        --m_nLive;
    if (m_nLive == 0 && !m_bCommitted && !m_folder.empty()) {
        const trelString folder = m_folder;
        if (!Remove() && !m_bAbandoned)
            trel_HoldVaultChanges(m_root, folder);
    }
}

bool trelTransactionJournal::Remove()
{
    if (m_folder.empty())
        return true;
    // The journal goes first: a folder without it is only left-over backups.
    const trelString journalPath = trel_JournalJoin(m_folder, trelJournalText::kFileName);
    trelWinError e = trelFileSystem::DeleteFile(journalPath);
    if (e && !trel_IsNotFound(e)) {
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
    if (e && !trel_IsNotFound(e))
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionJournal -- Cannot delete %s: %s (%d)", m_folder,
                        trel_GetErrorText(e), e);
    m_folder.clear();
    m_bRemoved = true;
    return true;
}

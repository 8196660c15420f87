#pragma once
// One queue of pending links: links from checked-in document revisions to
// documents (or configurations of them) that the vault does not hold yet.
// The object manager owns two: the references queue
// ("tvxrc\references_queue.trel") and the external where-used queue
// ("tvxrc\ext_whereused_queue.trel").
//
// Row, seven cells: 0 linking document, 1 its revision, 2 its configuration,
// 3 named document, 4 its configuration, 5 a number (written 0), 6 a text
// (written empty). Older files of 6 or 5 columns are upgraded on Attach. An
// empty queue has no file.
//
// Changes live in memory until Flush, which the periodic flush thread calls;
// a failed write keeps the changed flag, so the next flush writes again.
//
// Thread-safety: safe from any thread, except Attach (start-up only, before
// any request thread). The queue's lock is taken after the server lock and
// never together with the other queue's.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelFileData.h"
#include "records/trelRefQueueEntry.h"

#include <atomic>
#include <vector>

inline constexpr char16_t TREL_REFERENCES_QUEUE_FILE[] = u"references_queue.trel";
inline constexpr char16_t TREL_EXT_WHEREUSED_QUEUE_FILE[] = u"ext_whereused_queue.trel";

class trelRefQueueManager {
public:
    // An empty queue bound to the server table of that name (the path is
    // formed when first needed, so the vault root may be set later).
    explicit trelRefQueueManager(trelStringView fileName = TREL_REFERENCES_QUEUE_FILE);
    virtual ~trelRefQueueManager();
    trelRefQueueManager(const trelRefQueueManager&) = delete;
    trelRefQueueManager& operator=(const trelRefQueueManager&) = delete;

    // Copies the loaded table (rows, header values, path) into the queue and
    // upgrades it. No lock: start-up only (beyond the lock checks).
    void Attach(const trelFileData& table) TREL_NO_THREAD_SAFETY_ANALYSIS;
    // Brings a 6- or 5-column queue to 7 columns (a queue with rows is then
    // marked changed); always true. Attach's step: start-up only, no lock.
    bool Upgrade() TREL_NO_THREAD_SAFETY_ANALYSIS;

    // Appends the entry unless its linking document, revision or named
    // document is empty or a row already matches it (not exact); false then.
    bool Add(const trelRefQueueEntry& entry, bool markChanged);
    // Removes every matching row; the count.
    int RemoveMatching(const trelRefQueueEntry& key, bool exact);
    // Copies of the matching rows (not exact), in row order; the count.
    int FindMatching(const trelRefQueueEntry& key, std::vector<trelRefQueueEntry>& list);
    // Copies a row; false for a row outside the queue.
    bool GetRow(int row, trelRefQueueEntry& entry);
    // Copies a row without taking the lock (the caller holds it).
    void ReadRow(trelRefQueueEntry& entry, int row) const TREL_REQUIRES_SHARED(m_lock);
    // Removes a row and marks the queue changed; false for a row outside it.
    [[nodiscard]] bool RemoveRow(int row);
    int GetRowCount();

    // Writes the queue to its file (deletes the file of an empty queue) when
    // it changed. True when nothing was to be written or the write
    // succeeded; false, with the queue still marked changed, when it failed.
    [[nodiscard]] bool Flush();
    bool IsChanged() const { return m_bChanged.load(); }

    // For an operation that changes the queue and writes it in its own
    // transaction. CopyTable copies the rows, header values and path (the
    // server table's path when none was bound yet) into target: a snapshot
    // taken before the changes, or the table to write after them. Restore
    // puts a snapshot's rows back (the operation failed) and marks the
    // queue changed, so that the next flush writes it again. CopyTable
    // answers the queue's change count at the copy; MarkWritten(count)
    // clears the changed flag when the queue has not changed since the copy
    // of that count was written.
    [[nodiscard]] uint64_t CopyTable(trelFileData& target);
    void Restore(const trelFileData& snapshot);
    void MarkWritten(uint64_t version);

private:
    bool FindMatchingRow(const trelRefQueueEntry& key) const TREL_REQUIRES_SHARED(m_lock);
    void MarkChanged() TREL_REQUIRES(m_lock);

    ReadWriteLock m_lock;
    trelString m_strFileName;
    trelFileData m_table TREL_GUARDED_BY(m_lock);
    std::atomic<bool> m_bChanged{false};             // written under m_lock
    uint64_t m_nVersion TREL_GUARDED_BY(m_lock) = 0; // counts the changes
};

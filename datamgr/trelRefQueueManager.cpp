/*
 * Holds one queue of pending links as a seven-column table in memory, guarded by a read-write
 * lock. Attach copies a loaded table and then upgrades its layout. Add, RemoveMatching, RemoveRow
 * and Restore change rows under the write lock and call MarkChanged, which increments a change
 * count and sets the changed flag. Flush writes the table only while that flag is set, and leaves
 * it set when the write fails. CopyTable hands out the change count with a copy, and MarkWritten
 * clears the flag only if that count is still current.
 */
#include "datamgr/trelRefQueueManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"

namespace {

constexpr int kColumns = 7;

} // namespace

trelRefQueueManager::trelRefQueueManager(trelStringView fileName) : m_strFileName(fileName) {}

trelRefQueueManager::~trelRefQueueManager() = default;

void trelRefQueueManager::Attach(const trelFileData& table)
{
    // Upgrade runs without the lock, relying on Attach being called before any other thread uses
    // the queue.
    trelFileData::Copy(table, m_table, false);
    Upgrade();
}

bool trelRefQueueManager::Upgrade()
{
    const int columns = m_table.GetColCount();
    if (m_table.GetRowCount() == 0 || columns == kColumns)
        return true;
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Upgrading the references queue data.");
    // The six-column layout is rebuilt through Add, so each old row is checked again: incomplete
    // rows and repeats of earlier rows are dropped. Old cells 2, 3 and 5 are not carried over.
    if (columns == 6) {
        std::vector<trelStringArray> old;
        trelStringArray cells;
        for (int r = 0; r < m_table.GetRowCount(); ++r) {
            m_table.GetRow(r, cells);
            old.push_back(cells);
        }
        // The rows are copied out first because Add appends to the same table that is being read.
        m_table.RemoveAllRows();
        for (const trelStringArray& row : old) {
            const trelRefQueueEntry entry(row[0], row[1], u"", row[4], u"", 0);
            // Passing false defers marking to the single MarkChanged below, so the whole upgrade
            // counts as one change.
            Add(entry, false);
        }
    } else if (columns == 5) {
        // The five-column layout keeps every row as it is, repeats included, and only gains the
        // number and extra cells. The number cell is set to 0.
        m_table.AddCol();
        m_table.AddCol();
        for (int r = 0; r < m_table.GetRowCount(); ++r)
            m_table.SetCellInt(r, 5, 0);
    }
    // After the six-column rebuild every old row may have been dropped, leaving nothing to write.
    if (m_table.GetRowCount() > 0)
        MarkChanged();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Finished upgrading the references queue data.");
    return true;
}

void trelRefQueueManager::ReadRow(trelRefQueueEntry& entry, int row) const
{
    entry = trelRefQueueEntry(); // a refused row reads as an empty entry
    // The cell order is linking document, revision, configuration, named document, named
    // configuration and number, with the extra text in cell 6.
    entry.Set(m_table.GetCellString(row, 0), m_table.GetCellString(row, 1), m_table.GetCellString(row, 2),
              m_table.GetCellString(row, 3), m_table.GetCellString(row, 4), m_table.GetCellInt(row, 5));
    entry.SetExtra(m_table.GetCellString(row, 6));
}

// This is a linear scan with a non-exact match, run while Add holds the write lock.
bool trelRefQueueManager::FindMatchingRow(const trelRefQueueEntry& key) const
{
    trelRefQueueEntry row;
    for (int r = 0; r < m_table.GetRowCount(); ++r) {
        ReadRow(row, r);
        if (row.Matches(key, false))
            return true;
    }
    return false;
}

bool trelRefQueueManager::Add(const trelRefQueueEntry& entry, bool markChanged)
{
    if (!entry.IsComplete())
        return false;
    // The duplicate check and the append happen under one write lock, so two threads adding the
    // same link cannot both append it.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return false;
    if (FindMatchingRow(entry))
        return false;
    // AddRow answers the new row count, so 0 means no row was added and the new row's index is the
    // count minus one.
    const int rows = m_table.AddRow(kColumns);
    if (rows == 0)
        return false;
    const int r = rows - 1;
    m_table.SetCell(r, 0, entry.GetDocument());
    m_table.SetCell(r, 1, entry.GetRevision());
    m_table.SetCell(r, 2, entry.GetConfiguration());
    m_table.SetCell(r, 3, entry.GetReferencedDocument());
    m_table.SetCell(r, 4, entry.GetReferencedConfiguration());
    m_table.SetCellInt(r, 5, entry.GetNumber());
    m_table.SetCell(r, 6, entry.GetExtra());
    if (markChanged)
        MarkChanged();
    return true;
}

int trelRefQueueManager::RemoveMatching(const trelRefQueueEntry& key, bool exact)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return 0;
    int removed = 0;
    trelRefQueueEntry row;
    // The scan runs from the last row to the first, so removing a row only shifts rows already
    // visited. For example, removing row 1 of four moves rows 2 and 3 down, and both have already
    // been checked.
    for (int r = m_table.GetRowCount() - 1; r >= 0; --r) {
        ReadRow(row, r);
        if (row.Matches(key, exact) && m_table.RemoveRow(r))
            ++removed;
    }
    if (removed > 0)
        MarkChanged();
    return removed;
}

int trelRefQueueManager::FindMatching(const trelRefQueueEntry& key, std::vector<trelRefQueueEntry>& list)
{
    // The list is cleared before the lock is taken, so a refused lock leaves it empty and 0 is
    // answered.
    list.clear();
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return 0;
    trelRefQueueEntry row;
    for (int r = 0; r < m_table.GetRowCount(); ++r) {
        ReadRow(row, r);
        if (row.Matches(key, false))
            list.push_back(row);
    }
    return static_cast<int>(list.size());
}

bool trelRefQueueManager::GetRow(int row, trelRefQueueEntry& entry)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE) || !m_table.IsValidRow(row))
        return false;
    ReadRow(entry, row);
    return true;
}

bool trelRefQueueManager::RemoveRow(int row)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE) || !m_table.RemoveRow(row))
        return false;
    MarkChanged();
    return true;
}

int trelRefQueueManager::GetRowCount()
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return 0;
    return m_table.GetRowCount();
}

bool trelRefQueueManager::Flush()
{
    // Flush takes the write lock because it may bind the path and then clears the flag. An Add
    // cannot slip in between the write and the clearing, so no change is lost.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return false;
    if (!m_bChanged.load())
        return true;
    // The path is formed on first use, so the server table path is available by the time the first
    // flush needs it.
    if (m_table.GetFilePath().empty())
        m_table.SetFilePath(trelDataManager::GetServerTablePath(m_strFileName));
    // The flag stays set when the write fails: the pending links would
    // otherwise reach the file only after the next change, or never.
    if (!m_table.Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelRefQueueManager::Flush() -- Cannot write %s.", m_table.GetFilePath());
        return false;
    }
    m_bChanged.store(false);
    return true;
}

uint64_t trelRefQueueManager::CopyTable(trelFileData& target)
{
    ReadWriteLockInstance guard(m_lock);
    // CopyTable takes the write lock rather than the read lock because it may bind the path.
    if (!guard.AcquireWrite(TREL_INFINITE))
        return 0;
    if (m_table.GetFilePath().empty())
        m_table.SetFilePath(trelDataManager::GetServerTablePath(m_strFileName));
    trelFileData::Copy(m_table, target, false);
    return m_nVersion;
}

void trelRefQueueManager::MarkWritten(uint64_t version)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return;
    // For example, if CopyTable answered 5 and an Add then raised the count to 6, MarkWritten(5)
    // leaves the flag set so the next Flush writes that Add.
    if (m_nVersion == version)
        m_bChanged.store(false);
}

void trelRefQueueManager::MarkChanged()
{
    // The count is incremented under the lock that callers hold, which keeps it in step with the
    // table it describes.
    ++m_nVersion;
    m_bChanged.store(true);
}

void trelRefQueueManager::Restore(const trelFileData& snapshot)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return;
    // Marking the queue changed makes the next Flush write the restored rows, overwriting whatever
    // the failed operation left in the file.
    trelFileData::Copy(snapshot, m_table, true);
    MarkChanged();
}

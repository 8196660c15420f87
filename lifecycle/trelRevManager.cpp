/*
 * Keeps private copies of the four revision-definition tables behind the object's read-write lock.
 * Init replaces all four under the write lock, and GetTable hands out a fresh copy of one under
 * the read lock, so no caller shares a stored table.
 */
#include "lifecycle/trelRevManager.h"

namespace {
std::unique_ptr<trelFileData> CopyOf(const trelFileData* table)
{
    if (!table) return nullptr;
    auto copy = std::make_unique<trelFileData>();
    trelFileData::Copy(*table, *copy, false);
    return copy;
}
}  // namespace

bool trelRevManager::Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                          trelFileData* options)
{
    ReadWriteLockInstance guard = m_lock.GetInstance();
    if (!guard.AcquireWrite()) return false;
    m_tables[0] = CopyOf(primary);
    m_tables[1] = CopyOf(secondary);
    m_tables[2] = CopyOf(tertiary);
    m_tables[3] = CopyOf(options);
    return true;
}

std::unique_ptr<trelFileData> trelRevManager::GetTable(int which)
{
    // Indices 0 to 3 follow Init's order: primary, secondary, tertiary, options. Any other index,
    // or a lock that is not granted, gives null.
    if (which < 0 || which > 3) return nullptr;
    ReadWriteLockInstance guard = m_lock.GetInstance();
    if (!guard.AcquireRead()) return nullptr;
    return CopyOf(m_tables[which].get());
}

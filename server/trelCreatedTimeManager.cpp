/*
 * Keeps the forward document records, a created time and a configuration per name, in a map keyed
 * by the case-folded name. The map is read from the forward document info table at Init, and a
 * read/write lock guards it. Each change copies the map, writes the whole copy to the table
 * through SaveEntries, and swaps it in only when that write succeeds. Readers take the read lock
 * and look names up through Find, which expects the caller to hold the lock.
 */
#include "server/trelCreatedTimeManager.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

trelFileData* GetTable()
{
    // Null when there is no object manager; the caller owns the returned table and deletes it
    // through a unique_ptr.
    trelObjectManager* om = trel_GetObjectManager();
    return om ? om->GetServerObject(TREL_FORWARD_DOC_INFO_TABLE) : nullptr;
}

void LogNoTable()
{
    trel_LogMessage(TREL_LOG_ERRORB, u"trelCreatedTimeManager::Load(); m_strFile (%s) is NULL.",
                    TREL_FORWARD_DOC_INFO_TABLE);
}

} // namespace

void trelCreatedTimeManager::Init()
{
    ReadWriteLockInstance guard(m_lock);
    // When the write lock cannot be had, Load is not run and the records stay as they were.
    if (!guard.AcquireWrite())
        return;
    Load();
}

void trelCreatedTimeManager::Load()
{
    // Cleared first, so a missing or empty table leaves no records at all.
    m_entries.clear();
    std::unique_ptr<trelFileData> table(GetTable());
    if (!table) {
        LogNoTable();
        return;
    }
    if (table->GetRowCount() == 0)
        return;
    if (table->GetIndexColumn() != 1) {
        // Rows whose header lost its index line are still the records: read
        // them rather than erase them at the next save.
        trel_LogMessage(TREL_LOG_ERRORB,
                        u"trelCreatedTimeManager::Load(); %s has no index column 1; its rows are read as they stand.",
                        TREL_FORWARD_DOC_INFO_TABLE);
    }
    for (int row = 0; row < table->GetRowCount(); ++row) {
        const trelString name = trel_FoldCase(table->GetCellString(row, 0));
        // The first row of a folded name wins: with "Bolt" and then "BOLT", only the first row's
        // record is kept.
        if (name.empty() || m_entries.count(name))
            continue;
        int time = 0;
        // A time cell that is not a number is read as 0.
        if (!table->TryGetCellInt(row, 1, time))
            time = 0;
        m_entries.emplace(name, trelForwardDocEntry(time, table->GetCellString(row, 2)));
    }
}

bool trelCreatedTimeManager::Save()
{
    return SaveEntries(m_entries);
}

bool trelCreatedTimeManager::SaveEntries(const Entries& entries)
{
    std::unique_ptr<trelFileData> table(GetTable());
    if (!table) {
        LogNoTable();
        return false;
    }
    // The whole table is rewritten from the given map, one row per record with its time as decimal
    // text.
    table->RemoveAllRows();
    table->SetIndexColumn(1);
    for (const auto& [name, entry] : entries)
        table->AddRowFromArray(trelStringArray{name, trel_Format(u"%d", entry.GetCreatedTime()), entry.GetConfig()});
    // On a failed flush the caller keeps its old map, so memory and file still agree.
    if (!table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCreatedTimeManager::Save() -- Cannot write %s", table->GetFilePath());
        return false;
    }
    return true;
}

trelError trelCreatedTimeManager::SetForwardDocsCreatedTime(const trelStringArray& names,
                                                            const std::vector<int32_t>* times,
                                                            const trelStringArray& configs)
{
    // A missing times array or a configuration count that differs from the name count is refused
    // before the lock is taken.
    if (!times || configs.size() != names.size())
        return trelError(TREL_ERR_INVALID_INPUT);
    // The names go to the table, the check-in and the clients as they
    // stand: a document name must be able to name its file, a configuration
    // (when there is one) must be one line of a bounded length. One that is
    // not refuses the whole request before anything changes.
    for (size_t i = 0; i < names.size(); ++i)
        if (!trel_IsSafeName(names[i]) || (!configs[i].empty() && !trel_IsPlainName(configs[i])))
            return trelError(TREL_ERR_INVALID_INPUT);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    // The times count is checked only under the lock; a mismatch is refused before anything
    // changes.
    if (times->size() != names.size())
        return trelError(TREL_ERR_INVALID_INPUT);
    trelObjectManager* om = trel_GetObjectManager();
    bool skipped = false;
    // The records change only once the table holds the change: a client
    // told of a failure finds them as they were.
    Entries updated = m_entries;
    for (size_t i = 0; i < names.size(); ++i) {
        const trelString name = trel_FoldCase(names[i]);
        // A name that already exists as a revision-managed document or as a project is not
        // recorded. Without an object manager, no name is skipped.
        if (om && ((om->dpExists(name, u"") && !om->IsNotRevisionManaged(name, u"")) || om->ProjectExists(name))) {
            skipped = true;
            continue;
        }
        // An existing record of the same folded name is overwritten.
        updated[name] = trelForwardDocEntry((*times)[i], configs[i]);
    }
    if (!SaveEntries(updated))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_entries.swap(updated);
    // Returns 6 when at least one name was skipped, otherwise 0; either way the other names were
    // saved.
    return trelError(skipped ? 6 : 0);
}

trelError trelCreatedTimeManager::Remove(trelStringView name)
{
    const trelString key = trel_FoldCase(name);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    auto it = m_entries.find(key);
    // An unknown name changes nothing and reports not found.
    if (it == m_entries.end())
        return trelError(TREL_ERR_NOT_FOUND);
    Entries updated = m_entries;
    updated.erase(key);
    if (!SaveEntries(updated))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_entries.swap(updated);
    return trelError(0);
}

trelForwardDocEntry* trelCreatedTimeManager::Find(trelStringView name)
{
    // Takes no lock; every caller here holds the lock, and the returned pointer is valid only
    // while the map is unchanged.
    auto it = m_entries.find(trel_FoldCase(name));
    return it == m_entries.end() ? nullptr : &it->second;
}

int trelCreatedTimeManager::GetCreatedTime(trelStringView name)
{
    ReadWriteLockInstance guard(m_lock);
    // -1 stands both for a lock that could not be had and for a name with no record.
    if (!guard.AcquireRead())
        return -1;
    const trelForwardDocEntry* entry = Find(name);
    return entry ? entry->GetCreatedTime() : -1;
}

trelString trelCreatedTimeManager::GetConfig(trelStringView name)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return {};
    const trelForwardDocEntry* entry = Find(name);
    return entry ? entry->GetConfig() : trelString();
}

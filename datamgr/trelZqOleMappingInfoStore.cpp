/*
 * Holds one name mapping in memory under a reader/writer lock and keeps it in a server table whose
 * file name the OLE flag picks. Load and Set take the write hold and refill the mapping through
 * LoadTable, which reads the table, tidies it and Adds its rows. Set validates before locking, and
 * then Save writes the whole mapping before the table is read back. CopyTo, CreateCopy and Lookup
 * take only a read hold.
 */
#include "datamgr/trelZqOleMappingInfoStore.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelZqOleMappingData.h"
#include "foundation/trelLog.h"
#include "foundation/trelErrorCodes.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// A row counts as incomplete when its first or second cell is empty.
bool RowIncomplete(const trelFileData& table, int row)
{
    return table.GetCellString(row, 0).empty() || table.GetCellString(row, 1).empty();
}

} // namespace

trelZqOleMappingInfoStore::trelZqOleMappingInfoStore(bool isOleMapping)
{
    SetIsOleMapping(isOleMapping);
}

trelZqOleMappingInfoStore::~trelZqOleMappingInfoStore() = default;

void trelZqOleMappingInfoStore::SetIsOleMapping(bool isOleMapping)
{
    m_bIsOleMapping = isOleMapping;
    // The constructor calls this too, so the file name always follows the flag.
    m_strFileName = isOleMapping ? u"ole_mapping.trel" : u"zq_mapping.trel";
}

bool trelZqOleMappingInfoStore::LoadTable()
{
    std::unique_ptr<trelFileData> table = trelDataManager::OpenServerTable(m_strFileName);
    // With no table, false is returned and the mapping is left as it was.
    if (!table)
        return false;
    bool changed = false;
    // A table that has rows but not two columns is rebuilt on the same path from the first two
    // cells of each complete row. For example, a three-column Description, Desc, x becomes
    // Description, Desc.
    if (table->GetRowCount() > 0 && table->GetColCount() != 2) {
        auto rebuilt = std::make_unique<trelFileData>();
        rebuilt->SetFilePath(table->GetFilePath());
        for (int row = 0; row < table->GetRowCount(); ++row)
            if (!RowIncomplete(*table, row))
                rebuilt->AddRowFromArray({table->GetCellString(row, 0), table->GetCellString(row, 1)});
        table = std::move(rebuilt);
        changed = true;
    }
    // Removal runs from the last row back, so removing a row does not shift rows not yet visited.
    for (int row = table->GetRowCount() - 1; row >= 0; --row)
        if (RowIncomplete(*table, row)) {
            table->RemoveRow(row);
            changed = true;
        }
    // The file is written back only when tidying changed it.
    if (changed)
        (void)table->Flush(); // a file that cannot be tidied is still read
    // Refilling through Add drops a row whose value repeats an earlier one without regard to case,
    // so A→name followed by B→NAME keeps only A.
    m_mapping.RemoveAll();
    for (int row = 0; row < table->GetRowCount(); ++row) {
        if (RowIncomplete(*table, row))
            break;
        m_mapping.Add(table->GetCellString(row, 0), table->GetCellString(row, 1));
    }
    return true;
}

bool trelZqOleMappingInfoStore::Load()
{
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite(TREL_INFINITE)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelZqOleMappingInfoStore::Load() -- the lock of %s was not granted.",
                        m_strFileName);
        return false;
    }
    // A table that cannot be had leaves the mapping as it was (empty at
    // start-up), as a missing file does.
    (void)LoadTable();
    return true;
}

void trelZqOleMappingInfoStore::Save(const trelZqOleMappingInfo* mapping)
{
    // The whole table is built in memory first, so a pair with an empty cell throws before Flush
    // and the file is left as it was.
    if (!mapping)
        throw trelError(TREL_ERR_INVALID_INPUT);
    trelString path = trelDataManager::GetServerTablePath(m_strFileName);
    if (path.empty())
        throw trelError(TREL_ERR_FILE_OPERATION);
    trelZqOleMappingData table;
    table.SetFilePath(path);
    for (const auto& [key, value] : mapping->GetPairs()) {
        if (key.empty() || value.empty())
            throw trelError(TREL_ERR_GENERAL);
        table.AddRowFromArray({key, value});
    }
    if (!table.Flush())
        throw trelError(TREL_ERR_FILE_OPERATION);
}

trelError trelZqOleMappingInfoStore::Set(const trelZqOleMappingInfo* mapping)
{
    if (!mapping)
        return trelError(TREL_ERR_INVALID_INPUT);
    // A mapping with repeated keys answers 66 before any lock is taken or file touched.
    trelError valid = mapping->Validate();
    if (!valid.IsOK())
        return valid;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite(TREL_INFINITE))
        return trelError(TREL_ERR_LOCK_FAILED);
    // Save reports every failure by throwing a trelError, which is answered here as the result.
    try {
        Save(mapping);
        // What the file now holds; when it cannot be read back, what was
        // written to it.
        if (!LoadTable())
            m_mapping.CopyFrom(*mapping);
    } catch (const trelError& e) {
        return e;
    }
    return trelError();
}

int32_t trelZqOleMappingInfoStore::CopyTo(trelZqOleMappingInfo* target)
{
    if (!target)
        return TREL_ERR_INVALID_INPUT;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead(TREL_INFINITE))
        return TREL_ERR_LOCK_FAILED;
    // CopyFrom empties the target first, so the target ends up holding only this store's pairs.
    target->CopyFrom(m_mapping);
    return 0;
}

trelZqOleMappingInfo* trelZqOleMappingInfoStore::CreateCopy()
{
    // The unique_ptr frees the copy when CopyTo fails, and ownership passes to the caller only on
    // success.
    auto copy = std::make_unique<trelZqOleMappingInfo>();
    if (CopyTo(copy.get()) != 0)
        return nullptr;
    return copy.release();
}

bool trelZqOleMappingInfoStore::Lookup(trelStringView key, trelString& value)
{
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead(TREL_INFINITE))
        return false;
    return m_mapping.Lookup(key, value);
}

#include "foundation/trelTransactionSet.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"

#include <algorithm>
#include <exception>
#include <new>

trelTransactionSet::trelTransactionSet(bool ownsFileData) : m_bOwnsFileData(ownsFileData) {}

trelTransactionSet::~trelTransactionSet()
{
    if (m_bOwnsFileData)
        DeleteAll();
}

void trelTransactionSet::DeleteAll()
{
    for (trelFileData* fileData : m_arrFileData)
        delete fileData;
    m_arrFileData.clear();
    m_nBackedUp = 0;
}

int trelTransactionSet::Add(trelFileData* fileData)
{
    if (!fileData) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionSet::Add() -- Input parameter i_pFileData is NULL.");
        return 0;
    }
    try {
        m_arrFileData.push_back(fileData);
    } catch (const std::bad_alloc& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Add() -- Failed due to memory exception: %.255S",
                        e.what());
        return 0;
    }
    return GetCount();
}

bool trelTransactionSet::Commit(bool deleteAfterCommit)
{
    m_nCommitted = 1;
    m_nBackedUp = 0;
    for (size_t i = 0; i < m_arrFileData.size(); ++i) {
        trelFileData* fileData = m_arrFileData[i];
        const int index = static_cast<int>(i);
        if (!fileData) {
            Rollback(index);
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed due to null item at position: %d",
                            index);
            return false;
        }
        bool backedUp = false;
        try {
            backedUp = fileData->SetBackup();
        } catch (...) {
            backedUp = false;
        }
        if (!backedUp) {
            Rollback(index);
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed: Could not Set backup on file: %s",
                            fileData->GetFilePath());
            return false;
        }
        m_nBackedUp = index + 1;
        bool written = false;
        try {
            written = fileData->Flush(trelString(), false, false);
        } catch (...) {
            written = false;
        }
        if (!written) {
            // The failed write may have touched its file too: restore it with
            // the ones before it.
            Rollback(index + 1);
            trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Commit() -- Transaction failed: Could not flush %s",
                            fileData->GetFilePath());
            return false;
        }
    }
    if (deleteAfterCommit)
        DeleteAll();
    return true;
}

bool trelTransactionSet::Rollback(int upTo)
{
    if (!m_nCommitted) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Rollback() -- Transaction aborted. Commit() not called.");
        return false;
    }
    // Only tables that this commit backed up have a backup of their own;
    // any other backup file beside a table may be stale.
    const size_t count = std::min(static_cast<size_t>(m_nBackedUp), m_arrFileData.size());
    const size_t n = (upTo < 0 || static_cast<size_t>(upTo) > count) ? count : static_cast<size_t>(upTo);
    bool ok = true;
    // Every table is tried, so that one that cannot be restored does not
    // leave the later ones changed.
    for (size_t i = 0; i < n; ++i) {
        trelFileData* fileData = m_arrFileData[i];
        if (!fileData) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Rollback() -- Transaction aborted due to NULL object at: %d",
                            static_cast<int>(i));
            ok = false;
            continue;
        }
        bool restored = false;
        try {
            restored = fileData->Rollback();
        } catch (...) {
            restored = false;
        }
        trelFileData::NotifyCacheUpdate(fileData->GetFilePath());
        if (!restored) {
            trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Rollback() -- Transaction aborted. Unable to Rollback: %s",
                            fileData->GetFilePath());
            ok = false;
        }
    }
    return ok;
}

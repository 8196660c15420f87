/*
 * Keeps per-revision data for one document in a map keyed by revision label, where an empty label
 * stands for the latest revision and each entry is created on first use. The file times and the
 * check-in date are read from the revision's stored file when first asked for and then kept, with
 * -1 meaning not read yet. The revision list is filled from the revisions table only once that
 * table can be read. A document outside revision management gets 0 for every value without
 * touching its file. A small status memo is guarded by an atomic-flag lock and answers only while
 * its data-cache stamp is current.
 */
#include "server/trelSvrDoc.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFlagLock.h"
#include "platform/trelFileSystem.h"
#include "records/trelRevisionsData.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"

#include <thread>

trelRevSpecificData& trelSvrDoc::GetRevData(trelStringView revision)
{
    // An empty revision resolves to m_strLatestRevision, so "" and the latest label share one
    // entry.
    trelString label(revision.empty() ? trelStringView(m_strLatestRevision) : revision);
    // operator[] inserts a null entry for an unknown label, so after this call HasRevision also
    // reports that label as present.
    std::unique_ptr<trelRevSpecificData>& data = m_revisions[label];
    if (!data)
        data = std::make_unique<trelRevSpecificData>();
    return *data;
}

bool trelSvrDoc::HasRevision(trelStringView revision)
{
    // The list is marked as read only when the table could be opened; while it cannot, every call
    // asks the data manager again.
    if (!m_bRevisionsListed) {
        trelDataManager dataManager;
        std::unique_ptr<trelRevisionsData> table(dataManager.GetRevisionsData(m_strName, m_strProject));
        if (table) {
            for (int row = 0; row < table->GetRowCount(); ++row)
                m_revisions.try_emplace(table->GetCellString(row, 0));
            m_bRevisionsListed = true;
        }
    }
    return m_revisions.find(trelString(revision)) != m_revisions.end();
}

trelString trelSvrDoc::RevisionFilePath(trelStringView revision) const
{
    return trelObjectManager::GetRevisionFilePath(m_strName, m_strProject,
                                                  revision.empty() ? trelStringView(m_strLatestRevision) : revision);
}

int trelSvrDoc::GetModifiedTime(trelStringView revision)
{
    trelRevSpecificData& data = GetRevData(revision);
    // A failed read leaves the value at -1, so the next call tries the file again.
    if (data.modifiedTime == -1) {
        // This may itself read the revisions table on its first call.
        if (IsNotRevisionManaged()) {
            data.modifiedTime = 0;
        } else {
            trelFileInfo info;
            const trelString path = RevisionFilePath(revision);
            // GetInfo reports success as 0; the time is narrowed to int.
            if (!path.empty() && trelFileSystem::GetInfo(path, info) == 0)
                data.modifiedTime = static_cast<int>(info.modifiedTime);
        }
    }
    return data.modifiedTime;
}

int trelSvrDoc::GetCreatedTime(trelStringView revision)
{
    trelRevSpecificData& data = GetRevData(revision);
    if (data.createdTime == -1) {
        if (IsNotRevisionManaged()) {
            data.createdTime = 0;
        } else {
            int64_t seconds = 0;
            const trelString path = RevisionFilePath(revision);
            if (!path.empty() && trelFileSystem::GetCreatedTime(path, seconds) == 0)
                data.createdTime = static_cast<int>(seconds);
        }
    }
    return data.createdTime;
}

void trelSvrDoc::LoadTimes(trelStringView revision)
{
    trelRevSpecificData& data = GetRevData(revision);
    // Nothing is done once both times are known; a time whose earlier read failed is still -1 and
    // is read again.
    if (data.modifiedTime != -1 && data.createdTime != -1)
        return;
    if (IsNotRevisionManaged()) {
        if (data.modifiedTime == -1)
            data.modifiedTime = 0;
        if (data.createdTime == -1)
            data.createdTime = 0;
        return;
    }
    const trelString path = RevisionFilePath(revision);
    // With no stored path both times stay -1.
    if (path.empty())
        return;
    trelFileInfo info;
    trelWinError infoError = kWinErrorSuccess;
    int64_t seconds = 0;
    trelWinError createdError = kWinErrorSuccess;
    // One lookup reports the two errors separately, so one time can be kept while the other stays
    // -1 for a later try.
    trelFileSystem::GetInfoAndCreatedTime(path, info, infoError, seconds, createdError);
    if (data.modifiedTime == -1 && infoError == kWinErrorSuccess)
        data.modifiedTime = static_cast<int>(info.modifiedTime);
    if (data.createdTime == -1 && createdError == kWinErrorSuccess)
        data.createdTime = static_cast<int>(seconds);
}

int trelSvrDoc::GetCheckInDate(trelStringView revision)
{
    trelRevSpecificData& data = GetRevData(revision);
    if (data.checkInDateRead)
        return data.checkInDate;
    if (IsNotRevisionManaged()) {
        data.checkInDate = 0;
        data.checkInDateRead = true;
        return data.checkInDate;
    }
    // A revision whose file is not there (yet) is asked again next time.
    const trelString path = RevisionFilePath(revision);
    // checkInDateRead stays false here, which is what makes the next call ask again.
    if (path.empty() || !trelFileSystem::IsFile(path))
        return -1;
    trelDataManager dataManager;
    const int date = dataManager.GetCheckedInDate(path);
    // The file holds none (0), or there is no library to read it with (-1).
    data.checkInDate = date > 0 ? date : -1;
    data.checkInDateRead = true;
    return data.checkInDate;
}

bool trelSvrDoc::RecallStatus(trelStringView revision, trelString& status) const
{
    // The flag lock lets Recall and Remember run from readers that share the pool.
    trelFlagLockHold hold(m_statusMemoBusy);
    // A stale stamp or a memo for another revision leaves status untouched.
    if (!trelDataCacheManager::IsCurrent(m_memoStamp) || m_strMemoRevision != revision)
        return false;
    status = m_strMemoStatus;
    return true;
}

void trelSvrDoc::RememberStatus(trelStringView revision, trelStringView status, const trelDataCacheStamp& stamp)
{
    trelFlagLockHold hold(m_statusMemoBusy);
    m_strMemoRevision.assign(revision);
    m_strMemoStatus.assign(status);
    m_memoStamp = stamp;
}

void trelSvrDoc::ForgetStatus()
{
    trelFlagLockHold hold(m_statusMemoBusy);
    // Only the stamp is reset; the kept texts remain but are not answered while the stamp marks
    // nothing kept.
    m_memoStamp = trelDataCacheStamp();
}

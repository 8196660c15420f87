/*
 * Fills a trelFileStatus from one attribute read of a path; GetStatus and FileExists are thin
 * forms of ReadStatus, the latter passing no status object.
 */
#include "foundation/trelFileStatus.h"

#include "platform/trelFileSystem.h"

namespace {
int32_t TimeValue(int64_t seconds)
{
    // Negative times and times past INT32_MAX become -1, the same value as unread.
    if (seconds < 0 || seconds > INT32_MAX)
        return -1;
    return static_cast<int32_t>(seconds);
}
} // namespace

bool trelFileStatus::ReadStatus(trelStringView path, trelFileStatus* status)
{
    trelFileInfo info;
    bool ok = trelFileSystem::GetInfo(path, info) == kWinErrorSuccess;
    if (!status)
        return ok;
    status->m_bRead = true;
    status->m_bExists = ok;
    if (ok) {
        int64_t created = -1;
        if (trelFileSystem::GetCreatedTime(path, created) != kWinErrorSuccess)
            created = info.modifiedTime;
        status->m_nModifiedTime = TimeValue(info.modifiedTime);
        status->m_nCreatedTime = TimeValue(created);
        // Sizes of 4 GiB and more keep only their low 32 bits, so 0x100000010 reads as 16.
        status->m_nSize = static_cast<uint32_t>(info.size & 0xFFFFFFFFu);
    }
    return ok;
}

trelFileStatus trelFileStatus::GetStatus(trelStringView path)
{
    trelFileStatus status;
    ReadStatus(path, &status);
    return status;
}

bool trelFileStatus::FileExists(trelStringView path)
{
    return ReadStatus(path, nullptr);
}

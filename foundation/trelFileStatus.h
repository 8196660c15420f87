#pragma once
// A snapshot of a file's state: whether it exists, its modification and
// created times and its size. Times are 32-bit time values (seconds since
// 1970), -1 until read or when a time does not fit.
#include "platform/trelString.h"

#include <cstdint>

class trelFileStatus {
public:
    trelFileStatus() = default;
    virtual ~trelFileStatus() = default;

    // Without a status object: whether the path's attributes can be read.
    // Otherwise fills it: read flag set, exists = the outcome, and on
    // success the times and the low 32 bits of the size. The created time is
    // the one stored with trel_SetFileCreatedTime, else the birth time, else
    // the modification time.
    static bool ReadStatus(trelStringView path, trelFileStatus* status);
    static trelFileStatus GetStatus(trelStringView path);
    static bool FileExists(trelStringView path);

    bool IsRead() const { return m_bRead; }
    int32_t GetModifiedTime() const { return m_nModifiedTime; }
    int32_t GetCreatedTime() const { return m_nCreatedTime; }
    // The same times as time values of the class library (32-bit seconds).
    int32_t GetModifiedCTime() const { return m_nModifiedTime; }
    int32_t GetCreatedCTime() const { return m_nCreatedTime; }
    uint32_t GetSize() const { return m_nSize; }
    bool Exists() const { return m_bExists; }

private:
    bool m_bRead = false;
    int32_t m_nModifiedTime = -1;
    int32_t m_nCreatedTime = -1;
    uint32_t m_nSize = 0;
    bool m_bExists = false;
};

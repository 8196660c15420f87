#pragma once
// An exclusive lock held on a lock file, across processes and between the
// threads of one process (each holder opens the file for itself). The lock
// file is created when missing and left in place; one that exists needs only
// be readable. The lock ends with Unlock, the destructor or the end of the
// process.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

class trelFileLock {
public:
    trelFileLock() = default;
    ~trelFileLock() { Unlock(); }
    trelFileLock(const trelFileLock&) = delete;
    trelFileLock& operator=(const trelFileLock&) = delete;

    // Takes the lock on the file at path (Windows form). With wait, blocks
    // until the lock is free; without, a lock held elsewhere gives 33.
    [[nodiscard]] trelWinError Lock(trelStringView path, bool wait = true);
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

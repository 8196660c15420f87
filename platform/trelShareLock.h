#pragma once
// The sharing rule of compound-file opens: an exclusive open takes a write
// lock on the whole file, a shared read-only open a read lock, both as
// open-file-description locks (F_OFD_SETLK, never waiting), so that two
// opens in one process conflict as they would on Windows. A conflict is the
// sharing violation (32).
//
// After the lock is taken the path is checked to still name the locked file
// (a rewrite may have renamed a new file over it in between); when it does
// not, the lock is taken again on the new file.
//
// Thread-safety: one thread at a time per object.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

class trelShareLock {
public:
    trelShareLock() = default;
    ~trelShareLock() { Unlock(); }
    trelShareLock(const trelShareLock&) = delete;
    trelShareLock& operator=(const trelShareLock&) = delete;

    // 0, 2 or 3 when the file is missing, 32 when another open holds a
    // conflicting lock, or the system's error. The file-system module's fault
    // hook is asked as for an open.
    [[nodiscard]] trelWinError Lock(trelStringView path, bool exclusive);
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

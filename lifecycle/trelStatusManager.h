#pragma once
// The vault's lifecycle statuses as the server keeps them, read from the
// server table "status_defs.trel". Rows: name, kind, data; the header row
// (empty name) has the kind -1 when statuses are in use and -2 when not.
#include "foundation/ReadWriteLock.h"

class trelStatusManager {
public:
    trelStatusManager() = default;
    virtual ~trelStatusManager();
    trelStatusManager(const trelStatusManager&) = delete;
    trelStatusManager& operator=(const trelStatusManager&) = delete;

    // Reads "status_defs.trel" under the manager's lock held for writing.
    // Without a header row the statuses stay as they were (not in use after
    // construction).
    void Load();
    // Whether the statuses were loaded; with loadNow, loads them first when
    // they were not.
    bool IsLoaded(bool loadNow);
    // Whether statuses are in use, read under the lock held for reading.
    bool IsActive();
    // Whether status security narrows the users' access. The status rules
    // are not kept yet: always false.
    bool IsSecurityEnabled();

private:
    ReadWriteLock m_lock;
    bool m_bLoaded = false;
    bool m_bActive = false;
};

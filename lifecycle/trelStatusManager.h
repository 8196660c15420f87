#pragma once
// The vault's lifecycle statuses as the server keeps them, read from the
// server table "status_defs.trel". Rows: name, kind, data; the header row
// (empty name) has the kind -1 when statuses are in use and -2 when not.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelStatusChangeInstance.h"
#include "platform/trelString.h"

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

    // The "Status" property of a document revision (the latest when the
    // revision is empty); isNew is set when the document has no such value.
    [[nodiscard]] trelError GetDocStatus(trelStringView document, trelStringView revision, trelString& status,
                                         bool& isNew);
    // The access the status's rule gives the change's user: 1 read-write,
    // 2 read only, 3 none. The access rules of the statuses are not read
    // yet: every status gives 1 (as when statuses are off), unless a test
    // installed its own rule.
    int GetStatusAccess(const trelStatusChangeInstance& change);
    // Lets the rules refresh their cached user sets after access data
    // changed (nothing is cached yet).
    void RefreshRules() {}

    // Tests stand in for the statuses' access rules (null: the default).
    using AccessRule = int (*)(const trelStatusChangeInstance& change);
    static void SetAccessRuleForTests(AccessRule rule);

private:
    ReadWriteLock m_lock;
    bool m_bLoaded = false;
    bool m_bActive = false;
};

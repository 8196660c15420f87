#pragma once
// The vault's one live lifecycle definition (the status values in order,
// their rules, the switches), read from the server table
// "status_defs.trel", and every question about statuses: whether they are
// in use, their order, who may change a document's status, what access a
// status leaves a user, which statuses a document may take next; it also
// runs the rules' hooks where check-in, set status and rollback call it.
//
// Thread-safety: any thread may call any operation. The definition is held
// as one immutable snapshot (items, rules with their expanded user sets,
// positions, order, default status) that is replaced whole, under the
// manager's lock held for writing, by Load, SetStatusInfo and RefreshRules.
// SetStatusInfo prepares its rules and commits its files before it takes
// that lock, one store at a time; it holds the lock only for the swap.
// Every reader takes the lock for reading just long enough to take the
// snapshot, and answers from that one definition however long it runs;
// rule hooks run on their snapshot without the manager's lock, so the
// actions they perform (ownership, set status) may take the server lock.
// Lock order: the server lock, the custom-property definitions, this
// manager, the revision scheme; the scheme is rebuilt after this manager's
// lock is released and reads the statuses once (GetRevStatusView).
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelStringSet.h"
#include "lifecycle/trelRevStatusView.h"
#include "lifecycle/trelStatusInfo.h"
#include "platform/trelString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class trelDocStatusSetter;
class trelStatusData;

inline constexpr char16_t TREL_STATUS_DEFS_FILE[] = u"status_defs.trel";

class trelStatusManager {
public:
    // Relative statuses (GetRelativeStatus, rules 4 and 7).
    static constexpr int32_t kSame = 0;
    static constexpr int32_t kPrevious = 1;
    static constexpr int32_t kNext = 2;
    static constexpr int32_t kFirst = 3;
    static constexpr int32_t kLast = 4;
    static constexpr int32_t kExplicit = 5;

    trelStatusManager();
    virtual ~trelStatusManager();
    trelStatusManager(const trelStatusManager&) = delete;
    trelStatusManager& operator=(const trelStatusManager&) = delete;

    // Reads "status_defs.trel" into a new definition (the switches the
    // table does not set are kept) and takes it. Nothing happens when the
    // lock cannot be taken.
    void Load();
    // Whether the definition was loaded; with loadNow, loads it first when
    // it was not.
    bool IsLoaded(bool loadNow);

    // Validates (80), stores the table and the "Status" custom property in
    // one commit, then takes the definition (rules that cannot be stored
    // are dropped: 6) and rebuilds the revision scheme. 1 without a
    // definition, 16 "trelStatusManager is locked.", 50 when the files
    // could not be written (files and definition as they were).
    [[nodiscard]] trelError SetStatusInfo(const trelStatusInfo* definition);
    // A deep copy into the caller's record: 0, 1 without a record, 16.
    [[nodiscard]] trelError GetStatusInfo(trelStatusInfo* definition);

    // The "Status" property of the document's revision (the latest in the
    // document pool when none is given): 0; 22 with isNew set for a
    // document that is not in the pool; 50 when the revision has no
    // property table.
    [[nodiscard]] static trelError GetDocStatus(trelStringView document, trelStringView revision, trelString& status,
                                                bool& isNew);

    bool IsActive();
    bool IsSecurityEnabled();
    // 0 when the status is defined, else 82; 16 for a refused lock.
    [[nodiscard]] trelError ValidateStatusName(trelStringView status);
    trelString GetDefaultStatus();
    // The status's position in the order; 0 when it is not defined.
    int GetStatusIndex(trelStringView status);
    // The Allow flags of the status's first check-in revision restriction:
    // false (flags untouched) when statuses are inactive, the status is not
    // defined or has no such rule.
    bool GetCheckInRevRestriction(trelStringView status, bool allow[4]);
    // The statuses as a revision scheme needs them, from one definition.
    trelRevStatusView GetRevStatusView();
    // Behaviour 0 the status itself, 1 the one before, 2 the one after, 3 the
    // first, 4 the last, 5 the explicit status; the status itself where the
    // order has no such status.
    trelString GetRelativeStatus(trelStringView status, int32_t behavior, trelStringView explicitStatus);
    // Whether the user may change the document's status. Throws trelError
    // 16 "trelStatusManager is locked." when the lock cannot be taken.
    bool CanChangeStatus(trelStringView document, trelStringView revision, bool isNew, trelStringView user);
    // 1 read-write, 2 read only, 3 no access, by the access-control rule of
    // the change's Status for its user.
    int GetStatusAccess(const trelStatusChangeInstance& change);

    // The hooks of the rules of the change's Status, in order; the first
    // refusal is the answer. A status that is not defined, or a refused
    // lock, lets the operation go on (0).
    [[nodiscard]] trelError ExecuteCheckInChecks(const trelStatusChangeInstance& change);
    [[nodiscard]] trelError ExecuteCheckInActions(const trelStatusChangeInstance& change);
    [[nodiscard]] trelError ExecuteStatusChangeActions(const trelStatusChangeInstance& change);
    [[nodiscard]] trelError ExecuteStatusChangeChecks(const trelStatusChangeInstance& change);
    // The rollback record gives the document, the user and the status.
    [[nodiscard]] trelError ExecuteRollbackActions(const trelStatusChangeInstance& rollback);

    // Rebuilds what the rules derive from users and groups (the access
    // data changed).
    void RefreshRules();

    // Request 104, per document: 10 server lock refused, 16, 84 the user may
    // not change the status, 82 status not defined, or the refusal of a
    // status-change check.
    [[nodiscard]] trelError ValidateStatusValue(trelStringView document, trelStringView revision, trelStringView status,
                                                trelStringView user);
    // Request 105, per document: the statuses the document may take.
    [[nodiscard]] trelError GetValidStatuses(trelStringView document, trelStringView user, trelStringArray& statuses);

    // How rules 4 and 7 run the set-status operation (the object manager
    // installs the real one; null: none).
    void SetDocStatusSetter(std::shared_ptr<trelDocStatusSetter> setter);
    std::shared_ptr<trelDocStatusSetter> GetDocStatusSetter();

private:
    struct Definition;
    using Snapshot = std::shared_ptr<const Definition>;

    // The current definition, taken under the read lock; null when the lock
    // was refused.
    Snapshot Take();
    // A new definition from the table's rows, keeping the given switches.
    std::shared_ptr<Definition> ReadTable(trelStatusData& table, const trelStatusInfo& switches);
    // Attaches every rule to this manager and refreshes it; under the write
    // lock.
    void Prepare(Definition& definition);
    // The rule hooks of the mode (0 check-in check, 1 check-in action, 2
    // status-change action, 3 status-change check, 4 rollback) on one
    // definition (null: the lock was refused).
    trelError ExecuteGeneric(const Snapshot& current, int mode, const trelStatusChangeInstance& change);
    static bool CanChange(const Definition& current, trelStringView document, bool isNew, trelStringView user);
    static const trelStatusItem* FindItem(const Definition& definition, trelStringView status);

    ReadWriteLock m_lock;
    Snapshot m_pDefinition TREL_GUARDED_BY(m_lock);
    bool m_bLoaded TREL_GUARDED_BY(m_lock) = false;
    std::shared_ptr<trelDocStatusSetter> m_pSetter TREL_GUARDED_BY(m_lock);
    std::mutex m_storeMutex;               // one SetStatusInfo at a time
    std::atomic<uint64_t> m_nRefreshes{0}; // RefreshRules runs so far
};

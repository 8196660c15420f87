/*
 * Keeps the lifecycle definition (the statuses, their rules and the switches) as a snapshot that
 * is replaced whole under a read/write lock, and answers status queries and runs rules from it.
 * Load builds a definition from the status table. SetStatusInfo writes a new one to the files and
 * then swaps it in. RefreshRules rebuilds the current one with freshly prepared rules. Readers
 * Take a shared pointer that outlives the lock, so a swap never changes a definition they are
 * using. Stores run one at a time under m_storeMutex, and m_nRefreshes tells a store that a
 * refresh ran while it prepared.
 */
#include "lifecycle/trelStatusManager.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransactionSet.h"
#include "lifecycle/trelDocStatusSetter.h"
#include "lifecycle/trelStatusData.h"
#include "lifecycle/trelStatusRequestScope.h"
#include "lifecycle/trelStatusRuleAccessControl.h"
#include "lifecycle/trelStatusRuleCheckInChangeStatus.h"
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"
#include "records/trelGroupListData.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kStatusNotDefined = 82;
constexpr char16_t kLockedMessage[] = u"trelStatusManager is locked.";
constexpr char16_t kStatusProperty[] = u"Status";

enum Mode { kCheckInCheck = 0, kCheckInAction = 1, kStatusChangeAction = 2, kStatusChangeCheck = 3, kRollback = 4 };

// Only the switches are copied, never the items. ReadTable starts from these, so a table with no
// header row keeps the switches that are already held.
void CopySwitches(const trelStatusInfo& from, trelStatusInfo& to)
{
    to.m_bActive = from.m_bActive;
    to.m_bSecurityEnabled = from.m_bSecurityEnabled;
    to.m_bOwnerChange = from.m_bOwnerChange;
    to.m_bAdminChange = from.m_bAdminChange;
    to.m_bSpecificUserChange = from.m_bSpecificUserChange;
    to.m_strSpecificUser = from.m_strSpecificUser;
    to.m_bOnlyAdminsChangePrevRevs = from.m_bOnlyAdminsChangePrevRevs;
}

// Whether the table has a row whose column 0 is the name (without regard to
// case).
bool HasNameRow(const trelFileData* table, trelStringView name)
{
    // A null table counts as zero rows, so the answer is false.
    const int rows = table ? table->GetRowCount() : 0;
    for (int row = 0; row < rows; ++row)
        if (trel_StringsEqual(table->GetCellString(row, 0), name, false))
            return true;
    return false;
}

// A read hold of the manager's lock for one scope (no guard record to
// keep: the hot readers take it). Made on the lock, holding nothing; Acquire
// takes the read (false: refused, nothing held). Its own members reach the
// lock through a reference, which the lock checks do not follow.
class TREL_SCOPED_CAPABILITY ReadHold {
public:
    // It is built holding nothing, and the destructor releases the read only when Acquire
    // succeeded, so a refused hold never releases what it did not take.
    explicit ReadHold(ReadWriteLock& lock) TREL_EXCLUDES(lock) : m_lock(lock) {}
    ~ReadHold() TREL_RELEASE() TREL_NO_THREAD_SAFETY_ANALYSIS
    {
        if (m_bHeld)
            (void)m_lock.Release(ReadWriteLock::kRead);
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    bool Acquire() TREL_TRY_ACQUIRE_SHARED(true) TREL_NO_THREAD_SAFETY_ANALYSIS
    {
        m_bHeld = m_lock.AcquireRead();
        return m_bHeld;
    }

private:
    ReadWriteLock& m_lock;
    bool m_bHeld = false;
};

} // namespace

// One definition as readers see it; never changed once it is current.
struct trelStatusManager::Definition {
    trelStatusInfo info;
    // positions maps each name to its index in order. order lists the names as they were first
    // registered, so Find is a lookup rather than a scan.
    trelStringSet positions{false, 257};
    trelStringArray order;
    trelString defaultStatus;

    // A name not seen yet takes the next position.
    void Register(const trelString& name)
    {
        // Registering A, B, A gives A position 0 and B position 1, with order [A, B]; the second A
        // changes nothing.
        int position = 0;
        if (positions.Lookup(name, position))
            return;
        positions.Add(name, static_cast<int>(order.size()));
        order.push_back(name);
    }
    // The position of a name in the order; -1 when it is not there.
    int Find(trelStringView name) const
    {
        int position = 0;
        return positions.Lookup(name, position) ? position : -1;
    }
};

trelStatusManager::trelStatusManager() : m_pDefinition(std::make_shared<Definition>()) {}

trelStatusManager::~trelStatusManager() = default;

// The shared pointer is copied under the read hold and is null when the read is refused. The
// caller's copy keeps that definition alive after a swap.
trelStatusManager::Snapshot trelStatusManager::Take()
{
    ReadHold hold(m_lock);
    if (!hold.Acquire())
        return nullptr;
    return m_pDefinition;
}

const trelStatusItem* trelStatusManager::FindItem(const Definition& definition, trelStringView status)
{
    return definition.info.FindItem(status);
}

// Runs on a definition that is not yet current, or on one just built under the write lock. Every
// rule gets this manager, access-control rules get the definition's security switch, and then each
// rule refreshes itself.
void trelStatusManager::Prepare(Definition& definition)
{
    for (const auto& item : definition.info.GetItems()) {
        for (const auto& rule : item->GetRules()) {
            rule->SetManager(this);
            if (rule->GetType() == trelStatusRule::kAccessControl)
                static_cast<trelStatusRuleAccessControl&>(*rule).SetSecurityEnabled(definition.info.m_bSecurityEnabled);
            rule->Refresh();
        }
    }
}

// Builds a fresh definition from the table rows, starting from the given switches. Header rows set
// the switches. Every other row registers its status name, and unless it is a plain status row it
// adds one rule parsed from its data.
std::shared_ptr<trelStatusManager::Definition> trelStatusManager::ReadTable(trelStatusData& table,
                                                                            const trelStatusInfo& switches)
{
    auto definition = std::make_shared<Definition>();
    CopySwitches(switches, definition->info);
    table.ResetRowCursor();
    trelString name, data;
    int kind = 0;
    while (table.GetNextRow(name, kind, data)) {
        if (kind == trelStatusData::kActiveHeader) {
            // A refused flag string leaves the switches as they were.
            (void)definition->info.FromFlagString(data);
            definition->info.m_bActive = true;
            continue;
        }
        if (kind == trelStatusData::kInactiveHeader) {
            definition->info.m_bActive = false;
            continue;
        }
        definition->Register(name);
        // Several rows with the same name add their rules to one item, in row order.
        trelStatusItem* item = definition->info.FindItem(name);
        if (!item) {
            item = definition->info.AddItem();
            item->SetValue(name);
        }
        if (kind == trelStatusData::kStatusRow)
            continue;
        // The row kind is used as the rule type. An unknown type gives no rule and the row is
        // skipped; a rule whose data does not parse is taken out again.
        if (trelStatusRule* rule = item->AddRule(kind))
            if (!rule->FromString(data).IsOK())
                item->RemoveRule(rule);
    }
    return definition;
}

void trelStatusManager::Load()
{
    // The whole load holds the write lock, so readers wait for it; a refused lock leaves
    // everything as it was.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return;
    trelDataManager dm;
    std::unique_ptr<trelFileData> table(dm.GetStatusDefsData());
    if (!table) {
        // Unreadable (not missing): the definition held stays.
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStatusManager::Load() -- Cannot read %s.", TREL_STATUS_DEFS_FILE);
        // Marked loaded even so, so IsLoaded(true) does not try again.
        m_bLoaded = true;
        return;
    }
    trelStatusData rows;
    // The rows are copied and the file table released before parsing, so only the copy is read.
    trelFileData::Copy(*table, rows, false);
    table.reset();
    std::shared_ptr<Definition> definition = ReadTable(rows, m_pDefinition->info);
    // An active definition with statuses defaults to the first status in the table. Otherwise the
    // default held before is kept.
    if (!definition->order.empty() && definition->info.m_bActive)
        definition->defaultStatus = definition->order.front();
    else
        definition->defaultStatus = m_pDefinition->defaultStatus;
    // The rules are prepared before the swap, so no reader ever sees unprepared rules.
    Prepare(*definition);
    m_pDefinition = std::move(definition);
    m_bLoaded = true;
}

bool trelStatusManager::IsLoaded(bool loadNow)
{
    {
        ReadWriteLockInstance guard(m_lock);
        if (!guard.AcquireRead())
            return false;
        if (m_bLoaded || !loadNow)
            return m_bLoaded;
    }
    Load();
    ReadWriteLockInstance guard(m_lock);
    return guard.AcquireRead() && m_bLoaded;
}

trelError trelStatusManager::SetStatusInfo(const trelStatusInfo* source)
{
    bool dropped = false;
    try {
        if (!source)
            throw trelError(TREL_ERR_GENERAL);
        source->Validate();

        // The new definition and the table rows it is stored as. A rule that
        // cannot be stored is dropped from both; a status left without rules
        // is stored as a status row, so that it is still there after a load.
        auto definition = std::make_shared<Definition>();
        // The work is done on a copy, so dropping a rule leaves the caller's source unchanged.
        definition->info.CopyFrom(source);
        trelStatusData rows;
        rows.SetFilePath(trelDataManager::GetServerTablePath(TREL_STATUS_DEFS_FILE));
        const bool active = definition->info.m_bActive;
        if (!rows.AddStatusRow(u"", active ? trelStatusData::kActiveHeader : trelStatusData::kInactiveHeader,
                               definition->info.ToFlagString()))
            throw trelError(TREL_ERR_FILE_OPERATION);
        for (const auto& item : definition->info.GetItems()) {
            definition->Register(item->GetValue());
            // Pointers are collected first because RemoveRule erases from the vector that would
            // otherwise be walked.
            std::vector<trelStatusRule*> rules;
            for (const auto& rule : item->GetRules())
                rules.push_back(rule.get());
            bool written = false;
            for (trelStatusRule* rule : rules) {
                if (!rule->IsValid()) {
                    item->RemoveRule(rule);
                    dropped = true;
                    continue;
                }
                if (!rows.AddStatusRow(item->GetValue(), rule->GetType(), rule->ToString()))
                    throw trelError(TREL_ERR_FILE_OPERATION);
                written = true;
            }
            // A status whose rules were all dropped, or that had none, still gets one row. Without
            // it, a later ReadTable would not register the status.
            if (!written && !rows.AddStatusRow(item->GetValue(), trelStatusData::kStatusRow, u""))
                throw trelError(TREL_ERR_FILE_OPERATION);
        }

        // A thread that holds only a read of this manager (a hook run) is
        // refused the write: 16, before anything is written.
        {
            // The probe only tests that the write can be had and releases it at once; the write is
            // taken for real inside store.
            ReadWriteLockInstance probe(m_lock);
            if (!probe.AcquireWrite())
                throw trelError(TREL_ERR_LOCK_FAILED, kLockedMessage);
        }
        // One store at a time, so that the files and the definition held
        // end as the same store left them. The rules are prepared and the
        // files committed without the manager's lock: readers answer from
        // the definition held meanwhile. A refresh of the rules meanwhile
        // (the access data changed) prepares them again under the lock.
        std::lock_guard<std::mutex> serial(m_storeMutex);
        // Read before Prepare so that store can tell whether RefreshRules swapped in new rules in
        // between.
        const uint64_t refreshes = m_nRefreshes.load();
        Prepare(*definition);

        // Both files in one commit, then the definition in memory: a failed
        // commit leaves the files and the definition held as they were.
        auto store = [&](trelFileData* properties) {
            {
                trelTransactionSet set(false);
                if (set.Add(&rows) == 0 || (properties && set.Add(properties) == 0) || !set.Commit(false))
                    throw trelError(TREL_ERR_FILE_OPERATION);
            }
            // Granted as the probe above was: only a test's refusal could
            // stop it now.
            ReadWriteLockInstance guard(m_lock);
            if (!guard.AcquireWrite())
                throw trelError(TREL_ERR_LOCK_FAILED, kLockedMessage);
            // A refresh ran after the count was read, so these rules are prepared again against
            // the data that refresh saw.
            if (m_nRefreshes.load() != refreshes)
                Prepare(*definition);
            // Same choice as Load: the first status when active and not empty, otherwise the
            // default held now.
            definition->defaultStatus =
                active && !definition->order.empty() ? definition->order.front() : m_pDefinition->defaultStatus;
            m_pDefinition = definition;
            m_bLoaded = true;
        };
        trelObjectManager* om = trel_GetObjectManager();
        // For an active definition the store runs inside the property commit, with the property
        // table, so both files go in one transaction. The callback can only return false, so the
        // error it caught is kept in failure and thrown here.
        if (active && om) {
            trelError failure(TREL_ERR_FILE_OPERATION);
            const bool stored =
                om->GetCustPropDefsManager()->CommitWithProperty(kStatusProperty, [&](trelFileData& table) {
                    try {
                        store(&table);
                        return true;
                    } catch (const trelError& e) {
                        failure = e;
                        return false;
                    }
                });
            if (!stored)
                throw failure;
        } else {
            store(nullptr);
        }

        // After the manager's lock is gone: the settings and the revision
        // scheme read the statuses again.
        if (om) {
            // Called only after store has returned and released the write lock.
            om->InitGlobalSettings();
            om->MarkVaultChanged();
            om->InitRevisionManager();
        }
    } catch (const trelError& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelStatusManager::SetStatusInfo() -- %s (%d)", e.GetMessage(), e.GetCode());
        return e;
    }
    // A success in which a rule was dropped reports TREL_ERR_NOT_ALL_DONE.
    return trelError(dropped ? TREL_ERR_NOT_ALL_DONE : TREL_ERR_SUCCESS);
}

trelError trelStatusManager::GetStatusInfo(trelStatusInfo* definition)
{
    if (!definition)
        return trelError(TREL_ERR_GENERAL);
    Snapshot current = Take();
    if (!current)
        return trelError(TREL_ERR_LOCK_FAILED, kLockedMessage);
    // The caller gets a copy, taken from a snapshot that later swaps do not change.
    definition->CopyFrom(&current->info);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusManager::GetDocStatus(trelStringView document, trelStringView revision, trelString& status,
                                          bool& isNew)
{
    status.clear();
    isNew = false;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om) {
        isNew = true;
        return trelError(TREL_ERR_NOT_FOUND);
    }
    // One look into the pool: whether the document is there, and either the
    // status its record kept from an earlier read of the same table, still
    // current, or its project and the revision's label to read the table
    // with.
    trelString project, label;
    // Three outcomes: the document is not pooled (reported as new and not found), a still-current
    // status was recalled, or it is pooled and the table must be read.
    switch (om->dpRecallStatus(document, revision, project, label, status)) {
    case trelObjectManager::StatusRecall::NotPooled:
        isNew = true;
        return trelError(TREL_ERR_NOT_FOUND);
    case trelObjectManager::StatusRecall::Recalled:
        return trelError(TREL_ERR_SUCCESS);
    case trelObjectManager::StatusRecall::Pooled:
        break;
    }
    trelDataCacheStamp stamp;
    if (!trelDataManager::ReadDocumentProperty(document, label, project, kStatusProperty, status, &stamp))
        return trelError(TREL_ERR_FILE_OPERATION);
    // Only a value read from the cache's entry is kept: the next change of
    // that entry ends its stamp.
    if (stamp.whole != 0)
        om->dpRememberStatus(document, label, project, status, stamp);
    return trelError(TREL_ERR_SUCCESS);
}

bool trelStatusManager::IsActive()
{
    Snapshot current = Take();
    return current && current->info.m_bActive;
}

bool trelStatusManager::IsSecurityEnabled()
{
    Snapshot current = Take();
    return current && current->info.m_bSecurityEnabled;
}

trelError trelStatusManager::ValidateStatusName(trelStringView status)
{
    Snapshot current = Take();
    if (!current)
        return trelError(TREL_ERR_LOCK_FAILED);
    // A name not in the definition gives kStatusNotDefined.
    return trelError(FindItem(*current, status) ? TREL_ERR_SUCCESS : kStatusNotDefined);
}

trelString trelStatusManager::GetDefaultStatus()
{
    Snapshot current = Take();
    return current ? current->defaultStatus : trelString();
}

int trelStatusManager::GetStatusIndex(trelStringView status)
{
    Snapshot current = Take();
    const int position = current ? current->Find(status) : -1;
    // An unknown status and the first status both give 0. With order [Draft, Review], "Review"
    // gives 1 and "Gone" gives 0.
    return position < 0 ? 0 : position;
}

bool trelStatusManager::GetCheckInRevRestriction(trelStringView status, bool allow[4])
{
    Snapshot current = Take();
    if (!current || !current->info.m_bActive)
        return false;
    const trelStatusItem* item = FindItem(*current, status);
    const trelStatusRule* rule = item ? item->FindRuleByType(trelStatusRule::kCheckInRevRestriction) : nullptr;
    if (!rule)
        return false;
    // The four allow flags come from the status's first revision-restriction rule.
    for (int i = 0; i < 4; ++i)
        allow[i] = static_cast<const trelStatusRuleCheckInRevRestriction&>(*rule).GetAllow(i);
    return true;
}

trelRevStatusView trelStatusManager::GetRevStatusView()
{
    trelRevStatusView view;
    Snapshot current = Take();
    if (!current)
        return view;
    view.managerExists = true;
    view.active = current->info.m_bActive;
    view.defaultStatus = current->defaultStatus;
    // The statuses are listed in definition order, and each one is marked whether or not it has a
    // restriction rule.
    for (const trelString& name : current->order) {
        trelRevStatusRestriction entry;
        entry.name = name;
        const trelStatusItem* item = FindItem(*current, name);
        if (const trelStatusRule* rule =
                item ? item->FindRuleByType(trelStatusRule::kCheckInRevRestriction) : nullptr) {
            entry.hasRestriction = true;
            for (int i = 0; i < 4; ++i)
                entry.allow[i] = static_cast<const trelStatusRuleCheckInRevRestriction&>(*rule).GetAllow(i);
        }
        view.statuses.push_back(std::move(entry));
    }
    return view;
}

namespace {

// Maps a status to a neighbour in order by behavior. With order [A, B, C] and status B at position
// 1, kPrevious gives A and kNext gives C. For C, kNext gives C itself. An unknown status (position
// -1) stays unchanged for both.
trelString Relative(const trelStringArray& order, int position, trelStringView status, int32_t behavior,
                    trelStringView explicitStatus)
{
    const trelString same(status);
    switch (behavior) {
    case trelStatusManager::kPrevious:
        return position > 0 ? order[static_cast<size_t>(position) - 1] : same;
    case trelStatusManager::kNext:
        return position >= 0 && static_cast<size_t>(position) + 1 < order.size()
                   ? order[static_cast<size_t>(position) + 1]
                   : same;
    case trelStatusManager::kFirst:
        return order.empty() ? same : order.front();
    case trelStatusManager::kLast:
        return order.empty() ? same : order.back();
    // The explicit status is returned as given, without looking it up in order.
    case trelStatusManager::kExplicit:
        return trelString(explicitStatus);
    default:
        return same;
    }
}

} // namespace

trelString trelStatusManager::GetRelativeStatus(trelStringView status, int32_t behavior, trelStringView explicitStatus)
{
    Snapshot current = Take();
    if (!current)
        return trelString(status);
    return Relative(current->order, current->Find(status), status, behavior, explicitStatus);
}

namespace {

// Whether a group of the vault has that name, and then whether the user is
// one of its members.
bool IsGroupMember(trelStringView group, trelStringView user, bool& isGroup)
{
    trelDataManager dm;
    std::unique_ptr<trelGroupListData> groups(dm.GetGroupsData());
    // When no group has this name, isGroup stays false and the members are never read.
    isGroup = HasNameRow(groups.get(), group);
    if (!isGroup)
        return false;
    std::unique_ptr<trelFileData> members(dm.GetGroupData(group));
    return HasNameRow(members.get(), user);
}

} // namespace

bool trelStatusManager::CanChangeStatus(trelStringView document, trelStringView revision, bool isNew,
                                        trelStringView user)
{
    (void)revision;
    Snapshot current = Take();
    if (!current)
        throw trelError(TREL_ERR_LOCK_FAILED, kLockedMessage);
    // The revision is not used; the decision rests on the document, whether it is new, and the
    // user.
    return CanChange(*current, document, isNew, user);
}

bool trelStatusManager::CanChange(const Definition& current, trelStringView document, bool isNew, trelStringView user)
{
    const trelStatusInfo& info = current.info;
    // Checks run in this order: owner (a new document counts as the user's own), then admin, then
    // the specific user by name or group. The first one that grants wins.
    if (user.empty())
        return false;
    trelObjectManager* om = trel_GetObjectManager();
    if (info.m_bOwnerChange) {
        if (isNew)
            return true;
        if (om && trel_StringsEqual(om->dpGetOwner(document), user, false))
            return true;
    }
    if (info.m_bAdminChange && om && om->IsAdmin(user))
        return true;
    if (info.m_bSpecificUserChange) {
        if (trel_StringsEqual(info.m_strSpecificUser, user, false))
            return true;
        bool isGroup = false;
        // When the specific user is a group, membership decides; otherwise the name did not match
        // and the answer is false.
        const bool member = IsGroupMember(info.m_strSpecificUser, user, isGroup);
        if (isGroup)
            return member;
    }
    return false;
}

// Returns 1 when the lock is refused, the definition is inactive, security is off, the status has
// no access-control rule, or the user can write. It returns 2 when the user can only read and 3
// otherwise.
int trelStatusManager::GetStatusAccess(const trelStatusChangeInstance& change)
{
    // Every access check asks this: its steps run under the read hold on
    // the definition held, without taking a share of the snapshot (a count
    // that every reader would write).
    ReadHold hold(m_lock);
    if (!hold.Acquire())
        return 1;
    const Definition& current = *m_pDefinition;
    if (!current.info.m_bActive || !current.info.m_bSecurityEnabled)
        return 1;
    const trelStatusItem* item = FindItem(current, change.m_strStatus);
    const trelStatusRule* rule = item ? item->FindRuleByType(trelStatusRule::kAccessControl) : nullptr;
    if (!rule)
        return 1;
    const auto& access = static_cast<const trelStatusRuleAccessControl&>(*rule);
    if (access.CanWrite(change.m_strUser))
        return 1;
    return access.CanRead(change.m_strUser) ? 2 : 3;
}

trelError trelStatusManager::ExecuteGeneric(const Snapshot& current, int mode, const trelStatusChangeInstance& change)
{
    // An inactive definition runs no rules and opens no request scope.
    if (current && !current->info.m_bActive)
        return trelError(TREL_ERR_SUCCESS);
    trelStatusRequestScope scope;
    bool refused = false;
    try {
        if (!current)
            throw trelError(TREL_ERR_LOCK_FAILED);
        if (change.m_strStatus.empty())
            return trelError(TREL_ERR_SUCCESS);
        const trelStatusItem* item = FindItem(*current, change.m_strStatus);
        if (!item)
            throw trelError(TREL_ERR_INVALID_INPUT);
        // The revision whose status this request just set is not changed
        // again by a rule of the same request.
        if (mode == kStatusChangeAction)
            (void)trelStatusRequestScope::MarkChanged(change.m_strDocument, change.m_strRevision);
        for (const auto& rule : item->GetRules()) {
            // refused is true only while a rule runs, so it marks a failure that came from a rule.
            refused = true;
            trelError result;
            switch (mode) {
            case kCheckInCheck:
                result = rule->ExecuteCheckInCheck(change);
                break;
            case kCheckInAction:
                result = rule->ExecuteCheckInAction(change);
                break;
            case kStatusChangeAction:
                result = rule->ExecuteStatusChangeAction(change);
                break;
            case kStatusChangeCheck:
                result = rule->ExecuteStatusChangeCheck(change);
                break;
            default:
                result = rule->ExecuteRollbackAction(change);
                break;
            }
            if (!result.IsOK())
                throw result;
            refused = false;
        }
    } catch (const trelError& e) {
        // TREL_ERR_NOT_ALL_DONE is not logged. A rollback logs the error's own message; the other
        // modes log it as an access refusal.
        if (e.GetCode() != TREL_ERR_NOT_ALL_DONE) {
            if (mode == kRollback)
                trel_LogMessage(TREL_LOG_ERRORA, u"%s (%d)", e.GetMessage(), e.GetCode());
            else
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelStatusManager::ExecuteGeneric() -- User %s has no access permissions at the "
                                u"selected status \"%s\" (%d)",
                                change.m_strUser, change.m_strStatus, e.GetCode());
        }
        if (refused)
            return e;
    }
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusManager::ExecuteCheckInChecks(const trelStatusChangeInstance& change)
{
    // Each Execute call takes its own snapshot, so it runs every rule from one definition even if
    // a swap happens meanwhile.
    return ExecuteGeneric(Take(), kCheckInCheck, change);
}

trelError trelStatusManager::ExecuteCheckInActions(const trelStatusChangeInstance& change)
{
    return ExecuteGeneric(Take(), kCheckInAction, change);
}

trelError trelStatusManager::ExecuteStatusChangeActions(const trelStatusChangeInstance& change)
{
    return ExecuteGeneric(Take(), kStatusChangeAction, change);
}

trelError trelStatusManager::ExecuteStatusChangeChecks(const trelStatusChangeInstance& change)
{
    return ExecuteGeneric(Take(), kStatusChangeCheck, change);
}

trelError trelStatusManager::ExecuteRollbackActions(const trelStatusChangeInstance& rollback)
{
    return ExecuteGeneric(Take(), kRollback, rollback);
}

void trelStatusManager::RefreshRules()
{
    // The current definition is copied rather than changed, because readers may still hold it
    // through Take.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return;
    // A new definition with fresh rules: readers may still be using the
    // current one.
    auto definition = std::make_shared<Definition>();
    definition->info.CopyFrom(&m_pDefinition->info);
    definition->positions.Copy(m_pDefinition->positions);
    definition->order = m_pDefinition->order;
    definition->defaultStatus = m_pDefinition->defaultStatus;
    Prepare(*definition);
    m_pDefinition = std::move(definition);
    // A store preparing its rules meanwhile prepares them again.
    m_nRefreshes.fetch_add(1);
}

trelError trelStatusManager::ValidateStatusValue(trelStringView document, trelStringView revision,
                                                 trelStringView status, trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return trelError(TREL_ERR_GENERAL, TREL_MSG_NO_OBJECT_MANAGER);
    // The server's read is taken before the manager's snapshot, and both are held while the rules
    // run.
    ReadWriteLockInstance server(om->GetServerLock());
    if (!server.AcquireRead())
        return trelError(TREL_ERR_LOCKED);
    Snapshot current = Take();
    if (!current)
        return trelError(TREL_ERR_LOCK_FAILED);
    try {
        // A document is new when it does not exist for the empty revision.
        const bool isNew = !om->dpExists(document, u"");
        if (!CanChange(*current, document, isNew, user))
            return trelError(TREL_ERR_INVALID_STATUS);
        if (!FindItem(*current, status))
            return trelError(kStatusNotDefined);
        trelStatusChangeInstance change;
        change.m_strDocument.assign(document);
        change.m_strRevision.assign(revision);
        change.m_strStatus.assign(status);
        return ExecuteGeneric(current, kStatusChangeCheck, change);
    } catch (const trelError& e) {
        return e;
    }
}

trelError trelStatusManager::GetValidStatuses(trelStringView document, trelStringView user, trelStringArray& statuses)
{
    statuses.clear();
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return trelError(TREL_ERR_GENERAL, TREL_MSG_NO_OBJECT_MANAGER);
    ReadWriteLockInstance server(om->GetServerLock());
    if (!server.AcquireRead())
        return trelError(TREL_ERR_LOCKED);
    Snapshot current = Take();
    if (!current)
        return trelError(TREL_ERR_LOCK_FAILED);
    try {
        const bool isNew = !om->dpExists(document, u"");
        const trelString status = om->dpGetStatus(document);
        const trelStatusItem* item = FindItem(*current, status);
        // When the current status has a change-status rule with a behavior above 0, its single
        // target is the only answer, and CanChange is not asked.
        if (const trelStatusRule* rule = item ? item->FindRuleByType(trelStatusRule::kCheckInChangeStatus) : nullptr) {
            const auto& change = static_cast<const trelStatusRuleCheckInChangeStatus&>(*rule);
            if (change.GetBehavior() > 0) {
                statuses.push_back(
                    Relative(current->order, current->Find(status), status, change.GetBehavior(), change.GetStatus()));
                return trelError(TREL_ERR_SUCCESS);
            }
        }
        if (!CanChange(*current, document, isNew, user))
            return trelError(TREL_ERR_INVALID_STATUS);
        // Otherwise each status in definition order is offered when its status-change checks pass.
        for (const trelString& name : current->order) {
            trelStatusChangeInstance change;
            change.m_strDocument.assign(document);
            change.m_strStatus = name;
            if (ExecuteGeneric(current, kStatusChangeCheck, change).IsOK())
                statuses.push_back(name);
        }
    } catch (const trelError& e) {
        return e;
    }
    return trelError(TREL_ERR_SUCCESS);
}

void trelStatusManager::SetDocStatusSetter(std::shared_ptr<trelDocStatusSetter> setter)
{
    // The setter is replaced under the write lock; a refusal keeps the old one and is logged.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStatusManager::SetDocStatusSetter() -- %s", kLockedMessage);
        return;
    }
    m_pSetter = std::move(setter);
}

std::shared_ptr<trelDocStatusSetter> trelStatusManager::GetDocStatusSetter()
{
    // A refused read gives null, the same as when no setter was set.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return nullptr;
    return m_pSetter;
}

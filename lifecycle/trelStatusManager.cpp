#include "lifecycle/trelStatusManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<trelStatusManager::AccessRule> g_accessRule{nullptr};
constexpr int kActiveHeader = -1;
constexpr int kInactiveHeader = -2;
} // namespace

trelStatusManager::~trelStatusManager() = default;

void trelStatusManager::Load()
{
    trelDataManager dm;
    std::unique_ptr<trelFileData> table(dm.GetStatusDefsData());

    ReadWriteLockInstance guard = m_lock.GetInstance();
    if (!guard.AcquireWrite())
        return;
    if (table) {
        for (int row = 0; row < table->GetRowCount(); ++row) {
            int kind = table->GetCellInt(row, 1);
            if (kind == kActiveHeader)
                m_bActive = true;
            else if (kind == kInactiveHeader)
                m_bActive = false;
        }
    }
    m_bLoaded = true;
}

bool trelStatusManager::IsLoaded(bool loadNow)
{
    {
        ReadWriteLockInstance guard = m_lock.GetInstance();
        if (!guard.AcquireRead())
            return false;
        if (m_bLoaded || !loadNow)
            return m_bLoaded;
    }
    Load();
    ReadWriteLockInstance guard = m_lock.GetInstance();
    return guard.AcquireRead() && m_bLoaded;
}

bool trelStatusManager::IsActive()
{
    ReadWriteLockInstance guard = m_lock.GetInstance();
    if (!guard.AcquireRead())
        return false;
    return m_bActive;
}

bool trelStatusManager::IsSecurityEnabled()
{
    return false;
}

trelError trelStatusManager::GetDocStatus(trelStringView document, trelStringView revision, trelString& status,
                                          bool& isNew)
{
    status.clear();
    isNew = false;
    if (!trelObjectManager::ReadDocPropertyValue(document, revision, u"", u"Status", status))
        return trelError(22);
    isNew = status.empty();
    return trelError(0);
}

int trelStatusManager::GetStatusAccess(const trelStatusChangeInstance& change)
{
    if (AccessRule rule = g_accessRule.load()) return rule(change);
    return 1;
}

void trelStatusManager::SetAccessRuleForTests(AccessRule rule) { g_accessRule.store(rule); }

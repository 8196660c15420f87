#include "datamgr/trelServerLockHold.h"

#include "server/trelObjectManager.h"

// The guard is bound after the object manager is found, which the
// compile-time lock checks do not follow (ReadWriteLock.h).
trelServerLockHold::trelServerLockHold(Kind kind, int32_t noManagerCode) TREL_NO_THREAD_SAFETY_ANALYSIS
    : m_pObjectManager(trel_GetObjectManager())
{
    if (!m_pObjectManager) {
        m_code = noManagerCode;
        return;
    }
    const bool granted = m_lock.SetLock(&m_pObjectManager->GetServerLock()) &&
                         (kind == Kind::Write ? m_lock.AcquireWrite() : m_lock.AcquireRead());
    if (!granted)
        m_code = TREL_ERR_LOCKED;
}

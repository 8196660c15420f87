/*
 * Builds a re-entrant, timed mutex from a plain mutex and a condition variable. The plain mutex
 * guards the owner thread and the acquisition count, and a count of 0 means free.
 */
#include "platform/trelMutex.h"

#include <chrono>

bool trelMutex::Lock(uint32_t timeoutMs)
{
    const std::thread::id self = std::this_thread::get_id();
    trelPlainLock lock(m_mutex);
    // The owner re-enters without waiting, and each entry needs its own Unlock.
    if (m_nCount > 0 && m_owner == self) {
        ++m_nCount;
        return true;
    }
    auto isFree = [this]() TREL_REQUIRES(m_mutex) { return m_nCount == 0; };
    if (timeoutMs == TREL_INFINITE)
        m_cv.wait(lock.Native(), isFree);
    else if (!m_cv.wait_for(lock.Native(), std::chrono::milliseconds(timeoutMs), isFree))
        return false;
    m_owner = self;
    m_nCount = 1;
    return true;
}

bool trelMutex::Unlock()
{
    trelPlainLock lock(m_mutex);
    if (m_nCount == 0 || m_owner != std::this_thread::get_id())
        return false;
    if (--m_nCount == 0) {
        m_owner = std::thread::id();
        // The guard is released before notifying, so a woken waiter can retake it at once; only
        // one waiter can own the mutex, so one is woken.
        lock.Unlock();
        m_cv.notify_one();
    }
    return true;
}

bool trelMutex::IsOwned() const
{
    trelPlainLock lock(m_mutex);
    return m_nCount > 0 && m_owner == std::this_thread::get_id();
}

#include "platform/trelEvent.h"

#include <chrono>

trelEvent::trelEvent(bool manualReset, bool initiallySet) : m_bManualReset(manualReset), m_bSet(initiallySet) {}

void trelEvent::Set()
{
    // Waiters are woken before the lock is let go: a waiter that sees the
    // event set may destroy it at once (a thread's last act, or the process
    // ending), and a notification sent after the unlock would then reach a
    // condition variable that is gone.
    trelPlainLock lock(m_mutex);
    m_bSet = true;
    if (m_bManualReset)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void trelEvent::Reset()
{
    trelPlainLock lock(m_mutex);
    m_bSet = false;
}

bool trelEvent::IsSet() const
{
    trelPlainLock lock(m_mutex);
    return m_bSet;
}

bool trelEvent::Wait(uint32_t timeoutMs)
{
    trelPlainLock lock(m_mutex);
    auto isSet = [this]() TREL_REQUIRES(m_mutex) { return m_bSet; };
    if (timeoutMs == TREL_INFINITE)
        m_cv.wait(lock.Native(), isSet);
    else if (!m_cv.wait_for(lock.Native(), std::chrono::milliseconds(timeoutMs), isSet))
        return false;
    if (!m_bManualReset)
        m_bSet = false;
    return true;
}

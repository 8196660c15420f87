#include "platform/trelMutex.h"

#include <chrono>

bool trelMutex::Lock(uint32_t timeoutMs)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nCount > 0 && m_owner == self) {
        ++m_nCount;
        return true;
    }
    auto isFree = [this] { return m_nCount == 0; };
    if (timeoutMs == TREL_INFINITE)
        m_cv.wait(lock, isFree);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree))
        return false;
    m_owner = self;
    m_nCount = 1;
    return true;
}

bool trelMutex::Unlock()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nCount == 0 || m_owner != std::this_thread::get_id())
        return false;
    if (--m_nCount == 0) {
        m_owner = std::thread::id();
        lock.unlock();
        m_cv.notify_one();
    }
    return true;
}

bool trelMutex::IsOwned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCount > 0 && m_owner == std::this_thread::get_id();
}

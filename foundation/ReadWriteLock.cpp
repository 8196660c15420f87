#include "foundation/ReadWriteLock.h"

#include <algorithm>

void ReadWriteLock::Grant(std::thread::id thread, int kind)
{
    Holds& h = m_holds[thread];
    if (kind == kWrite) {
        ++h.write;
        m_bWriter = true;
    } else {
        if (h.read == 0) ++m_nReaders;
        ++h.read;
    }
}

void ReadWriteLock::Wait(std::unique_lock<std::mutex>& lock, int kind)
{
    Waiter waiter{kind, std::this_thread::get_id(), {}, false};
    m_waiters.push_back(&waiter);
    // The releasing thread grants the hold, then wakes this one while it
    // still holds the mutex, so the waiter outlives the hand-off.
    waiter.wake.wait(lock, [&] { return waiter.granted; });
}

bool ReadWriteLock::AcquireRead(uint32_t)
{
    if (m_bRefuseForTest.load(std::memory_order_relaxed))
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    std::thread::id me = std::this_thread::get_id();
    if (!m_bWriter) {
        Grant(me, kRead);
        return true;
    }
    auto it = m_holds.find(me);
    if (it != m_holds.end() && it->second.write > 0) {
        Grant(me, kRead);
        return true;
    }
    Wait(lock, kRead);
    return true;
}

bool ReadWriteLock::AcquireWrite(uint32_t)
{
    if (m_bRefuseForTest.load(std::memory_order_relaxed))
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    std::thread::id me = std::this_thread::get_id();
    if (!m_bWriter && m_nReaders == 0) {
        Grant(me, kWrite);
        return true;
    }
    auto it = m_holds.find(me);
    if (it != m_holds.end()) {
        if (it->second.write > 0 && m_bWriter) {
            Grant(me, kWrite);
            return true;
        }
        if (it->second.read > 0) return false; // no upgrade
    }
    Wait(lock, kWrite);
    return true;
}

bool ReadWriteLock::Release(int kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_holds.find(std::this_thread::get_id());
    if (it == m_holds.end()) return false;
    Holds& h = it->second;
    if (kind == kEither) {
        if (h.write > 0 && m_bWriter) kind = kWrite;
        else if (h.read > 0 && m_nReaders > 0) kind = kRead;
        else return false;
    }
    if (kind == kWrite) {
        if (h.write == 0 || !m_bWriter) return false;
        if (--h.write == 0) m_bWriter = false;
    } else if (kind == kRead) {
        if (h.read == 0) return false;
        if (--h.read == 0) --m_nReaders;
    } else {
        return false;
    }
    if (h.write == 0 && h.read == 0) m_holds.erase(it);
    WakeWaiters();
    return true;
}

void ReadWriteLock::WakeWaiters()
{
    while (!m_bWriter && !m_waiters.empty()) {
        Waiter* w = m_waiters.front();
        if (w->kind == kWrite && m_nReaders > 0) break;
        Grant(w->thread, w->kind);
        m_waiters.pop_front();
        w->granted = true;
        w->wake.notify_one();
    }
}

ReadWriteLockInstance ReadWriteLock::GetInstance() { return ReadWriteLockInstance(this, true); }

bool ReadWriteLock::IsWriteHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bWriter;
}

int ReadWriteLock::GetReaderCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nReaders;
}

int ReadWriteLock::GetWaiterCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_waiters.size());
}

uint32_t ReadWriteLock::GetWriteHolds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_holds.find(std::this_thread::get_id());
    return it == m_holds.end() ? 0 : it->second.write;
}

uint32_t ReadWriteLock::GetReadHolds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_holds.find(std::this_thread::get_id());
    return it == m_holds.end() ? 0 : it->second.read;
}

// ---- ReadWriteLockInstance --------------------------------------------------

ReadWriteLockInstance::~ReadWriteLockInstance()
{
    if (m_bAutoRelease && m_pLock)
        // Each recorded hold was granted to this guard; a false here can only
        // mean it was given back behind the guard's back.
        for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) (void)m_pLock->Release(*it);
    m_records.clear();
}

bool ReadWriteLockInstance::SetLock(ReadWriteLock* lock)
{
    if (!lock) return false;
    if (m_pLock && m_pLock != lock && !m_records.empty()) return false;
    m_pLock = lock;
    return true;
}

bool ReadWriteLockInstance::AcquireRead(uint32_t timeout)
{
    if (!m_pLock || !m_pLock->AcquireRead(timeout)) return false;
    m_records.push_back(ReadWriteLock::kRead);
    return true;
}

bool ReadWriteLockInstance::AcquireWrite(uint32_t timeout)
{
    if (!m_pLock || !m_pLock->AcquireWrite(timeout)) return false;
    m_records.push_back(ReadWriteLock::kWrite);
    return true;
}

bool ReadWriteLockInstance::Release(int kind)
{
    if (!m_pLock) return false;
    if (kind == ReadWriteLock::kEither)
        kind = std::find(m_records.begin(), m_records.end(), ReadWriteLock::kWrite) != m_records.end()
                   ? ReadWriteLock::kWrite
                   : ReadWriteLock::kRead;
    auto newest = std::find(m_records.rbegin(), m_records.rend(), kind);
    if (newest == m_records.rend()) return false;
    if (!m_pLock->Release(kind)) return false;
    m_records.erase(std::next(newest).base());
    return true;
}

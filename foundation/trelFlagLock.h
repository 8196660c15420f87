#pragma once
// A lock of one byte (a std::atomic_flag) held for a scope: for a few fields
// that are only ever held while they are compared, copied or swapped, so
// that a waiter yields rarely and briefly instead of sleeping.
#include <atomic>
#include <thread>

class trelFlagLockHold {
public:
    explicit trelFlagLockHold(std::atomic_flag& lock) : m_lock(lock)
    {
        while (m_lock.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~trelFlagLockHold() { m_lock.clear(std::memory_order_release); }
    trelFlagLockHold(const trelFlagLockHold&) = delete;
    trelFlagLockHold& operator=(const trelFlagLockHold&) = delete;

private:
    std::atomic_flag& m_lock;
};

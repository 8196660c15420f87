#pragma once
// A plain mutex (not re-entrant, no time limit) that the compile-time lock
// checks know (platform/trelThreadSafety.h): members name it in
// TREL_GUARDED_BY, and code holds it through a trelPlainLock. It is a
// std::mutex and nothing more.
#include "platform/trelThreadSafety.h"

#include <mutex>

class TREL_CAPABILITY("mutex") trelPlainMutex {
public:
    trelPlainMutex() = default;
    trelPlainMutex(const trelPlainMutex&) = delete;
    trelPlainMutex& operator=(const trelPlainMutex&) = delete;

    void lock() TREL_ACQUIRE() { m_mutex.lock(); }
    bool try_lock() TREL_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void unlock() TREL_RELEASE() { m_mutex.unlock(); }

private:
    friend class trelPlainLock;
    std::mutex m_mutex;
};

// Holds a trelPlainMutex from its making to its end. A condition variable
// waits on Native(): the wait leaves the mutex and has it again when it
// returns, so the hold stands as before the wait; a predicate that reads
// guarded data says TREL_REQUIRES(the mutex).
class TREL_SCOPED_CAPABILITY trelPlainLock {
public:
    explicit trelPlainLock(trelPlainMutex& mutex) TREL_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~trelPlainLock() TREL_RELEASE() {}
    trelPlainLock(const trelPlainLock&) = delete;
    trelPlainLock& operator=(const trelPlainLock&) = delete;

    std::unique_lock<std::mutex>& Native() { return m_lock; }
    // Leaves the mutex before the holder's end (which then leaves nothing),
    // and takes it again.
    void Unlock() TREL_RELEASE() { m_lock.unlock(); }
    void Lock() TREL_ACQUIRE() { m_lock.lock(); }

private:
    std::unique_lock<std::mutex> m_lock;
};

#pragma once
// A shared mutex (many readers or one writer, not re-entrant) that the
// compile-time lock checks know (platform/trelThreadSafety.h): members name
// it in TREL_GUARDED_BY; readers hold it through a trelSharedLock, the
// writer through a trelExclusiveLock. It is a std::shared_mutex and nothing
// more.
#include "platform/trelThreadSafety.h"

#include <shared_mutex>

class TREL_CAPABILITY("shared mutex") trelSharedMutex {
public:
    trelSharedMutex() = default;
    trelSharedMutex(const trelSharedMutex&) = delete;
    trelSharedMutex& operator=(const trelSharedMutex&) = delete;

    void lock() TREL_ACQUIRE() { m_mutex.lock(); }
    void unlock() TREL_RELEASE() { m_mutex.unlock(); }
    void lock_shared() TREL_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() TREL_RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// A read hold of a trelSharedMutex from its making to its end.
class TREL_SCOPED_CAPABILITY trelSharedLock {
public:
    explicit trelSharedLock(trelSharedMutex& mutex) TREL_ACQUIRE_SHARED(mutex) : m_mutex(mutex)
    {
        m_mutex.lock_shared();
    }
    ~trelSharedLock() TREL_RELEASE() { m_mutex.unlock_shared(); }
    trelSharedLock(const trelSharedLock&) = delete;
    trelSharedLock& operator=(const trelSharedLock&) = delete;

private:
    trelSharedMutex& m_mutex;
};

// The writer's hold of a trelSharedMutex from its making to its end.
class TREL_SCOPED_CAPABILITY trelExclusiveLock {
public:
    explicit trelExclusiveLock(trelSharedMutex& mutex) TREL_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~trelExclusiveLock() TREL_RELEASE() { m_mutex.unlock(); }
    trelExclusiveLock(const trelExclusiveLock&) = delete;
    trelExclusiveLock& operator=(const trelExclusiveLock&) = delete;

private:
    trelSharedMutex& m_mutex;
};

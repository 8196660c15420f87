#pragma once
// A critical section as the server knows it: a recursive mutex. The thread
// that holds it may enter again and must leave once for each entry (the
// compile-time lock checks do not count entries: code that enters a section
// it already holds, in one function, says why they cannot follow it).
#include "platform/trelThreadSafety.h"

#include <mutex>

class TREL_CAPABILITY("critical section") trelCriticalSection {
public:
    trelCriticalSection() = default;
    trelCriticalSection(const trelCriticalSection&) = delete;
    trelCriticalSection& operator=(const trelCriticalSection&) = delete;

    void Enter() TREL_ACQUIRE() { m_mutex.lock(); }
    bool TryEnter() TREL_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void Leave() TREL_RELEASE() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

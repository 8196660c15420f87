#pragma once
// A critical section as the server knows it: a recursive mutex. The thread
// that holds it may enter again and must leave once for each entry.
#include <mutex>

class trelCriticalSection {
public:
    trelCriticalSection() = default;
    trelCriticalSection(const trelCriticalSection&) = delete;
    trelCriticalSection& operator=(const trelCriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

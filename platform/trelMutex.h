#pragma once
// A mutex as the server knows it: named, owned by one thread at a time,
// re-entrant for its owner (who must release once per acquisition), with a
// time-limited wait. The name is kept for the log; the object lives in the
// process only.
#include "platform/trelEvent.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <condition_variable>
#include <cstdint>
#include <thread>

class trelMutex {
public:
    explicit trelMutex(trelStringView name = {}) : m_name(name) {}
    trelMutex(const trelMutex&) = delete;
    trelMutex& operator=(const trelMutex&) = delete;

    const trelString& GetName() const { return m_name; }

    // Waits until the calling thread owns the mutex: true, or false when the
    // time (milliseconds; TREL_INFINITE waits without limit) runs out first.
    bool Lock(uint32_t timeoutMs = TREL_INFINITE);
    // Releases one acquisition; false (and nothing changes) when the calling
    // thread does not own the mutex.
    bool Unlock();
    // Whether the calling thread owns the mutex.
    bool IsOwned() const;

private:
    const trelString m_name;
    mutable trelPlainMutex m_mutex;
    std::condition_variable m_cv;
    std::thread::id m_owner TREL_GUARDED_BY(m_mutex);
    uint32_t m_nCount TREL_GUARDED_BY(m_mutex) = 0;
};

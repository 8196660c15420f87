#pragma once
// An event as the server knows it: a mutex with a condition variable. A
// manual-reset event stays set until reset and releases every waiter; an
// auto-reset event releases one waiter and resets itself.
#include "platform/trelPlainMutex.h"

#include <condition_variable>
#include <cstdint>

inline constexpr uint32_t TREL_INFINITE = 0xFFFFFFFFu;

class trelEvent {
public:
    explicit trelEvent(bool manualReset = true, bool initiallySet = false);
    trelEvent(const trelEvent&) = delete;
    trelEvent& operator=(const trelEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set: true, or false when the time (in
    // milliseconds; TREL_INFINITE waits without limit) runs out first.
    bool Wait(uint32_t timeoutMs = TREL_INFINITE);

private:
    mutable trelPlainMutex m_mutex;
    std::condition_variable m_cv;
    bool m_bManualReset;
    bool m_bSet TREL_GUARDED_BY(m_mutex);
};

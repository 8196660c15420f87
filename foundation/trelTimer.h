#pragma once
// An accumulating stop-watch on the monotonic clock: times start-up steps,
// requests and cache operations for the logs. Not locked: one owner.
#include <cstdint>

// The clock of a timer: ticks of a monotonic counter (nanoseconds).
using trelTimerClock = int64_t (*)();

class trelTimer {
public:
    // Ticks per second of the clock.
    static constexpr int64_t kTicksPerSecond = 1000000000;

    // clock: the counter to read (nullptr: the monotonic clock).
    explicit trelTimer(trelTimerClock clock = nullptr);
    virtual ~trelTimer() = default;

    // Not running, nothing accumulated.
    void Reset();
    // Starts counting; a running timer is left as it is.
    void Start();
    // Adds the ticks since the start (when running) to the total and counts
    // on from now; returns the total.
    int64_t GetElapsedTicks();
    // Adds the running stretch, then stops.
    void Stop();
    // The total in seconds (after GetElapsedTicks).
    double GetElapsedSeconds();
    bool IsRunning() const { return m_bRunning; }

private:
    int64_t Now() const;

    trelTimerClock m_pClock;
    int64_t m_nStart = 0;
    int64_t m_nTotal = 0;
    bool m_bRunning = false;
};

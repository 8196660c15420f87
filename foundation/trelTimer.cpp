/*
 * Measures time as a running total of ticks. Start records a start tick, and each GetElapsedTicks
 * or Stop adds the stretch since then to the total.
 */
#include "foundation/trelTimer.h"

#include <ctime>

trelTimer::trelTimer(trelTimerClock clock) : m_pClock(clock) {}

int64_t trelTimer::Now() const
{
    // An injected clock, as the tests use, replaces the system clock.
    if (m_pClock)
        return m_pClock();
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

void trelTimer::Reset()
{
    m_nStart = 0;
    m_nTotal = 0;
    m_bRunning = false;
}

void trelTimer::Start()
{
    if (m_bRunning)
        return;
    m_nStart = Now();
    m_bRunning = true;
}

int64_t trelTimer::GetElapsedTicks()
{
    if (m_bRunning) {
        const int64_t now = Now();
        // Moving the start to now keeps a later read from counting this stretch twice.
        m_nTotal += now - m_nStart;
        m_nStart = now;
    }
    return m_nTotal;
}

void trelTimer::Stop()
{
    GetElapsedTicks();
    m_bRunning = false;
    m_nStart = 0;
}

double trelTimer::GetElapsedSeconds()
{
    return static_cast<double>(GetElapsedTicks()) / static_cast<double>(kTicksPerSecond);
}

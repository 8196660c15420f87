#pragma once
// The worker table of a pooled port (request and data): up to 255 workers,
// chosen round-robin among those whose busy flag is clear; when every
// worker is busy the pool grows by one, and at 255 the listener waits in
// 100 ms steps until one is free (the waiting line is written once a minute
// with its count, see trelRepeatedLogLines.h).
//
// The pool shrinks back to its start size: RetireIdle, called by the
// listener about once a second, ends the workers above the start size that
// the pool did not need during the last idle period (a minute unless set):
// it keeps as many as were busy at once during that period, at least the
// start count, and ends idle ones beyond that, the newest first. So a burst
// of a thousand connections leaves no threads behind once the pool has
// been quiet for one whole period (within two periods of the burst), and a
// steady light load does not keep the extra workers alive merely because
// the round-robin visits each of them now and then.
//
// Each worker watches a stop event of its own (the event given to the
// worker's constructor): the pool sets it to end that worker, and sets all
// of them when the pool is stopped or destroyed. A worker ends between
// requests; one that is serving finishes first.
//
// Thread-safety: GetOpenThread, RetireIdle and Start run on the listener's
// thread only (the selection lock serialises them anyway); GetCount is safe
// from any thread. Only the listener hands connections over, so a worker it
// sees idle stays idle while it is being ended.
#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "platform/trelEvent.h"
#include "platform/trelPlainMutex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

template <typename Worker>
class trelWorkerPool {
public:
    static constexpr int kMaxWorkers = 255;
    static constexpr std::chrono::milliseconds kDefaultIdleTime{60000};

    // The messages take the pool's count: the growth ("Created new ... %d.",
    // the new count), the wait at the maximum, and the retirement of idle
    // workers (the count left).
    trelWorkerPool(trelEvent* shutdownEvent, const char16_t* createdMessage, const char16_t* waitingMessage,
                   const char16_t* retiredMessage)
        : m_pShutdownEvent(shutdownEvent), m_createdMessage(createdMessage), m_waitingMessage(waitingMessage),
          m_retiredMessage(retiredMessage)
    {
    }
    ~trelWorkerPool() { StopAll(); }
    trelWorkerPool(const trelWorkerPool&) = delete;
    trelWorkerPool& operator=(const trelWorkerPool&) = delete;

    // How long the pool must not need a worker above its start size before
    // it is ended (a minute; tests set less).
    void SetIdleTime(std::chrono::milliseconds idle) { m_idleTime = std::max(idle, std::chrono::milliseconds(1)); }
    std::chrono::milliseconds GetIdleTime() const { return m_idleTime; }

    // Starts count workers (brought to 1 to 255); the pool never shrinks
    // below the number that started.
    void Start(int count, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        trelPlainLock lock(m_selection);
        count = std::max(1, std::min(count, kMaxWorkers));
        for (int i = 0; i < count; ++i)
            AddWorker();
        m_nStartCount = std::max(1, m_nCount.load());
        m_windowStart = now;
        m_nPeakBusy = 0;
    }

    // A worker that is free to take a connection; null only when the
    // shutdown came while every worker was busy (or no worker could start).
    Worker* GetOpenThread()
    {
        trelPlainLock lock(m_selection);
        if (m_nCount == 0)
            return nullptr;
        const int start = m_nNext;
        for (;;) {
            Worker* worker = m_workers[static_cast<size_t>(m_nNext)].worker.get();
            m_nNext = (m_nNext + 1) % m_nCount;
            if (!worker->IsBusy()) {
                NoteBusy(BusyCount() + 1);
                return worker;
            }
            if (m_nNext != start)
                continue;
            if (m_nCount < kMaxWorkers) {
                Worker* added = AddWorker();
                if (added) {
                    m_nNext = m_nCount - 1;
                    trel_LogMessage(TREL_LOG_NORMAL, m_createdMessage, m_nCount.load());
                    NoteBusy(m_nCount);
                    return added;
                }
            }
            // Every 100 ms while the pool is full: written once a minute with
            // its count (a peer that holds every worker would fill the log).
            trel_LogRepeated(TREL_LOG_NORMAL, m_source, m_waitingMessage, m_nCount.load());
            if (m_pShutdownEvent && m_pShutdownEvent->Wait(100))
                return nullptr;
        }
    }

    // Once an idle period has passed since the last look: ends the idle
    // workers beyond the start count and beyond the most that were busy at
    // once in that period. Returns how many were ended.
    int RetireIdle(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        trelPlainLock lock(m_selection);
        if (now - m_windowStart < m_idleTime)
            return 0;
        const int keep = std::max(m_nStartCount, m_nPeakBusy);
        int retired = 0;
        for (int i = m_nCount - 1; i >= 0 && m_nCount > keep; --i) {
            if (m_workers[static_cast<size_t>(i)].worker->IsBusy())
                continue;
            RemoveWorker(i);
            ++retired;
        }
        if (retired > 0)
            trel_LogMessage(TREL_LOG_NORMAL, m_retiredMessage, retired, m_nCount.load());
        m_windowStart = now;
        m_nPeakBusy = BusyCount();
        return retired;
    }

    int GetCount() const { return m_nCount.load(); }

    // What the count of held-back waiting lines names ("port 40000").
    void SetLogSource(trelStringView source) { m_source = trelString(source); }

    // Ends every worker (each after the request it is serving) and waits for
    // them.
    void StopAll()
    {
        trelPlainLock lock(m_selection);
        for (int i = 0; i < m_nCount; ++i)
            m_workers[static_cast<size_t>(i)].stop->Set();
        for (int i = m_nCount - 1; i >= 0; --i)
            RemoveWorker(i);
    }

private:
    // A worker and the event that ends it; the worker goes first.
    struct Entry {
        std::unique_ptr<trelEvent> stop;
        std::unique_ptr<Worker> worker;
    };

    Worker* AddWorker() TREL_REQUIRES(m_selection)
    {
        Entry entry;
        entry.stop = std::make_unique<trelEvent>(true, false);
        entry.worker = std::make_unique<Worker>(entry.stop.get());
        if (!entry.worker->Start())
            return nullptr;
        const int at = m_nCount.load();
        m_workers[static_cast<size_t>(at)] = std::move(entry);
        m_nCount.store(at + 1);
        return m_workers[static_cast<size_t>(at)].worker.get();
    }

    // Ends the worker at the entry (idle, or at shutdown) and closes the gap,
    // keeping the others' order.
    void RemoveWorker(int at) TREL_REQUIRES(m_selection)
    {
        Entry& entry = m_workers[static_cast<size_t>(at)];
        entry.stop->Set();
        entry.worker->Join();
        entry.worker.reset();
        entry.stop.reset();
        const int count = m_nCount.load();
        for (int i = at; i + 1 < count; ++i)
            m_workers[static_cast<size_t>(i)] = std::move(m_workers[static_cast<size_t>(i + 1)]);
        m_nCount.store(count - 1);
        if (m_nNext > at)
            --m_nNext;
        if (m_nNext >= count - 1)
            m_nNext = 0;
    }

    int BusyCount() const TREL_REQUIRES(m_selection)
    {
        int busy = 0;
        for (int i = 0; i < m_nCount; ++i)
            busy += m_workers[static_cast<size_t>(i)].worker->IsBusy() ? 1 : 0;
        return busy;
    }

    void NoteBusy(int busy) TREL_REQUIRES(m_selection) { m_nPeakBusy = std::max(m_nPeakBusy, busy); }

    trelEvent* m_pShutdownEvent;
    const char16_t* m_createdMessage;
    const char16_t* m_waitingMessage;
    const char16_t* m_retiredMessage;
    trelString m_source;
    trelPlainMutex m_selection;
    std::array<Entry, kMaxWorkers> m_workers TREL_GUARDED_BY(m_selection);
    std::atomic<int> m_nCount{0}; // written under m_selection
    int m_nNext TREL_GUARDED_BY(m_selection) = 0;
    int m_nStartCount TREL_GUARDED_BY(m_selection) = 1;
    int m_nPeakBusy TREL_GUARDED_BY(m_selection) = 0;
    std::chrono::steady_clock::time_point m_windowStart TREL_GUARDED_BY(m_selection){};
    std::chrono::milliseconds m_idleTime = kDefaultIdleTime;
};

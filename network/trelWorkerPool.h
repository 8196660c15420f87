#pragma once
// The worker table of a pooled port (request and data): up to 255 workers,
// chosen round-robin among those whose busy flag is clear; when every
// worker is busy the pool grows by one, and at 255 the listener waits in
// 100 ms steps until one is free. Pools never shrink. Used only by the
// listener's thread; the selection lock serialises it anyway.
#include "foundation/trelLog.h"
#include "platform/trelEvent.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

template <typename Worker>
class trelWorkerPool {
public:
    static constexpr int kMaxWorkers = 255;

    trelWorkerPool(trelEvent* shutdownEvent, const char16_t* createdMessage, const char16_t* waitingMessage)
        : m_pShutdownEvent(shutdownEvent), m_createdMessage(createdMessage), m_waitingMessage(waitingMessage)
    {
    }
    ~trelWorkerPool() { JoinAll(); }

    // Starts count workers (1 to 255).
    void Start(int count)
    {
        std::lock_guard<std::mutex> lock(m_selection);
        count = std::max(1, std::min(count, kMaxWorkers));
        for (int i = 0; i < count; ++i)
            AddWorker();
    }

    // A worker that is free to take a connection; null only when the
    // shutdown came while every worker was busy.
    Worker* GetOpenThread()
    {
        std::lock_guard<std::mutex> lock(m_selection);
        const int start = m_nNext;
        for (;;) {
            Worker* worker = m_workers[static_cast<size_t>(m_nNext)].get();
            m_nNext = (m_nNext + 1) % m_nCount;
            if (!worker->IsBusy())
                return worker;
            if (m_nNext != start)
                continue;
            if (m_nCount < kMaxWorkers) {
                Worker* added = AddWorker();
                if (added) {
                    m_nNext = m_nCount - 1;
                    trel_LogMessage(TREL_LOG_NORMAL, m_createdMessage, m_nCount);
                    return added;
                }
            }
            trel_LogMessage(TREL_LOG_NORMAL, m_waitingMessage, m_nCount);
            if (m_pShutdownEvent && m_pShutdownEvent->Wait(100))
                return nullptr;
        }
    }

    int GetCount()
    {
        std::lock_guard<std::mutex> lock(m_selection);
        return m_nCount;
    }

    // Wakes and joins every worker (after the shutdown event was set).
    void JoinAll()
    {
        for (int i = 0; i < m_nCount; ++i)
            m_workers[static_cast<size_t>(i)]->Join();
    }

private:
    Worker* AddWorker()
    {
        auto worker = std::make_unique<Worker>(m_pShutdownEvent);
        if (!worker->Start())
            return nullptr;
        m_workers[static_cast<size_t>(m_nCount)] = std::move(worker);
        return m_workers[static_cast<size_t>(m_nCount++)].get();
    }

    trelEvent* m_pShutdownEvent;
    const char16_t* m_createdMessage;
    const char16_t* m_waitingMessage;
    std::mutex m_selection;
    std::array<std::unique_ptr<Worker>, kMaxWorkers> m_workers;
    int m_nCount = 0;
    int m_nNext = 0;
};

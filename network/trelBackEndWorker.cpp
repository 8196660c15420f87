// The back-end worker.
#include "network/trelBackEndWorker.h"

#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelTimer.h"
#include "server/trelObjectManager.h"

#include <chrono>

trelEvent& trelBackEndWorker::NotBlockedEvent()
{
    static trelEvent notBlocked(true, true);
    return notBlocked;
}

trelBackEndWorker::trelBackEndWorker(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    // A new worker starts unblocked even if an earlier blocker left the shared event reset.
    NotBlockedEvent().Set();
}

trelBackEndWorker::~trelBackEndWorker() = default;

void trelBackEndWorker::Join()
{
    // Wakes a worker waiting for work, so it sees the shutdown event at once instead of at the end
    // of its time slice.
    m_workAvailable.Set();
    GetHandle().WaitForExit();
}

int trelBackEndWorker::ExitInstance()
{
    // The pointer is cleared only while it still names this worker, so a worker installed later is
    // not withdrawn.
    if (trelObjectManager* om = trel_GetObjectManager(); om && om->GetBackEndWorker() == this)
        om->SetBackEndWorker(nullptr, nullptr);
    return 0;
}

int trelBackEndWorker::AddWorkUnit(trelWorkUnit* unit)
{
    if (!unit)
        return 0;
    {
        trelPlainLock lock(m_queueLock);
        m_queue.emplace_back(unit);
        // A timeout of 0 makes the loop skip its wait and run the unit at once; it is set under
        // the queue lock, the same lock DoWorkUnit uses.
        m_nWaitTimeout.store(0);
    }
    m_workAvailable.Set();
    return 1;
}

int trelBackEndWorker::QueueDocumentCacheUnits()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return 0;
    trelStringArray names, revisions;
    om->dpGetDocuments(trelString(), names, revisions);
    trelWorkUnitAttributes attributes;
    attributes.SetAll();
    for (const trelString& name : names)
        AddWorkUnit(new trelDocCacheWorkUnit(name, attributes));
    return static_cast<int>(names.size());
}

int trelBackEndWorker::RemoveAllWorkUnits()
{
    trelPlainLock lock(m_queueLock);
    int count = static_cast<int>(m_queue.size());
    // The deque owns the units, so clearing it deletes them.
    m_queue.clear();
    return count;
}

size_t trelBackEndWorker::GetQueueSize()
{
    trelPlainLock lock(m_queueLock);
    return m_queue.size();
}

trelWorkUnit_t trelBackEndWorker::GetCurrentType()
{
    trelPlainLock lock(m_typeLock);
    return m_currentType;
}

void trelBackEndWorker::DoWorkUnit()
{
    std::unique_ptr<trelWorkUnit> unit;
    {
        trelPlainLock lock(m_queueLock);
        // m_unitFinished is reset before a unit is taken and set again after it runs.
        m_unitFinished.Reset();
        if (!m_queue.empty()) {
            unit = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (!unit) {
        trel_LogMessage(TREL_LOG_TIMING | TREL_LOG_DETAIL2,
                        u"DoWorkUnit() -- Finished caching documents: %d documents / %8.6f sec.", m_nUnitsDone.load(),
                        static_cast<double>(m_nTotalTicks) / 1e9);
        {
            trelPlainLock lock(m_typeLock);
            m_currentType = TREL_WORK_NONE;
        }
        trelPlainLock lock(m_queueLock);
        // A unit added meanwhile keeps the worker awake.
        if (m_queue.empty()) {
            // Checked and changed under the queue lock that AddWorkUnit uses, so a unit added just
            // before this cannot be left waiting behind an infinite timeout.
            m_nWaitTimeout.store(TREL_INFINITE);
            m_workAvailable.Reset();
        }
        return;
    }
    trelTimer timer;
    timer.Start();
    {
        trelPlainLock lock(m_typeLock);
        m_currentType = unit->GetType();
    }
    int result = unit->Execute();
    m_unitFinished.Set();
    {
        trelPlainLock lock(m_runningLock);
        m_nLastResult = result;
        // The unit is deleted under the running lock, after its result is stored.
        unit.reset();
    }
    timer.Stop();
    // m_nTotalTicks is only touched on the worker's own thread.
    m_nTotalTicks += timer.GetElapsedTicks();
    m_nUnitsDone.fetch_add(1);
}

bool trelBackEndWorker::InitInstance()
{
    uint32_t blockerTimeout = trel_GetServerRegDWORD(u"Backend Blocker Timeout", 60000);
    trel_LogMessage(TREL_LOG_DETAIL, u"BackEndWorker using timeout of %d ms (-1 indicates infinite)",
                    static_cast<int32_t>(blockerTimeout));
    // A worker with no shutdown event counts as shut down and ends at once.
    auto shutdown = [this] { return !m_pShutdownEvent || m_pShutdownEvent->IsSet(); };
    // Waits for the event up to the time (TREL_INFINITE: without limit),
    // looking at the shutdown event in between; true when the event fired.
    auto waitOrShutdown = [&](trelEvent* event, uint32_t timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (shutdown())
                return false;
            // Waits run in slices of at most 200 ms, which bounds how late shutdown is noticed.
            uint32_t slice = 200;
            if (timeoutMs != TREL_INFINITE) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
                if (left <= 0)
                    return event ? event->IsSet() : false;
                // For example, a timeout of 450 ms runs slices of 200, 200 and 50 ms.
                slice = static_cast<uint32_t>(std::min<int64_t>(left, slice));
            }
            // With no event the lambda only sleeps, so only the timeout or shutdown ends it.
            if (event ? event->Wait(slice) : (std::this_thread::sleep_for(std::chrono::milliseconds(slice)), false))
                return true;
        }
    };
    for (;;) {
        // While blocked, each round waits the whole blocker timeout and logs again; with an
        // infinite timeout the wait lasts until shutdown.
        while (!NotBlockedEvent().IsSet() && !shutdown()) {
            trel_LogMessage(TREL_LOG_DETAIL, u"Backend blocked for %d seconds due to user activity.",
                            static_cast<int32_t>(blockerTimeout) / 1000);
            waitOrShutdown(nullptr, blockerTimeout);
        }
        uint32_t timeout = m_nWaitTimeout.load();
        if (timeout != 0)
            waitOrShutdown(&m_workAvailable, timeout);
        // At shutdown the units still queued are deleted unrun, and returning false ends the
        // thread.
        if (shutdown()) {
            RemoveAllWorkUnits();
            return false;
        }
        // A wait that timed out still comes here; with an empty queue DoWorkUnit only logs and
        // goes back to an infinite wait.
        DoWorkUnit();
    }
}

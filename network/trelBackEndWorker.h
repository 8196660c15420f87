#pragma once
// The back-end worker: runs queued units of work one at a time, in arrival
// order. At start-up the server queues one document-cache unit per document
// so that the caches fill in the background. Client requests pause it:
// each request resets the not-blocked event through a blocker
// (trelDisableBackEndThread) and sets it again when it ends; while the
// event is reset the worker starts no further unit and waits, in steps of
// the "Backend Blocker Timeout" (default 60000 ms; all bits set: without
// limit), for the shutdown event.
//
// The not-blocked event is the process's one (there is one back-end worker
// per process): a request's blocker may outlive a worker that ended at
// shutdown and deleted itself.
//
// Threads: AddWorkUnit and RemoveAllWorkUnits from any thread (queue lock);
// DoWorkUnit only on the worker's own thread. The worker deletes every unit
// it was given, run or not.
#include "network/trelWorkUnit.h"
#include "platform/trelEvent.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

class trelBackEndWorker : public trelThread {
public:
    explicit trelBackEndWorker(trelEvent* shutdownEvent);
    ~trelBackEndWorker() override;
    trelBackEndWorker(const trelBackEndWorker&) = delete;
    trelBackEndWorker& operator=(const trelBackEndWorker&) = delete;

    // Waits, without a limit, for the thread to end (a worker that is not
    // auto-deleted, after the shutdown event was set): every wait of the
    // worker watches the shutdown event, and after it the worker ends once
    // the unit under way, if any, has run.
    void Join();

    // Takes ownership; 0 for null, else 1.
    int AddWorkUnit(trelWorkUnit* unit);
    // Queues one document-cache unit, with every table, per document of the
    // installed object manager's pool (the start-up's fill); how many.
    int QueueDocumentCacheUnits();
    // Deletes every queued unit; how many.
    int RemoveAllWorkUnits();
    void DoWorkUnit();
    bool InitInstance() override;
    // Withdraws the worker from the object manager when it ends.
    int ExitInstance() override;

    // The event a blocker resets while a request runs.
    trelEvent* GetBlocker() { return &NotBlockedEvent(); }
    static trelEvent& NotBlockedEvent();
    trelWorkUnit_t GetCurrentType();
    int32_t GetUnitsDone() const { return m_nUnitsDone.load(); }
    size_t GetQueueSize();

private:
    trelEvent* m_pShutdownEvent;
    trelEvent m_workAvailable{false, false};
    trelEvent m_unitFinished{true, false};
    trelPlainMutex m_queueLock;
    std::deque<std::unique_ptr<trelWorkUnit>> m_queue TREL_GUARDED_BY(m_queueLock);
    std::atomic<uint32_t> m_nWaitTimeout{0};
    trelPlainMutex m_typeLock;
    trelWorkUnit_t m_currentType TREL_GUARDED_BY(m_typeLock) = TREL_WORK_NONE;
    trelPlainMutex m_runningLock;
    int m_nLastResult TREL_GUARDED_BY(m_runningLock) = 0;
    std::atomic<int32_t> m_nUnitsDone{0};
    int64_t m_nTotalTicks = 0;
};

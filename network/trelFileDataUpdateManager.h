#pragma once
// The periodic flush: every "File Data Update Timeout" milliseconds
// (default 300000) and once more when the server stops, writes the dirty
// project trees, clears the vault setting UPDATE_PROJECTS_DATA_FILES when
// it is set, and writes the two pending-reference queues. Once a day it also
// removes the staging files of uploads that nothing took on within a day.
#include "platform/trelEvent.h"
#include "platform/trelThread.h"

#include <atomic>
#include <cstdint>
#include <thread>

class trelFileDataUpdateManager : public trelThread {
public:
    explicit trelFileDataUpdateManager(trelEvent* shutdownEvent);
    ~trelFileDataUpdateManager() override;
    trelFileDataUpdateManager(const trelFileDataUpdateManager&) = delete;
    trelFileDataUpdateManager& operator=(const trelFileDataUpdateManager&) = delete;

    // Waits, without a limit, for the thread to end (one that is not
    // auto-deleted, after the shutdown event was set): the thread flushes
    // once more and ends.
    void Join();
    bool InitInstance() override;
    void Flush();

    uint32_t GetInterval() const { return m_nInterval; }
    int32_t GetFlushCount() const { return m_nFlushes.load(); }

private:
    trelEvent* m_pShutdownEvent;
    uint32_t m_nInterval;
    std::atomic<int32_t> m_nFlushes{0};
    int64_t m_nLastStagingCleanup; // seconds since 1970
};

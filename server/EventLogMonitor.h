#pragma once
// The usage log's monitor thread: wakes once a day (or every few days) at
// the configured local time and runs the send check.
#include "platform/trelThread.h"

class EventLog;

class EventLogMonitor : public trelThread {
public:
    explicit EventLogMonitor(EventLog& log) : m_log(log) {}
    int m_nRunning = 1;

protected:
    bool InitInstance() override;

private:
    EventLog& m_log;
};

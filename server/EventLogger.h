#pragma once
// The usage log's writer thread: writes the queued records to the log file
// one by one, held back while the send check has the file, and drains the
// queue when the log stops.
#include "platform/trelThread.h"

class EventLog;

class EventLogger : public trelThread {
public:
    explicit EventLogger(EventLog& log) : m_log(log) {}
    int m_nRunning = 1;

protected:
    bool InitInstance() override;

private:
    EventLog& m_log;
};

#include "server/EventLogger.h"

#include "foundation/trelLog.h"
#include "server/EventLog.h"

bool EventLogger::InitInstance()
{
    EventLog& log = m_log;
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Event Logger");
    while (m_nRunning) {
        log.GetQueueEvent().Wait();
        trelString record;
        while (log.PopRecord(record)) {
            if (!log.IsStopping())
                log.GetWriteAllowedEvent().Wait();
            log.WriteLine(record);
        }
        // Stop wakes the writer through the queue event once the queue is
        // drained; records queued later are not written.
        if (log.IsStopping())
            break;
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Event Logger");
    return false;
}

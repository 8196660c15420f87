/*
 * Runs the usage log's monitor loop. While m_nRunning is nonzero, it asks the log for the next
 * wake time, logs that time as local text, and waits on the log's stop event until then. A set
 * stop event or a stopping log ends the loop; otherwise the send check runs once the wake time has
 * come.
 */
#include "server/EventLogMonitor.h"

#include "foundation/trelLog.h"
#include "server/EventLog.h"

#include <algorithm>
#include <ctime>

namespace {

trelString WakeText(int64_t wake)
{
    const time_t t = static_cast<time_t>(wake);
    tm local{};
    localtime_r(&t, &local);
    char buffer[128];
    std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y %H:%M:%S", &local);
    trelString text;
    for (const char* p = buffer; *p; ++p)
        text.push_back(static_cast<unsigned char>(*p));
    return text;
}

} // namespace

bool EventLogMonitor::InitInstance()
{
    EventLog& log = m_log;
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Event Log Monitor");
    while (m_nRunning) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const int64_t wake = log.GetNextWakeTime();
        trel_LogMessage(TREL_LOG_NORMAL, u"Inactive: Event Log Monitor Wait: %s", WakeText(wake));
        // A wake time already past gives a zero wait, and the milliseconds are capped so they fit
        // a uint32_t.
        const int64_t seconds = wake > now ? wake - now : 0;
        const bool stopped =
            log.GetStopEvent().Wait(static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, 0xFFFFFFFEll)));
        trel_LogMessage(TREL_LOG_NORMAL, u"Active: Event Log Monitor");
        if (stopped || log.IsStopping())
            break;
        // The time is read again, so a wait that returns before the wake time runs no send check.
        if (static_cast<int64_t>(std::time(nullptr)) >= wake)
            log.CheckSendCriteria();
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Event Log Monitor");
    return false;
}

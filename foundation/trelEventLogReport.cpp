/*
 * Sends one error entry per call through a freshly registered source, and if registration fails
 * the text is dropped without a report.
 */
#include "foundation/trelEventLogReport.h"

#include "platform/trelEventLog.h"

void trel_ReportEventLogError(trelStringView text)
{
    trelEventSource source;
    if (!source.Register(TREL_EVENT_SOURCE))
        return;
    source.Report(EVENTLOG_ERROR_TYPE, 0, TREL_EVENT_ID_ERROR, {trelString(text)});
    source.Deregister();
}

/*
 * Sends event source entries to a sink: syslog by default, or one installed through
 * trel_SetEventLogSink. A source registers with the current sink and remembers its name; each
 * report builds an entry and writes it under the sink lock, so entries go out one at a time and
 * the sink cannot be swapped during a write. Deregistering only forgets the name and does not tell
 * the sink.
 */
#include "platform/trelEventLog.h"

#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <syslog.h>

namespace {

class SyslogSink : public trelEventLogSink {
public:
    bool Write(const trelEventLogEntry& entry) override
    {
        std::string tag = trel_Utf16ToUtf8(entry.source);
        std::string text;
        // Insertion strings are joined with single spaces, none before the first.
        for (const trelString& s : entry.strings) {
            if (!text.empty())
                text.push_back(' ');
            text += trel_Utf16ToUtf8(s);
        }
        // The tag must stay valid while the log is open: open, write, close.
        ::openlog(tag.c_str(), LOG_PID, LOG_DAEMON);
        ::syslog(Priority(entry.type), "%s", text.c_str());
        ::closelog();
        return true;
    }

private:
    // Errors and audit failures map to LOG_ERR; success, information and unknown types fall to
    // LOG_INFO.
    static int Priority(uint16_t type)
    {
        switch (type) {
        case EVENTLOG_ERROR_TYPE:
        case EVENTLOG_AUDIT_FAILURE:
            return LOG_ERR;
        case EVENTLOG_WARNING_TYPE:
            return LOG_WARNING;
        case EVENTLOG_AUDIT_SUCCESS:
            return LOG_NOTICE;
        default:
            return LOG_INFO;
        }
    }
};

trelPlainMutex g_sinkLock;
SyslogSink g_syslog;
trelEventLogSink* g_sink TREL_GUARDED_BY(g_sinkLock) = nullptr;

trelEventLogSink& Sink() TREL_REQUIRES(g_sinkLock)
{
    return g_sink ? *g_sink : g_syslog;
}

} // namespace

trelEventLogSink* trel_SetEventLogSink(trelEventLogSink* sink)
{
    trelPlainLock guard(g_sinkLock);
    trelEventLogSink* old = g_sink;
    g_sink = sink;
    return old;
}

bool trelEventSource::Register(trelStringView source)
{
    // The old name is dropped first, so a refused registration leaves the source unregistered.
    Deregister();
    trelPlainLock guard(g_sinkLock);
    if (!Sink().Register(source))
        return false;
    m_source = trelString(source);
    m_registered = true;
    return true;
}

void trelEventSource::Deregister()
{
    m_registered = false;
    m_source.clear();
}

bool trelEventSource::Report(uint16_t type, uint16_t category, uint32_t eventId, const trelStringArray& strings)
{
    if (!m_registered)
        return false;
    trelEventLogEntry entry;
    entry.source = m_source;
    entry.type = type;
    entry.category = category;
    entry.eventId = eventId;
    entry.strings = strings;
    trelPlainLock guard(g_sinkLock);
    return Sink().Write(entry);
}

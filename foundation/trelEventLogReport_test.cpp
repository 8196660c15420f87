/*
 * Checks that trel_ReportEventLogError registers the server's source and writes one error entry
 * through the sink installed with trel_SetEventLogSink, and that it writes nothing when the source
 * is refused. A recording sink is swapped in for each test and the previous sink is put back when
 * the test ends.
 */
#include "foundation/trelEventLogReport.h"

#include "platform/trelEventLog.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the event log: Register records each source asked for and succeeds unless refuse
// is set, and Write keeps a copy of every entry.
class CaptureSink : public trelEventLogSink {
public:
    bool refuse = false;
    std::vector<trelString> registered;
    std::vector<trelEventLogEntry> entries;
    bool Register(trelStringView source) override
    {
        registered.emplace_back(source);
        return !refuse;
    }
    bool Write(const trelEventLogEntry& entry) override
    {
        entries.push_back(entry);
        return true;
    }
};

// Keeps the sink that trel_SetEventLogSink reports as replaced and restores it in the destructor,
// so later tests see the sink they started with.
struct SinkScope {
    explicit SinkScope(trelEventLogSink* sink) : old(trel_SetEventLogSink(sink)) {}
    ~SinkScope() { trel_SetEventLogSink(old); }
    trelEventLogSink* old;
};

} // namespace

TEST(trelReportEventLogError, WritesOneErrorEntryOfTheServerSource)
{
    CaptureSink sink;
    SinkScope scope(&sink);
    trel_ReportEventLogError(u"Exception: disk full. Original message: x");
    ASSERT_EQ(sink.entries.size(), 1u);
    const trelEventLogEntry& e = sink.entries[0];
    EXPECT_EQ(e.source, u"Trelwise Server");
    EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(e.category, 0);
    EXPECT_EQ(e.eventId, 0xC0000002u);
    EXPECT_EQ(e.strings, trelStringArray{u"Exception: disk full. Original message: x"});
}

TEST(trelReportEventLogError, NothingWhenTheSourceIsRefused)
{
    CaptureSink sink;
    sink.refuse = true;
    SinkScope scope(&sink);
    trel_ReportEventLogError(u"lost");
    EXPECT_EQ(sink.registered, std::vector<trelString>{u"Trelwise Server"});
    EXPECT_TRUE(sink.entries.empty());
}

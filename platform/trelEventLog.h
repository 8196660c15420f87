#pragma once
// The system event log. Entries go to a sink: by default syslog (facility
// daemon, the source's name as the tag, the insertion strings joined by a
// space as the text); tests install a sink of their own.
#include "platform/trelString.h"

#include <cstdint>

// Entry types.
inline constexpr uint16_t EVENTLOG_SUCCESS = 0x0000;
inline constexpr uint16_t EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr uint16_t EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr uint16_t EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr uint16_t EVENTLOG_AUDIT_FAILURE = 0x0010;

struct trelEventLogEntry {
    trelString source;
    uint16_t type = EVENTLOG_INFORMATION_TYPE;
    uint16_t category = 0;
    uint32_t eventId = 0;
    trelStringArray strings; // the insertion strings
};

class trelEventLogSink {
public:
    virtual ~trelEventLogSink() = default;
    // Whether entries of the source can be written; false refuses the
    // registration of the source.
    virtual bool Register(trelStringView source) { return !source.empty(); }
    virtual bool Write(const trelEventLogEntry& entry) = 0;
};

// Installs a sink (not owned; nullptr restores syslog) and returns the one
// it replaces (nullptr for syslog). Entries are written one at a time.
trelEventLogSink* trel_SetEventLogSink(trelEventLogSink* sink);

// A registered event source.
class trelEventSource {
public:
    trelEventSource() = default;
    ~trelEventSource() { Deregister(); }
    trelEventSource(const trelEventSource&) = delete;
    trelEventSource& operator=(const trelEventSource&) = delete;

    // False when the sink refuses the source (an empty name is refused).
    bool Register(trelStringView source);
    void Deregister();
    bool IsRegistered() const { return m_registered; }
    // Writes one entry; false when not registered or the write failed.
    bool Report(uint16_t type, uint16_t category, uint32_t eventId, const trelStringArray& strings);

private:
    trelString m_source;
    bool m_registered = false;
};

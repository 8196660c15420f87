#pragma once
// The last resort when the server log itself cannot be written: one error
// entry in the system event log.
#include "platform/trelString.h"

#include <cstdint>

// The event source of the server's entries.
inline constexpr char16_t TREL_EVENT_SOURCE[] = u"Trelwise Server";
// The event identifier of an error entry.
inline constexpr uint32_t TREL_EVENT_ID_ERROR = 0xC0000002u;

// Writes the text as one error entry (category 0, one insertion string) of
// the source "Trelwise Server". Does nothing when the source cannot be
// registered; failures are ignored.
void trel_ReportEventLogError(trelStringView text);

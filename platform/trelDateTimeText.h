#pragma once
// The local date and time in the user's format, fixed to the US English
// form "M/d/yyyy h:mm:ss AM" so that output is the same on every machine,
// for example "3/7/2024 2:05:09 PM".
#include "platform/trelString.h"

#include <cstdint>

// The local time of the seconds since 1970; with dateOnlyAtMidnight a time
// of exactly midnight shows the date alone. Empty when the time cannot be
// converted.
trelString trel_FormatLocalDateTime(int64_t seconds, bool dateOnlyAtMidnight = false);

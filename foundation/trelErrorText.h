#pragma once
// The system's message text for a Windows error code, as the file, archive
// and table messages and the log lines show it.
#include "platform/trelString.h"

#include <cstdint>

// The text in the default language without the line end the system gives
// it (trel_GetSystemErrorText has it), so that it stays inside the line or
// message it is put in: "%s (%d)" reads "Access is denied. (5)" on one
// line. Empty for an unknown code.
trelString trel_GetErrorText(uint32_t code);

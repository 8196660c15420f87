#pragma once
// The system's message text for a Windows error code, as the file, archive
// and table messages show it.
#include "platform/trelString.h"

#include <cstdint>

// The text in the default language, ending with "\r\n"; empty for an
// unknown code.
trelString trel_GetErrorText(uint32_t code);

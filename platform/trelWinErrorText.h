#pragma once
// The system's message texts for Windows error numbers, in the default
// (English) language, as the server's file and socket failure messages show
// them. Each text ends with "\r\n", as the system gives it.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

// The text for the code; empty when the code is not known.
trelString trel_GetSystemErrorText(trelWinError code);

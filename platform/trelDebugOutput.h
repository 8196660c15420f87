#pragma once
// Text for a debugger: dropped unless a sink is set (tests set one). The
// sink receives each text as given.
//
// Thread-safety: safe from any thread; setting the sink is not meant to race
// with output.
#include "platform/trelString.h"

using trelDebugOutputSink = void (*)(trelStringView text);

void trel_OutputDebugString(trelStringView text);
// Sets the sink (nullptr drops the output again); returns the one before.
trelDebugOutputSink trel_SetDebugOutputSink(trelDebugOutputSink sink);

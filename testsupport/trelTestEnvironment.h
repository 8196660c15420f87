#pragma once
// The common test environment: every test program runs with its registry
// file, runtime folder and home in a fresh temporary folder, TZ=UTC, and
// fails when a test touches /etc or writes to that home folder.
#include "platform/trelString.h"

#include <string>

// The temporary folder of this test process (native form, no trailing '/').
const std::string& trel_TestRoot();

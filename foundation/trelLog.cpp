#include "foundation/trelLog.h"

bool trel_LogIsOn(uint32_t) { return false; }
bool trel_LogWriteLine(uint32_t, const trelString&) { return false; }

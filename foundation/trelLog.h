#pragma once
// The server log. (Placeholder interface: the full log class replaces the
// implementation; the calls below stay as they are.)
#include "foundation/trelLogLevels.h"
#include "platform/trelFormat.h"

// True when the process-wide server log exists, is open and its mask shares
// a bit with the level. Cheap: callers test it before building costly text.
bool trel_LogIsOn(uint32_t level);
// Writes one time-stamped line to the server log (no level test).
bool trel_LogWriteLine(uint32_t level, const trelString& text);

// Writes one line to the server log when its level is in the mask; formats
// only then. Returns false when nothing was written.
template <typename... Args>
bool trel_LogMessage(uint32_t level, trelStringView format, const Args&... args)
{
    if (!trel_LogIsOn(level))
        return false;
    return trel_LogWriteLine(level, trel_Format(format, args...));
}

#include "lifecycle/trelCheckIn2.h"

#include "foundation/trelErrorCodes.h"

trelError trelCheckIn2::Execute(trelCheckInInfo&, trelError& error)
{
    error = trelError(TREL_ERR_GENERAL, u"Check-in is not available in this server yet.");
    return error;
}

#include "foundation/trelErrorText.h"

#include "platform/trelWinErrorText.h"

trelString trel_GetErrorText(uint32_t code)
{
    return trel_GetSystemErrorText(code);
}

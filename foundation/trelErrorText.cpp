/*
 * Strips trailing CR, LF and spaces from the system text one at a time, so an empty text stays
 * empty.
 */
#include "foundation/trelErrorText.h"

#include "platform/trelWinErrorText.h"

trelString trel_GetErrorText(uint32_t code)
{
    trelString text = trel_GetSystemErrorText(code);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    return text;
}

/*
 * Formats seconds since 1970 as local month/day/year with a 12-hour clock, optionally showing the
 * date alone at midnight.
 */
#include "platform/trelDateTimeText.h"

#include "platform/trelFormat.h"

#include <ctime>

trelString trel_FormatLocalDateTime(int64_t seconds, bool dateOnlyAtMidnight)
{
    const time_t value = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&value, &local))
        return trelString();
    trelString text = trel_Format(u"%d/%d/%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    if (dateOnlyAtMidnight && local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0)
        return text;
    // Hours 0 and 12 both show as 12, so 0:30 gives 12:30 AM and 13:05 gives 1:05 PM.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    text += trel_Format(u" %d:%02d:%02d %s", hour, local.tm_min, local.tm_sec, local.tm_hour < 12 ? u"AM" : u"PM");
    return text;
}

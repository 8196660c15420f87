/*
 * Appends history rows stamped by a clock that tests can replace; the atomic pointer lets SetClock
 * and AddEntry use it from different threads.
 */
#include "records/trelHistoryData.h"

#include "platform/trelFormat.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<trelHistoryData::Clock> g_clock{nullptr};

} // namespace

trelHistoryData::~trelHistoryData() = default;

void trelHistoryData::SetClock(Clock clock)
{
    g_clock.store(clock);
}

trelString trelHistoryData::FormatDate(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return trelString();
    // tm counts months from 0 and years from 1900; 0 seconds in a UTC zone gives 01/01/1970
    // 00:00:00.
    return trel_Format(u"%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

bool trelHistoryData::AddEntry(trelStringView user, trelStringView action, trelStringView note)
{
    Clock clock = g_clock.load();
    int64_t now = clock ? clock() : static_cast<int64_t>(::time(nullptr));
    int rows = AddRow(kColumns);
    // A count of 0 means the table refused a row of kColumns cells.
    if (rows == 0)
        return false;
    int row = rows - 1;
    return SetCell(row, 0, FormatDate(now)) && SetCell(row, 1, user) && SetCell(row, 2, action) &&
           SetCell(row, 3, note);
}

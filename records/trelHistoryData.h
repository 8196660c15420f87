#pragma once
// The history table of a document ("history.trel" in the document folder):
// one row per recorded action, four columns: 0 date and time
// ("%m/%d/%Y %H:%M:%S", local time), 1 user, 2 action, 3 note.
#include "foundation/trelFileData.h"

#include <cstdint>

class trelHistoryData : public trelFileData {
public:
    static constexpr int kColumns = 4;

    trelHistoryData() = default;
    ~trelHistoryData() override;

    trelString GetDate(int row) const { return GetCellString(row, 0); }
    trelString GetUser(int row) const { return GetCellString(row, 1); }
    trelString GetAction(int row) const { return GetCellString(row, 2); }
    trelString GetNote(int row) const { return GetCellString(row, 3); }

    // Appends a row: the current local time, user, action and note. False
    // when the row cannot be added (a table of another width).
    bool AddEntry(trelStringView user, trelStringView action, trelStringView note);

    // The local time of seconds since 1970 as "%m/%d/%Y %H:%M:%S".
    static trelString FormatDate(int64_t seconds);

    // The clock of AddEntry, in seconds since 1970 (tests set their own;
    // nullptr: the system clock).
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);
};

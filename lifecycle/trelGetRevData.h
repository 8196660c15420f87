#pragma once
// Archive and restore data (admin 1062): the listing from which the
// administration client composes its archive and restore requests. It
// reads and changes nothing.
//
// The listing, a flat list of strings: the target (the document, or the
// project), the time text of the current time, then for each document with
// at least one revision a header of five entries (name, number,
// description, owner from the document pool, the number of revisions) and
// one record per row of its revision table, in row order: label, level,
// the time text of the revision's modified time, the state ("ACTIVE";
// "RESTORABLE" when the archived file is in place; "ARCHIVED" when it is
// not), and for the last two the archive data. Archive data of a form
// archiving does not write (trelArchiveFolders.h) is listed "ARCHIVED":
// it is never looked up outside the archive directory.
//
// Time text: whole days, then hours, minutes and seconds of the rest, two
// digits each: 1151935509 is "13332:14:05:09". A time the pool does not
// know (-1) is "0:00:00:00", so every record keeps its length.
//
// Level: for the first row the number of scheme positions its label uses
// (0 when the scheme refuses it); for a later row the most significant
// position (1 to 3) in which it differs from the row before, 3 when the
// scheme reports none or cannot compare.
//
// Results: 0 (also for no target, and a document without a revision
// table); 1 no object manager; 10 the server lock not granted for reading;
// 21 the document not in the pool or without a project, or the project
// unknown; 22 a document of the project's tree-info table not in the pool
// ("Document: [%s] not found."); 50 the tree-info table not had. The
// entries listed before a failure stay. Raised errors are logged at ErrorX
// as "%s (%d)".
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <cstdint>

class trelGlobalSettings;
class trelObjectManager;
class trelRevisionsData;

class trelGetRevData {
public:
    trelGetRevData();
    virtual ~trelGetRevData();
    trelGetRevData(const trelGetRevData&) = delete;
    trelGetRevData& operator=(const trelGetRevData&) = delete;

    // Appends the listing; restoreList is left as it is.
    trelError Execute(trelStringView project, trelStringView doc, trelStringArray& listing,
                      trelStringArray& restoreList);

    trelError ListDocument(trelStringView archiveDirectory, trelStringView project, trelStringView document,
                           trelStringArray& listing);
    trelError ListProject(trelStringView archiveDirectory, trelStringView project, trelStringArray& listing);

    trelString GetNowText();
    trelString GetRevisionTimeText(trelStringView project, trelStringView document, trelStringView revision);
    // One level text per row; the rows without and with archive data.
    bool GetRevisionLevels(const trelRevisionsData& revisions, trelStringArray& levels, int& active, int& archived);
    int GetChangeLevel(trelStringView previous, trelStringView label);

    // The time as "%D:%H:%M:%S"; a negative time is "0:00:00:00".
    static trelString FormatTimeSpan(int64_t seconds);
    // The clock of the listing's current time (tests set their own;
    // nullptr: the system clock).
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);

private:
    trelObjectManager* m_pOm;
};

#pragma once
// Where archived revision files live. Archiving moves a revision's file
// from its vault revision folder into a tree below the archive directory
// (the vault setting ARCHIVE_DIRECTORY): A "\" N "\" V "\_" E, N being the
// document's dated archive name (its folder name in lower case and the
// time, "plate_dwg_Date_070306_Time_140509"), V the revision label and E
// the document's extension. The revision's archive data (column 1 of its
// revision table) is N "\" V, or "\" V when no dated name could be had.
//
// Both the archive directory and the archive data come from files an
// administrator or a client can write, so each is checked before it becomes
// a path: the directory must be an absolute path without "." or ".."
// components (a path taken over from another system, "D:\Archive", is
// refused rather than made below the working folder), and archive data is
// taken only in one of its two forms, N a safe name and V the revision's
// own label. Nothing outside the archive directory is then ever named.
#include "platform/trelString.h"

class trelGlobalSettings;

// The archive directory of the settings without a trailing '\'; false when
// it is not an absolute path or names "." or "..".
bool trel_GetArchiveDirectory(const trelGlobalSettings& settings, trelString& directory);

// The archive directory, made (not its parents) when it does not exist, in
// a transaction of its own. 0, or 851 when it is not usable or cannot be
// made.
int32_t trel_PrepareArchiveDirectory(const trelGlobalSettings& settings, trelString& directory);

// Splits archive data of the revision whose stored label is label: true
// for N "\" label (N a safe name) and for "\" label, with N (empty for the
// second form); false for anything else, and for a label that cannot stand
// in a path.
bool trel_SplitArchiveData(trelStringView data, trelStringView label, trelString& datedName);

// The archive revision folder of accepted archive data: A "\" N "\" V, or
// A "\" V.
trelString trel_ArchiveRevisionFolder(trelStringView directory, trelStringView datedName, trelStringView label);

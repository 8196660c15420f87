#pragma once
// String functions on top of the text core. Comparisons without regard to
// case use the one case fold (trel_FoldCase, trel_CompareNoCase and
// trel_Format come from the text core).
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"

// Equal texts; without regard to case unless caseSensitive is set.
bool trel_StringsEqual(trelStringView a, trelStringView b, bool caseSensitive);
// White space removed at both ends, in place.
void trel_Trim(trelString& text);
trelString trel_IntToString(int value);
// A lower-cased copy (the case fold).
trelString trel_ToLower(trelStringView text);
// A copy with its first character upper-cased.
trelString trel_CapitalizeFirst(trelStringView text);
// The strings joined with the separator; empty for none.
trelString trel_JoinStrings(const trelStringArray& strings, trelStringView separator);
// Empties the array; 0 for an empty text; otherwise the pieces between the
// separators, an empty last piece after a trailing separator included.
// Returns the count.
int trel_SplitString(trelStringView text, trelStringView separator, trelStringArray& pieces);

// Sort rank of a document type (2 assembly, 3 part, 4 drawing): drawings 0;
// without othersLast: others 1, assemblies 2, parts 3; with it: assemblies 1,
// parts 2, others 3.
int trel_GetDocTypeSortRank(int docType, bool othersLast);
// expected * 13 / 10, with 10 for an expected count below 1.
int trel_GetHashTableSize(int expected);

// Deletes every object held as a value of a map of owned pointers; the
// entries stay (holding dangling pointers, as the caller then clears it).
template <typename Map>
void trel_DeleteMapObjects(Map* map)
{
    if (!map)
        return;
    for (auto& entry : *map)
        delete entry.second;
}

// The archive form of a string array: a 32-bit little-endian count, then
// each string in the archive's text form (FF FE FF, the length in UTF-16
// units, the UTF-16LE units). Storing writes the array; loading appends the
// strings read to it, and leaves it unchanged when the archive throws
// (trelArchiveException: the bytes end early or hold a malformed length).
void trel_SerializeStringArray(trelStringArray& strings, trelMfcArchive& archive);

// Debug tracing: does nothing.
inline void trel_DebugTrace(trelStringView) {}

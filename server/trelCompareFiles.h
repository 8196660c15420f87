#pragma once
// Debug comparisons beside the data cache: two files compared as UTF-16
// text, and the check of each project's tree table against the debug copy
// that the tree rebuild writes when the switch "Debug Tree" is set.
#include "platform/trelString.h"

// True when the two files are equal: both missing, or both readable with
// the same length and the same UTF-16 text (every unit read, exactly or
// without regard to case). One missing, an unreadable one or different
// lengths differ.
bool trel_CompareFiles(trelStringView pathA, trelStringView pathB, bool caseSensitive);

// Does nothing and returns 1 unless debugTree (the switch "Debug Tree") is
// set. Otherwise compares, for each project in order, its "tree.trel" with
// "tree.DEBUG.trel" without regard to case; at the first pair that differs
// copies "tree.trel" over "tree.CORRUPT.trel", sets the message and returns
// 0. Projects whose name cannot be part of a path are passed over.
int trel_dbgCompareTrees(trelString& message, const trelStringArray& projects, bool debugTree);

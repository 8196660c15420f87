#pragma once
// Finding a row by its key column in a table whose key index may not be
// whole: building the index stops at a key that the column holds twice (in
// any letter case), leaving the later rows out of it.
#include "foundation/trelFileData.h"

// Builds the key index of the column and returns the key's row, or -1. When
// the index cannot be built whole, the rows are searched one by one instead
// (without regard to case; the first matching row wins), so that no row is
// missed.
int trel_FindKeyRow(trelFileData& table, int column, trelStringView key);

// The row-by-row search alone: the first row whose cell in the column equals
// the key without regard to case; -1 when none.
int trel_ScanKeyRow(const trelFileData& table, int column, trelStringView key);

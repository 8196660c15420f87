#pragma once
// The project-wide lists of the archive and restore requests: groups one
// after another, each a document name, the number n of revision labels that
// follow as decimal text, then the n labels. "Plate.dwg", "2", "A", "B",
// "Base.dwg", "1", "02" names revisions A and B of Plate.dwg and 02 of
// Base.dwg.
//
// The count is read as the client writes it: blanks, an optional sign and
// decimal digits; text without leading digits counts as 0. A list is
// refused whole, before anything is done with it, when a count is negative,
// a count is larger than the labels left, the last group has no count, or
// one document is named by two groups (compared without regard to case:
// both groups would write the same tables, the later one losing the
// earlier's changes).
#include "platform/trelString.h"

#include <cstdint>
#include <vector>

struct trelRevisionGroup {
    trelString document;
    trelStringArray labels;
};

// The groups of the list in list order; false (and no groups) when the list
// is refused.
bool trel_ReadRevisionGroups(const trelStringArray& list, std::vector<trelRevisionGroup>& groups);

// The count of a group: -1 for a negative count, the value (at most
// INT64_MAX) otherwise.
int64_t trel_ReadRevisionCount(trelStringView text);

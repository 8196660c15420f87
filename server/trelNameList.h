#pragma once
// Lists of names held in one text (a user's tree filter values): items
// separated by ';' or ','.
//
// Thread-safety: plain functions; any thread.
#include "platform/trelString.h"

// True when the name equals the whole list text or one of its items, without
// regard to case; false for an empty list.
bool trel_IsNameInList(trelStringView list, trelStringView name);

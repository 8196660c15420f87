#pragma once
// Tests that check an operation's result and its code in two steps: the
// result's ok, with its code put into code.
#include "foundation/trelResult.h"

inline bool trel_ResultParts(trelResult result, int& code)
{
    code = result.code();
    return result.ok();
}

#pragma once
// The one check of a name that comes from outside (a client, a request, a
// file's content) before it becomes part of a vault path.
#include "platform/trelString.h"

// True when the name can stand as one path component: 1 to 255 UTF-16 units
// of valid UTF-16 (no unpaired surrogate, which would turn into U+FFFD on
// disk and so meet another name's file), not "." or "..", without '\', '/',
// ':', NUL, control characters (C0, DEL, C1) or any of < > " | ? *, and not
// a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any
// case, alone or with an extension).
bool trel_IsSafeName(trelStringView name);

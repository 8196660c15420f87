#pragma once
// The one check of a name that comes from outside (a client, a request, a
// file's content) before it becomes part of a vault path.
#include "platform/trelString.h"

// True when the name can stand as one path component: not empty, not "."
// or "..", and without '\', '/', ':', NUL, control characters or any of
// < > " | ? *.
bool trel_IsSafeName(trelStringView name);

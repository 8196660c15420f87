#pragma once
// The user and access questions the ports ask of the object manager, in one
// place: admission on the request and admin ports, and the download's read
// check on the data port.
#include "platform/trelString.h"

#include <cstdint>

// 0 when the user's password is right; else 16 (the user list could not be
// locked), 23 (unknown user) or 30 (wrong password).
int32_t trel_NetAuthenticate(trelStringView user, trelStringView password);
// Whether the user is a vault administrator.
bool trel_NetIsAdmin(trelStringView user);
// The user's access to a document revision: 1 read-write, 2 read, 3 none,
// 4 a document of a project without revision management.
int trel_NetDocAccess(trelStringView document, trelStringView revision, trelStringView user);

#pragma once
// The name of this computer as the server reports it.
#include "platform/trelString.h"

// At most this many characters, as the system's computer names.
inline constexpr size_t TREL_MAX_COMPUTERNAME_LENGTH = 15;

// The host name up to its first '.', cut to TREL_MAX_COMPUTERNAME_LENGTH
// UTF-16 units; empty when the system cannot tell it.
trelString trel_GetComputerName();

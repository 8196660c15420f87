#pragma once
// The vault root: the vault's folder in Windows form, trimmed of white space
// at both ends and always ending in '\'. Empty until it is set.
#include "platform/trelString.h"

trelString trel_GetVaultRoot();
// Sets the root (the server does this once at start-up; tests per fixture).
// An empty or blank folder clears it.
void trel_SetVaultRoot(trelStringView folder);

// The vault's transaction backup folder: the root followed by
// "_temp\_transactions"; not created here. Empty while no root is set.
trelString trel_GetTransactionsFolder();

#pragma once
// Carrying the settings of an older installation over to the current
// product key. At every start, before the logs are opened, the server copies
// each value that exists under the older key and is still missing under the
// current key; values already present are never changed and the older key
// is left as it is. Every failure is silent.
#include "platform/trelRegistry.h"
#include "platform/trelString.h"

// HKEY_LOCAL_MACHINE: the older product's base key and the current one.
inline constexpr char16_t TREL_REG_OLDER_BASE_KEY[] = u"Software\\Fernleaf\\Trel/Wise";
inline constexpr char16_t TREL_REG_CURRENT_BASE_KEY_FORMAT[] = u"Software\\Marbleform\\%s\\Trelwise Workgroup";

// "Software\Marbleform\Marbleform 2007\Trelwise Workgroup".
trelString trel_GetCurrentBaseRegKey();

// Copies every value of the source key that the target key lacks, with its
// name, type and data; values below subkeys are not copied, and the values
// that belong to one installation ("Version", "InstallDir...", the
// validation skips) never are. The target key is created when missing. False
// when the source key cannot be read or the target key not opened or
// created; true otherwise, also when nothing was copied. A value that cannot
// be written does not stop the rest.
bool trel_CopyRegistryValues(HKEY sourceRoot, trelStringView sourceKey, HKEY targetRoot, trelStringView targetKey);

// Copies the keys "Server", "Server\Notifications", "Server\Performance
// Logging" and "WebPortal" from the older base key to the current one. No
// result; nothing is logged. The server object's start-up calls it.
void trel_MigrateRegistry();

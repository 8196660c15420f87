#pragma once
// Reading and writing the server's settings in the registry. Every function
// opens and closes its key within the call and keeps no state; none throws
// or logs. Readers fall back to the empty text or the given default.
#include "platform/trelRegistry.h"
#include "platform/trelString.h"

#include <cstdint>

// The server key below HKEY_LOCAL_MACHINE: the format and the product
// release that fills it.
inline constexpr char16_t TREL_REG_SERVER_KEY_FORMAT[] = u"Software\\Marbleform\\%s\\Trelwise Workgroup\\Server";
inline constexpr char16_t TREL_REG_PRODUCT_RELEASE[] = u"Marbleform 2007";

// "Software\Marbleform\Marbleform 2007\Trelwise Workgroup\Server".
trelString trel_GetServerRegKey();

// A string value of up to 255 characters; empty when the key or value is
// missing or the value is longer. The value's type is not checked: its
// bytes are read as UTF-16 text up to the first NUL.
trelString trel_GetRegString(HKEY root, trelStringView subkey, trelStringView name);
trelString trel_GetServerRegString(trelStringView name);

// A value of at most 4 bytes read as a little-endian number (missing high
// bytes are 0), whatever its type; the default when the key or value is
// missing or the value is longer than 4 bytes.
uint32_t trel_GetRegDWORD(HKEY root, trelStringView subkey, trelStringView name, uint32_t defaultValue);
uint32_t trel_GetServerRegDWORD(trelStringView name, uint32_t defaultValue);

// Writes a string value (its UTF-16 code units, no terminator) under the
// server key, creating the key. On failure shows the system's text of the
// error in a message box captioned "Error" and returns false.
bool trel_SetServerRegString(trelStringView name, trelStringView value);
// Writes a string value under HKEY_LOCAL_MACHINE\subkey, creating the key;
// false on failure (no message).
bool trel_SetRegString(trelStringView subkey, trelStringView name, trelStringView value);
// Writes a 4-byte number under HKEY_LOCAL_MACHINE\subkey, creating the key;
// false when the key cannot be created or the value not written.
bool trel_SetRegDWORD(trelStringView subkey, trelStringView name, uint32_t value);
// Deletes a value of the server key: false when the key is missing or the
// registry cannot be written; true otherwise, also when the value was absent.
bool trel_DeleteServerRegValue(trelStringView name);

/*
 * Builds the server key path from a format and a release name, and wraps single registry queries
 * and writes with byte-level conversions. Strings are copied into a zeroed 512-byte buffer and
 * decoded as little-endian UTF-16 up to the first NUL; numbers are assembled from up to four
 * little-endian bytes. Writers go to HKEY_LOCAL_MACHINE; only the server string writer reports a
 * failure to the user, through a message box.
 */
#include "foundation/trelRegistryAccess.h"

#include "platform/trelWinErrorText.h"
#include "platform/trelFormat.h"
#include "platform/trelMessageBox.h"
#include "platform/trelTextConvert.h"

#include <cstring>

namespace {

// The reader's buffer: 256 UTF-16 units, of which the last always stays 0.
constexpr size_t kStringBufferBytes = 512;
// 510 bytes is at most 255 units, so the last two bytes of the buffer stay zero and always end the
// decode loop.
constexpr size_t kStringReadLimit = kStringBufferBytes - 2;

} // namespace

trelString trel_GetServerRegKey()
{
    return trel_Format(TREL_REG_SERVER_KEY_FORMAT, TREL_REG_PRODUCT_RELEASE);
}

trelString trel_GetRegString(HKEY root, trelStringView subkey, trelStringView name)
{
    std::string data;
    uint32_t type = REG_NONE;
    if (trelRegistry::QueryValue(root, subkey, name, &type, &data) != kWinErrorSuccess)
        return trelString();
    // A longer value, such as 256 characters (512 bytes), gives empty text rather than a truncated
    // one.
    if (data.size() > kStringReadLimit)
        return trelString();
    unsigned char buffer[kStringBufferBytes] = {};
    // The zero fill pairs an odd last byte with 0, so bytes 41 00 42 decode as "AB".
    std::memcpy(buffer, data.data(), data.size());
    trelString text;
    for (size_t i = 0; i + 1 < kStringBufferBytes; i += 2) {
        char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

trelString trel_GetServerRegString(trelStringView name)
{
    return trel_GetRegString(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), name);
}

uint32_t trel_GetRegDWORD(HKEY root, trelStringView subkey, trelStringView name, uint32_t defaultValue)
{
    std::string data;
    uint32_t type = REG_NONE;
    if (trelRegistry::QueryValue(root, subkey, name, &type, &data) != kWinErrorSuccess || data.size() > 4)
        return defaultValue;
    uint32_t value = 0;
    // Byte i is shifted by 8*i: bytes 41 00 42 00 give 0x00420041, fewer bytes leave the high
    // bytes 0, and no bytes give 0.
    for (size_t i = 0; i < data.size(); ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

uint32_t trel_GetServerRegDWORD(trelStringView name, uint32_t defaultValue)
{
    return trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), name, defaultValue);
}

bool trel_SetServerRegString(trelStringView name, trelStringView value)
{
    trelWinError err =
        trelRegistry::SetValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), name, REG_SZ, trel_ToUtf16LeBytes(value));
    if (err == kWinErrorSuccess)
        return true;
    // The box shows the system's text as the system gives it.
    trel_MessageBox(trel_GetSystemErrorText(err), u"Error", MB_OK | MB_ICONINFORMATION);
    return false;
}

bool trel_SetRegString(trelStringView subkey, trelStringView name, trelStringView value)
{
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, subkey, name, REG_SZ, trel_ToUtf16LeBytes(value)) ==
           kWinErrorSuccess;
}

bool trel_SetRegDWORD(trelStringView subkey, trelStringView name, uint32_t value)
{
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, subkey, name, REG_DWORD, std::string_view(bytes, 4)) ==
           kWinErrorSuccess;
}

bool trel_DeleteServerRegValue(trelStringView name)
{
    const trelString key = trel_GetServerRegKey();
    // Without the key the call fails, rather than counting the value as already absent.
    if (trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, key) != kWinErrorSuccess)
        return false;
    trelWinError err = trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, key, name);
    return err == kWinErrorSuccess || err == kWinErrorFileNotFound;
}

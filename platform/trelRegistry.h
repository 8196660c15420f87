#pragma once
// The registry of the local machine, kept in one text file in the .reg
// style. The file is named by the environment variable TREL_REGISTRY_FILE
// (default /etc/trelwise/registry.reg):
//
//   [HKEY_LOCAL_MACHINE\Software\Example]
//   "Text"="C:\\data\\"
//   "Number"=dword:0000001e
//   "Bytes"=hex:01,02,ff
//   "Other"=hex(7):41,00,00,00,00,00
//   @="the key's unnamed value"
//
// Each value keeps its type and its data as raw bytes, exactly as written:
// a string written as UTF-16 code units is stored as text when that form
// gives back the same bytes, otherwise in the hex(N) form; reading a value
// never checks its type, so a string read as a number gives its bytes.
// Key paths and value names are compared without regard to case and keep the
// case they were created with; keys and values keep their order. Lines the
// reader does not understand (comments, other forms) are kept as they stand.
//
// The file is UTF-8 (a byte-order mark is skipped) with LF or CRLF line
// ends, or UTF-16LE after its byte-order mark as a registry exported from
// Windows is: then its line ends are CRLF and a write keeps that form, so
// that the file stays one that Windows imports. A UTF-16 file that is not
// whole text (an unpaired surrogate, an odd last byte), or one in UTF-16BE,
// is read but never written: a change is refused with 13 and the damaged
// lines are among those not read.
//
// Readers read the whole file without a lock (writers replace it whole).
// Writers take the lock file "<file>.lock" across processes, read, change
// and replace the file atomically.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstdint>
#include <string>
#include <vector>

// The root keys.
enum class trelRegRoot : uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    Users = 0x80000003u,
    CurrentConfig = 0x80000005u,
};
using HKEY = trelRegRoot;
inline constexpr HKEY HKEY_CLASSES_ROOT = trelRegRoot::ClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = trelRegRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = trelRegRoot::LocalMachine;
inline constexpr HKEY HKEY_USERS = trelRegRoot::Users;
inline constexpr HKEY HKEY_CURRENT_CONFIG = trelRegRoot::CurrentConfig;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_LINK = 6;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

struct trelRegValue {
    trelString name; // empty for the key's unnamed value
    uint32_t type = REG_NONE;
    std::string data; // raw bytes
};

// A line of the registry file that was not read.
struct trelRegUnreadLine {
    size_t line = 0;  // from 1; for a value over several lines, its first
    std::string text; // the line as the file holds it (UTF-8), line end left out
};

class trelRegistry {
public:
    // The registry file (native path).
    static std::string GetFilePath();
    // The name of a root key as the file writes it ("HKEY_LOCAL_MACHINE").
    static trelString GetRootName(HKEY root);

    // Every call below takes a key path below the root ("Software\Example";
    // an empty path is the root itself). A missing key or value is 2.

    // 0 when the key exists (also when only keys below it are stored).
    [[nodiscard]] static trelWinError OpenKey(HKEY root, trelStringView subkey);
    // Creates the key when missing.
    [[nodiscard]] static trelWinError CreateKey(HKEY root, trelStringView subkey);
    [[nodiscard]] static trelWinError QueryValue(HKEY root, trelStringView subkey, trelStringView name, uint32_t* type,
                                                 std::string* data);
    // Writes the value, creating the key when missing. A name or key path
    // with a NUL or line break, or not valid UTF-16, is 87.
    [[nodiscard]] static trelWinError SetValue(HKEY root, trelStringView subkey, trelStringView name, uint32_t type,
                                               std::string_view data);
    // 2 when the key or the value is missing; nothing is written then.
    [[nodiscard]] static trelWinError DeleteValue(HKEY root, trelStringView subkey, trelStringView name);
    // The values of the key in their order.
    [[nodiscard]] static trelWinError EnumValues(HKEY root, trelStringView subkey, std::vector<trelRegValue>& values);
    // The names of the keys directly below the key, in the order the file
    // first names them (also keys that exist only because keys below them
    // are stored).
    [[nodiscard]] static trelWinError EnumKeys(HKEY root, trelStringView subkey, std::vector<trelString>& names);
    // Deletes the key with its values. A key that has keys below it is not
    // deleted (5); a missing key is 2; a root cannot be deleted (5).
    [[nodiscard]] static trelWinError DeleteKey(HKEY root, trelStringView subkey);

    // The lines of the file that are neither a key below a root, a value, a
    // comment (';'), an empty line nor, before the first key, the line that
    // names an export's form ("Windows Registry Editor Version 5.00",
    // "REGEDIT4"), in their order: they play no part in the keys. None when
    // the file is missing.
    [[nodiscard]] static trelWinError GetUnreadLines(std::vector<trelRegUnreadLine>& lines);
};

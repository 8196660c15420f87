#pragma once
// 8-bit text in a Windows code page: 1252 through the built-in table, 65001
// as UTF-8, every other code page through the C library's converter. 1200
// (UTF-16) is no 8-bit code page and is not handled here.
#include "platform/trelString.h"

#include <string>

// False when the code page is unknown to the converter or the bytes are not
// valid in it.
bool trel_CodePageToUtf16(uint32_t codePage, std::string_view bytes, trelString& text);
// False when the code page is unknown to the converter or a character
// cannot be held in it (nothing is replaced by '?').
bool trel_Utf16ToCodePage(uint32_t codePage, trelStringView text, std::string& bytes);

// True when the code page can be converted (1252, 65001, or known to the
// C library's converter).
bool trel_CodePageKnown(uint32_t codePage);

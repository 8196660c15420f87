#pragma once
// Conversions at the edges of the program: UTF-8 for the operating system,
// Windows-1252 for the 8-bit "ANSI code page" text of the stored formats,
// and UTF-16LE bytes for files and messages.
#include "platform/trelString.h"

// UTF-8 <-> UTF-16. Invalid sequences become U+FFFD; unpaired surrogates are
// written as U+FFFD too.
trelString trel_Utf8ToUtf16(std::string_view utf8);
std::string trel_Utf16ToUtf8(trelStringView text);

// Windows-1252 <-> UTF-16 through a built-in table. Bytes that the code page
// leaves undefined map to the control character of the same value, as the
// system conversion does. A character the code page cannot hold becomes '?';
// when lossy is given it is set to whether that happened.
trelString trel_AnsiToUtf16(std::string_view ansi);
std::string trel_Utf16ToAnsi(trelStringView text, bool* lossy = nullptr);
// One character; returns false (and '?') when it cannot be held.
bool trel_Utf16CharToAnsi(char16_t c, char& out);

// UTF-16LE bytes, two per code unit, no terminator.
std::string trel_ToUtf16LeBytes(trelStringView text);
// Reads UTF-16LE bytes; an odd last byte is dropped.
trelString trel_FromUtf16LeBytes(std::string_view bytes);

#pragma once
// Texts that describe the machine and the user in the usage log's header and
// period lines.
#include "platform/trelProcessInfo.h"
#include "platform/trelString.h"

#include <cstdint>

// The system text of a kernel version: "Linux %d.%d " and "%s (Build %d)"
// with the kernel's build text and the low 16 bits of its third number,
// every ';' turned into ':'.
trelString trel_FormatOSText(const trelOsVersion& version);
// The running system's text; false when the version cannot be read (the
// text is then empty).
bool trel_GetOSText(trelString& text);

// The browser version text from HKEY_LOCAL_MACHINE
// "Software\Microsoft\Internet Explorer": "Not present" without the key,
// the string "Version",
// else a text made from "Build" (see the body).
trelString trel_GetBrowserVersionText();

// The language name of a language id: "japanese", "french", ... "english".
trelString trel_GetLanguageName(uint16_t langId);
// The name of the user's default language.
trelString trel_GetLanguageName();

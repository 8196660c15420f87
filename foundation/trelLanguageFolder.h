#pragma once
// The folder of the resource library for the user's language: the program's
// folder + "\lang\" + the language's name, else its "\lang\english".
#include "platform/trelString.h"

#include <cstdint>

// Computed once and kept. Empty when neither folder exists; with
// showMessage a message box then says so.
trelString trel_GetLanguageFolder(bool showMessage);

// The language name of a Windows language id: 17 "japanese", 12 "french",
// 21 "polish", 4 "chinese" (sub-language 1) or "chinese-simplified" (2),
// 7 "german", 10 "spanish", 16 "italian", 25 "russian", 18 "korean",
// 5 "czech", 22 with sub-language 1 "portuguese-brazilian"; "english" for
// everything else and whenever useEnglish is set.
trelString trel_GetLanguageName(uint16_t langId, bool useEnglish);
// Whether the CAD application's per-user setting "Use English language" is
// on (in the first of its release keys that exists).
bool trel_UseEnglishLanguage();
// The folder for a program folder and language name, without the keeping.
trelString trel_FindLanguageFolder(trelStringView base, trelStringView language, bool showMessage);

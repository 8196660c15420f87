#pragma once
// The user's language as a Windows language id (primary language in the low
// 10 bits, sub-language above), read from the locale environment: the first
// set of LC_ALL, LC_MESSAGES and LANG ("ja_JP.UTF-8", "pt_BR", "zh_CN"...).
// "C", "POSIX" and an empty locale are US English (0x0409); a language not
// known here is 0x0400 (neutral, default sub-language).
#include <cstdint>
#include <string_view>

uint16_t trel_GetUserDefaultLangID();
// The same for one locale name.
uint16_t trel_LangIdFromLocaleName(std::string_view locale);

inline constexpr uint16_t trel_PrimaryLangId(uint16_t langId)
{
    return langId & 0x3FF;
}
inline constexpr uint16_t trel_SubLangId(uint16_t langId)
{
    return langId >> 10;
}

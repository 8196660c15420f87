/*
 * Turns a POSIX locale name into a 16-bit id packed as sub << 10 | primary, using two small
 * tables. trel_GetUserDefaultLangID takes the name from the first non-empty of LC_ALL, LC_MESSAGES
 * and LANG.
 */
#include "platform/trelLocale.h"

#include <cstdlib>
#include <string>

namespace {

struct Language {
    const char* code;
    uint16_t primary;
};
constexpr Language kLanguages[] = {
    {"zh", 0x04}, {"cs", 0x05}, {"de", 0x07}, {"en", 0x09}, {"es", 0x0A}, {"fr", 0x0C}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D},
};

struct Region {
    uint16_t primary;
    const char* country;
    uint16_t sub;
};
// Sub-languages that are not the default one (1) of their language.
constexpr Region kRegions[] = {
    {0x04, "TW", 1}, {0x04, "CN", 2}, {0x04, "HK", 3}, {0x04, "SG", 4}, {0x04, "MO", 5},
    {0x09, "GB", 2}, {0x09, "AU", 3}, {0x09, "CA", 4}, {0x16, "BR", 1}, {0x16, "PT", 2},
    {0x0C, "BE", 2}, {0x0C, "CA", 3}, {0x0C, "CH", 4}, {0x07, "CH", 2}, {0x07, "AT", 3},
};

} // namespace

uint16_t trel_LangIdFromLocaleName(std::string_view locale)
{
    // language[_COUNTRY][.codeset][@modifier]
    size_t end = locale.find_first_of(".@");
    if (end != std::string_view::npos)
        locale = locale.substr(0, end);
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return 0x0409;
    size_t sep = locale.find_first_of("_-");
    std::string_view language = locale.substr(0, sep);
    std::string_view country = sep == std::string_view::npos ? std::string_view() : locale.substr(sep + 1);
    uint16_t primary = 0;
    for (const auto& l : kLanguages)
        if (language == l.code)
            primary = l.primary;
    // An unknown language returns 0x0400, which is sub 1 with primary 0.
    if (primary == 0)
        return 0x0400;
    // Sub stays 1 unless kRegions lists the country for this language. The match is
    // case-sensitive, so "en_gb" keeps sub 1.
    uint16_t sub = 1;
    for (const auto& r : kRegions)
        if (r.primary == primary && country == r.country)
            sub = r.sub;
    // Chinese without a country is the simplified script.
    if (primary == 0x04 && country.empty())
        sub = 2;
    // For example, "de_AT" gives (3 << 10) | 0x07 = 0x0C07, and "en" alone gives (1 << 10) | 0x09
    // = 0x0409.
    return static_cast<uint16_t>((sub << 10) | primary);
}

uint16_t trel_GetUserDefaultLangID()
{
    // The first set, non-empty variable decides even if its language is unknown. When none is set,
    // the result is the value returned for "C".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return trel_LangIdFromLocaleName(v);
    }
    return 0x0409;
}

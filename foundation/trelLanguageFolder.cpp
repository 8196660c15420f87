/*
 * Picks the language resource folder: trel_GetLanguageName maps the user's default language id (or
 * english when the per-user registry setting asks for it) to a folder name,
 * trel_FindLanguageFolder tries that folder under the program's folder and then the english one,
 * and trel_GetLanguageFolder runs this once per process and keeps the result.
 */
#include "foundation/trelLanguageFolder.h"

#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelLocale.h"
#include "platform/trelMessageBox.h"
#include "platform/trelRegistry.h"

#include <mutex>

trelString trel_GetLanguageName(uint16_t langId, bool useEnglish)
{
    if (useEnglish)
        return u"english";
    uint16_t sub = trel_SubLangId(langId);
    switch (trel_PrimaryLangId(langId)) {
    case 17:
        return u"japanese";
    case 12:
        return u"french";
    case 21:
        return u"polish";
    case 4:
        // Chinese is chosen by sub-language; any other Chinese sub-language falls through to
        // english.
        if (sub == 1)
            return u"chinese";
        if (sub == 2)
            return u"chinese-simplified";
        break;
    case 7:
        return u"german";
    case 10:
        return u"spanish";
    case 16:
        return u"italian";
    case 25:
        return u"russian";
    case 18:
        return u"korean";
    case 5:
        return u"czech";
    case 22:
        if (sub == 1)
            return u"portuguese-brazilian";
        break;
    default:
        break;
    }
    return u"english";
}

bool trel_UseEnglishLanguage()
{
    static constexpr const char16_t* kReleases[] = {
        u"Software\\Marbleform\\Marbleform 2003",     u"Software\\Marbleform\\Marbleform 2002",
        u"Software\\Marbleform\\Marbleform 2001Plus", u"Software\\Marbleform\\Marbleform 2001",
        u"Software\\Marbleform\\Marbleform 2000",     u"Software\\Marbleform\\Marbleform 99",
    };
    // Keys are tried newest release first, and the first one that opens decides alone: a missing
    // or non-DWORD value there gives false without looking at older releases.
    for (const char16_t* key : kReleases) {
        if (trelRegistry::OpenKey(HKEY_CURRENT_USER, key) != kWinErrorSuccess)
            continue;
        uint32_t type = REG_NONE;
        std::string data;
        trelString general = trelString(key) + u"\\General";
        // The type is checked first so that only a REG_DWORD value is read as a number.
        if (trelRegistry::QueryValue(HKEY_CURRENT_USER, general, u"Use English language", &type, &data) !=
                kWinErrorSuccess ||
            type != REG_DWORD)
            return false;
        return trel_GetRegDWORD(HKEY_CURRENT_USER, general, u"Use English language", 0) != 0;
    }
    return false;
}

trelString trel_FindLanguageFolder(trelStringView base, trelStringView language, bool showMessage)
{
    trelString folder = trelString(base) + u"\\lang\\" + trelString(language);
    if (trel_DirectoryExists(folder))
        return folder;
    trelString english = trelString(base) + u"\\lang\\english";
    if (trel_DirectoryExists(english))
        return english;
    if (showMessage)
        trel_MessageBox(u"The " + folder + u" directory could not be found. \nYou may need to reinstall.", u"", MB_OK);
    return {};
}

trelString trel_GetLanguageFolder(bool showMessage)
{
    static std::once_flag once;
    static trelString folder;
    // Only the first call's showMessage counts; later calls return the kept folder, empty or not,
    // whatever they pass.
    std::call_once(once, [&] {
        trelString module;
        trel_GetClientModulePath(module);
        folder = trel_FindLanguageFolder(trel_GetFolderPart(module),
                                         trel_GetLanguageName(trel_GetUserDefaultLangID(), trel_UseEnglishLanguage()),
                                         showMessage);
    });
    return folder;
}

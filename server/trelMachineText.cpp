/*
 * Builds the texts that describe the machine for the usage log: the system text from the kernel
 * version, the browser version from two registry values, and a language name from a language id.
 * The registry helper reads a string value and trims it; trel_GetBrowserVersionText tries
 * "Version" first and falls back to "Build".
 */
#include "server/trelMachineText.h"

#include "platform/trelFormat.h"
#include "platform/trelLocale.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"

#include <string>

trelString trel_FormatOSText(const trelOsVersion& version)
{
    trelString text = u"Linux ";
    text += trel_Format(u"%d.%d ", version.major, version.minor);
    // Only the low 16 bits of build are shown: 0x1234567 becomes 17767.
    text += trel_Format(u"%S (Build %d)", version.version, version.build & 0xFFFF);
    // Each ';' in the text becomes ':'.
    for (char16_t& c : text)
        if (c == u';')
            c = u':';
    return text;
}

bool trel_GetOSText(trelString& text)
{
    trelOsVersion version;
    if (!trel_GetOsVersion(version)) {
        text.clear();
        return false;
    }
    text = trel_FormatOSText(version);
    return true;
}

namespace {

// A string value as text up to its first NUL; false when it is missing or
// not a string.
bool ReadStringValue(trelStringView key, trelStringView name, trelString& value, bool* present)
{
    uint32_t type = 0;
    std::string data;
    *present = trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, name, &type, &data) == kWinErrorSuccess;
    // 2 is accepted alongside REG_SZ; any other type counts as present but unreadable.
    if (!*present || (type != REG_SZ && type != 2 /* expandable string */))
        return false;
    if (data.size() > 1000) // the reader's buffer
        data.resize(1000);
    // Data is read as UTF-16LE, so an odd trailing byte is dropped before conversion.
    value = trel_FromUtf16LeBytes(data.substr(0, data.size() & ~size_t(1)));
    size_t nul = value.find(u'\0');
    if (nul != trelString::npos)
        value.resize(nul);
    return true;
}

} // namespace

trelString trel_GetBrowserVersionText()
{
    const trelStringView key = u"Software\\Microsoft\\Internet Explorer";
    if (trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, key) != kWinErrorSuccess)
        return u"Not present";
    trelString value;
    bool present = false;
    if (ReadStringValue(key, u"Version", value, &present))
        return value;
    // present tells the two failures apart: a non-string "Build" gives "Unreadable Build", a
    // missing one gives "No Version, No Build".
    if (!ReadStringValue(key, u"Build", value, &present))
        return present ? u"Unreadable Build" : u"No Version, No Build";
    size_t dot = value.find(u'.');
    if (dot != trelString::npos)
        value.resize(dot);
    // Example: "60002.1234" is cut at the dot to "60002", which has five digits, giving
    // "6.00.0002". "9600.16384" leaves four digits and gives "3.xx or less".
    if (value.size() >= 5)
        return value.substr(0, 1) + u".00." + value.substr(1);
    return u"3.xx or less";
}

trelString trel_GetLanguageName(uint16_t langId)
{
    const uint16_t sub = trel_SubLangId(langId);
    switch (trel_PrimaryLangId(langId)) {
    case 0x11:
        return u"japanese";
    case 0x0C:
        return u"french";
    case 0x15:
        return u"polish";
    case 0x05:
        return u"czech";
    case 0x07:
        return u"german";
    case 0x0A:
        return u"spanish";
    case 0x10:
        return u"italian";
    case 0x19:
        return u"russian";
    case 0x12:
        return u"korean";
    case 0x04:
        // Primary 0x04 is named only for sublanguages 1 and 2; any other sublanguage falls through
        // to "english", as does Portuguese other than sublanguage 1.
        if (sub == 1)
            return u"chinese";
        if (sub == 2)
            return u"chinese-simplified";
        break;
    case 0x16:
        if (sub == 1)
            return u"portuguese-brazilian";
        break;
    default:
        break;
    }
    return u"english";
}

trelString trel_GetLanguageName()
{
    return trel_GetLanguageName(trel_GetUserDefaultLangID());
}

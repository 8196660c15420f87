#include "foundation/trelSafeName.h"

#include "platform/trelCaseFold.h"

namespace {

constexpr size_t kMaxNameLength = 255;

// The device names the system reserves, with or without an extension; the
// system drops blanks before the extension ("con .txt" opens CON).
bool IsReservedDeviceName(trelStringView name)
{
    trelStringView base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    const trelString folded = trel_FoldCase(base);
    if (folded == u"con" || folded == u"prn" || folded == u"aux" || folded == u"nul" || folded == u"conin$" ||
        folded == u"conout$")
        return true;
    if (folded.size() == 4 && (folded.compare(0, 3, u"com") == 0 || folded.compare(0, 3, u"lpt") == 0)) {
        const char16_t digit = folded[3];
        // 1-9, and the superscripts one, two and three that the system also
        // takes for a port number.
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

// Marks that reorder the text shown after them, so that a name reads in a
// list as another name: the embeddings and overrides U+202A-U+202E and the
// isolates U+2066-U+2069.
bool IsBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code points that are never characters: U+FDD0-U+FDEF and the last two
// of every plane (given as the code point).
bool IsNoncharacter(char32_t cp)
{
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Whether every unit can stand in a name that is shown as one line: valid
// UTF-16, no control character, bidirectional control or noncharacter;
// with pathRules also none of the characters a path gives a meaning to.
bool UnitsAllowed(trelStringView name, bool pathRules)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;                 // C0, DEL, C1
        if (c >= 0xD800 && c <= 0xDBFF) { // needs its low half
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            if (IsNoncharacter(cp))
                return false;
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false; // a low half alone
        if (IsBidiControl(c) || IsNoncharacter(c))
            return false;
        if (!pathRules)
            continue;
        switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool LengthAllowed(trelStringView name)
{
    return !name.empty() && name.size() <= kMaxNameLength && name != u"." && name != u"..";
}

} // namespace

bool trel_IsSafeName(trelStringView name)
{
    if (!LengthAllowed(name) || !UnitsAllowed(name, true))
        return false;
    // The system drops a trailing dot or blank: "a." and "a " open "a", and
    // "con " opens CON.
    if (name.back() == u'.' || name.back() == u' ')
        return false;
    return !IsReservedDeviceName(name);
}

bool trel_IsPlainName(trelStringView name)
{
    return LengthAllowed(name) && UnitsAllowed(name, false);
}

bool trel_IsSafeRevisionLabel(trelStringView label)
{
    if (label.empty())
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = label.find(u'/', start);
        if (!trel_IsSafeName(label.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start)))
            return false;
        if (end == trelStringView::npos)
            return true;
        start = end + 1;
    }
}

bool trel_IsReservedDocFolderName(trelStringView folder)
{
    static constexpr const char16_t* kReserved[] = {u"tvxrc", u"obsolete", u"latest"};
    for (const char16_t* reserved : kReserved)
        if (trel_EqualsNoCase(folder, reserved))
            return true;
    return false;
}

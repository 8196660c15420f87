#include "foundation/trelSafeName.h"

#include "platform/trelCaseFold.h"

namespace {

constexpr size_t kMaxNameLength = 255;

// The device names the system reserves, with or without an extension.
bool IsReservedDeviceName(trelStringView name)
{
    trelStringView base = name.substr(0, name.find(u'.'));
    const trelString folded = trel_FoldCase(base);
    if (folded == u"con" || folded == u"prn" || folded == u"aux" || folded == u"nul") return true;
    if (folded.size() == 4 && (folded.compare(0, 3, u"com") == 0 || folded.compare(0, 3, u"lpt") == 0))
        return folded[3] >= u'1' && folded[3] <= u'9';
    return false;
}

} // namespace

bool trel_IsSafeName(trelStringView name)
{
    if (name.empty() || name.size() > kMaxNameLength || name == u"." || name == u"..") return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false; // C0, DEL, C1
        if (c >= 0xD800 && c <= 0xDBFF) {                         // needs its low half
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return false; // a low half alone
        switch (c) {
        case u'\\': case u'/': case u':': case u'<': case u'>':
        case u'"': case u'|': case u'?': case u'*':
            return false;
        default:
            break;
        }
    }
    return !IsReservedDeviceName(name);
}

bool trel_IsSafeRevisionLabel(trelStringView label)
{
    if (label.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = label.find(u'/', start);
        if (!trel_IsSafeName(label.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start)))
            return false;
        if (end == trelStringView::npos) return true;
        start = end + 1;
    }
}

bool trel_IsReservedDocFolderName(trelStringView folder)
{
    static constexpr const char16_t* kReserved[] = {u"tvxrc", u"obsolete", u"latest"};
    for (const char16_t* reserved : kReserved)
        if (trel_EqualsNoCase(folder, reserved)) return true;
    return false;
}

#include "foundation/trelSafeName.h"

bool trel_IsSafeName(trelStringView name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case u'\\': case u'/': case u':': case u'<': case u'>':
        case u'"': case u'|': case u'?': case u'*':
            return false;
        default:
            break;
        }
    }
    return true;
}

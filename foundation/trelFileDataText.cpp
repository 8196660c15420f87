#include "foundation/trelFileDataText.h"

#include <climits>

namespace {

void ReplaceAll(trelString& text, trelStringView from, char16_t to)
{
    size_t at = text.find(from);
    if (at == trelString::npos)
        return;
    trelString out;
    out.reserve(text.size());
    size_t start = 0;
    while (at != trelString::npos) {
        out.append(text, start, at - start);
        out.push_back(to);
        start = at + from.size();
        at = text.find(from, start);
    }
    out.append(text, start, trelString::npos);
    text.swap(out);
}

} // namespace

void trelFileDataText::AppendEscaped(trelStringView cell, trelString& out)
{
    size_t start = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
        const char16_t c = cell[i];
        if (c > u'#' || (c != u'\t' && c != u'#' && c != u'\n'))
            continue;
        out.append(cell.substr(start, i - start));
        out.append(c == u'\t' ? u"[\\t]" : c == u'#' ? u"[\\#]" : u"[\\n]");
        start = i + 1;
    }
    out.append(cell.substr(start));
}

bool trelFileDataText::MayHoldEscape(trelStringView cell)
{
    // An escape is four characters beginning with '['.
    if (cell.size() < 4)
        return false;
    const char16_t* p = cell.data();
    const char16_t* const end = p + cell.size() - 3;
    for (; p < end; ++p)
        if (*p == u'[')
            return true;
    return false;
}

void trelFileDataText::Unescape(trelString& cell)
{
    if (cell.find(u'[') == trelString::npos)
        return;
    ReplaceAll(cell, u"[\\t]", u'\t');
    ReplaceAll(cell, u"[\\n]", u'\n');
    ReplaceAll(cell, u"[\\#]", u'#');
}

int trelFileDataText::LeadingInt(trelStringView text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

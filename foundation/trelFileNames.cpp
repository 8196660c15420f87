/*
 * Pure text helpers over UTF-16 names: an invertible mapping between a document's file name and
 * its folder name, cuts of names at the last '.' and of paths at the last separator, an extension
 * parser that treats numbered copies such as a.dwg.3 specially, a sort key and a list of client
 * folder names.
 */
#include "foundation/trelFileNames.h"

#include "platform/trelCaseFold.h"

namespace {

// Renames between file and folder form: `dot` is the separator of the
// extension in the input form, `under` its stand-in in the output form.
trelString SwapSeparators(trelStringView name, char16_t dot, char16_t under)
{
    trelString out(name);
    size_t d = out.rfind(dot);
    size_t u = out.rfind(under);
    bool hasDot = d != trelString::npos;
    // The '_' characters from d on become '.' only when the last '_' follows the last '.' (or
    // there is no '.'), so that the mapping stays invertible, as the exhaustive test checks. For
    // a.b_c: d=1, u=3, so position 3 becomes '.', then position 1 becomes '_', giving a_b.c.
    bool later = u != trelString::npos && (!hasDot || u > d);
    if (later)
        for (size_t i = hasDot ? d : 0; i < out.size(); ++i)
            if (out[i] == under)
                out[i] = dot;
    if (hasDot)
        out[d] = under;
    return out;
}

// npos is the largest size_t, so a plain maximum would return npos whenever one kind of separator
// is missing; each missing case is handled first, then the later position wins.
size_t LastSeparator(trelStringView path)
{
    size_t b = path.rfind(u'\\');
    size_t f = path.rfind(u'/');
    if (b == trelStringView::npos)
        return f;
    if (f == trelStringView::npos)
        return b;
    return b > f ? b : f;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

trelString trel_FileNameToFolderName(trelStringView name)
{
    return SwapSeparators(name, u'.', u'_');
}

trelString trel_FolderNameToFileName(trelStringView name)
{
    return SwapSeparators(name, u'_', u'.');
}

void trel_SplitExtension(trelStringView name, trelString& base, trelString& ext)
{
    size_t d = name.rfind(u'.');
    if (d == trelStringView::npos) {
        base = trelString(name);
        ext.clear();
        return;
    }
    base = trelString(name.substr(0, d));
    ext = trelString(name.substr(d + 1));
}

trelString trel_GetExtension(trelStringView name)
{
    size_t d = name.rfind(u'.');
    if (d == trelStringView::npos)
        return {};
    return trelString(name.substr(d + 1));
}

trelString trel_RemoveExtension(trelStringView name)
{
    size_t d = name.rfind(u'.');
    if (d == trelStringView::npos)
        return trelString(name);
    return trelString(name.substr(0, d));
}

trelString trel_GetFileName(trelStringView path)
{
    size_t s = LastSeparator(path);
    if (s == trelStringView::npos)
        return trelString(path);
    return trelString(path.substr(s + 1));
}

trelString trel_GetFileExtension(trelStringView path)
{
    return trel_GetExtension(trel_GetFileName(path));
}

trelString trel_GetParentPath(trelStringView path)
{
    // The last '\' is preferred even when a '/' follows it: a/b\c/d.e gives a/b, where
    // trel_GetFolderPart gives a/b\c.
    size_t s = path.rfind(u'\\');
    if (s == trelStringView::npos)
        s = path.rfind(u'/');
    if (s == trelStringView::npos)
        return trelString(path);
    return trelString(path.substr(0, s));
}

trelString trel_GetFolderPart(trelStringView path)
{
    size_t s = LastSeparator(path);
    if (s == trelStringView::npos)
        return {};
    return trelString(path.substr(0, s));
}

int trel_ParseFileExtension(trelStringView name, trelString* ext, trelString* previous)
{
    if (ext)
        ext->clear();
    if (previous)
        previous->clear();
    size_t d = name.rfind(u'.');
    if (d == trelStringView::npos)
        return -1;
    // A name ending in '.' or whose last extension starts with a digit counts as numbered; only
    // the first character after the '.' is checked, so a.b.3x is numbered too.
    bool numbered = d + 1 == name.size() || IsDigit(name[d + 1]);
    // Guarded because d - 1 at d = 0 would wrap to npos and rfind would find d itself.
    size_t e = d > 0 ? name.rfind(u'.', d - 1) : trelStringView::npos;
    if (numbered && e != trelStringView::npos) {
        if (ext)
            *ext = trel_FoldCase(name.substr(e + 1, d - e)) + u"*";
        size_t f = e > 0 ? name.rfind(u'.', e - 1) : trelStringView::npos;
        if (previous && f != trelStringView::npos)
            *previous = trel_FoldCase(name.substr(f + 1, e - f));
        return static_cast<int>(e + 1);
    }
    if (ext)
        *ext = trel_FoldCase(name.substr(d + 1));
    if (previous && e != trelStringView::npos)
        *previous = trel_FoldCase(name.substr(e + 1, d - e - 1));
    return static_cast<int>(d + 1);
}

trelString trel_GetExtensionSortKey(trelStringView name)
{
    static constexpr char16_t kZs[] = u"zzzzzzzzzzzzzzzzzzzzz"; // 21
    trelString base, ext;
    trel_SplitExtension(name, base, ext);
    if (ext.empty())
        return trelString(u"aaaaa") + kZs + base;
    return ext + kZs + base;
}

void trel_GetClientFolderNames(int clientType, int platform, trelStringArray& names)
{
    if (clientType >= 1 && clientType <= 3) {
        if (platform == 3)
            names.push_back(u"client64");
        names.push_back(u"client");
    } else if (clientType == 4) {
        names.push_back(u"updater");
    }
}

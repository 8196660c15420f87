/*
 * Maps a file name to a CAD document type. It compares the case-folded extension, or the whole
 * file name when there is no extension, for exact equality against two fixed tables. On no match
 * it returns false with type 0.
 */
#include "datamgr/trelDocTypeFromName.h"

#include "platform/trelCaseFold.h"

namespace {

struct TypeName {
    const char16_t* text;
    int32_t type;
};

constexpr TypeName kExtensions[] = {
    {u"mbfprt", 1}, {u"prtdot", 1}, {u"mbflfp", 1}, {u"mbfblk", 1}, {u"prt", 1}, {u"mbfasm", 2},
    {u"asmdot", 2}, {u"asm", 2},    {u"mbfdrw", 3}, {u"drwdot", 3}, {u"drw", 3},
};

constexpr TypeName kRevisionFiles[] = {
    {u"_mbfprt", 1}, {u"_prtdot", 1}, {u"_mbfasm", 2}, {u"_asmdot", 2}, {u"_mbfdrw", 3}, {u"_drwdot", 3},
};

// A linear search for an exact match; 0 means the text is in neither table.
template <size_t N>
int32_t Find(const TypeName (&table)[N], const trelString& folded)
{
    for (const TypeName& entry : table)
        if (folded == entry.text)
            return entry.type;
    return 0;
}

} // namespace

bool trel_GetDocTypeFromName(trelStringView name, int32_t& type)
{
    type = 0;
    if (name.empty())
        return false;
    // Only the text after the last '\' or '/' is examined, so "a.mbfprt\x" has no extension and no
    // type.
    size_t slash = name.find_last_of(u"\\/");
    trelStringView fileName = slash == trelStringView::npos ? name : name.substr(slash + 1);
    size_t dot = fileName.rfind(u'.');
    if (dot != trelStringView::npos)
        type = Find(kExtensions, trel_FoldCase(fileName.substr(dot + 1)));
    else
        type = Find(kRevisionFiles, trel_FoldCase(fileName));
    return type != 0;
}

#pragma once
// Search paths: names joined by '/'.
//
// The parent path of a search's row or listed item: a prefix, then the names
// walked down to the item's parent (every name of the walk's path but the
// last), each followed by '/'; appended to path, which is sized once for it
// and for extra characters the caller appends after.
#include "platform/trelString.h"

#include <cstddef>
#include <vector>

inline void trel_AppendParentPath(trelString& path, trelStringView prefix, const std::vector<trelStringView>& names,
                                  size_t extra = 0)
{
    size_t length = path.size() + prefix.size() + extra;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        length += names[i].size() + 1;
    path.reserve(length);
    path += prefix;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        path += names[i];
        path += u'/';
    }
}

// The names of a path at each '/', empty ones kept ("a//b/" gives "a", "",
// "b", "").
inline trelStringArray trel_SplitSearchPath(trelStringView path)
{
    trelStringArray names;
    size_t begin = 0;
    for (;;) {
        const size_t slash = path.find(u'/', begin);
        names.emplace_back(path.substr(begin, slash == trelStringView::npos ? trelStringView::npos : slash - begin));
        if (slash == trelStringView::npos)
            return names;
        begin = slash + 1;
    }
}

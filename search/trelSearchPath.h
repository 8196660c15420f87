#pragma once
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

#pragma once
// The path steps the transaction journal and its recovery share, over
// Windows-form paths.
#include "platform/trelString.h"

// The name below the folder, with one '\\' between them.
inline trelString trel_JournalJoin(trelStringView folder, trelStringView name)
{
    trelString path(folder);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + trelString(name);
}

// The folder holding the entry (trailing '\\' of the entry ignored); empty
// for a path without a folder.
inline trelString trel_JournalParent(trelStringView path)
{
    size_t at = path.rfind(u'\\');
    while (at != trelStringView::npos && at + 1 == path.size() && at > 0) {
        path.remove_suffix(1);
        at = path.rfind(u'\\');
    }
    return at == trelStringView::npos ? trelString() : trelString(path.substr(0, at));
}

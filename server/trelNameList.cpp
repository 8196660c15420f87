/*
 * Matches a name, ignoring case, against the whole list text or any item between ';' and ','
 * separators.
 */
#include "server/trelNameList.h"

#include "platform/trelCaseFold.h"

bool trel_IsNameInList(trelStringView list, trelStringView name)
{
    if (list.empty())
        return false;
    const trelString folded = trel_FoldCase(name);
    if (trel_FoldCase(list) == folded)
        return true;
    size_t start = 0;
    // Using <= also tests the empty item after a trailing separator, so "Steel;" holds "".
    while (start <= list.size()) {
        size_t end = list.find_first_of(u";,", start);
        if (end == trelStringView::npos)
            end = list.size();
        if (trel_FoldCase(list.substr(start, end - start)) == folded)
            return true;
        start = end + 1;
    }
    return false;
}

#pragma once
// The revisions whose status one request has changed, per thread: the
// outermost scope on a thread starts an empty set, nested scopes (the
// set-status operations that status rules run from inside a status change)
// share it, and it is emptied when the outermost scope ends. The rules that
// change statuses mark each revision before they change it and leave alone
// a revision that is marked already, so rules that name each other stop.
#include "platform/trelString.h"

class trelStatusRequestScope {
public:
    trelStatusRequestScope();
    ~trelStatusRequestScope();
    trelStatusRequestScope(const trelStatusRequestScope&) = delete;
    trelStatusRequestScope& operator=(const trelStatusRequestScope&) = delete;

    // Marks the document's revision (an empty revision: the latest in the
    // document pool); false when it was marked already. Outside every scope
    // nothing is kept and the answer is true.
    static bool MarkChanged(trelStringView document, trelStringView revision);
    // Whether the calling thread is inside a scope.
    static bool IsOpen();
};

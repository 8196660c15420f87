#pragma once
// The visitor that the memory tree's search walks drive (find, find report,
// advanced find). A walk hands it every item it reaches and tells it when a
// level of children opens (EnterLevel with their number) and when finished
// levels may close (EnterLevel with 0).
//
// Thread-safety: a visitor belongs to one request.
#include "platform/trelString.h"

class trelMemTreeItem;

// Answers of Visit.
enum trelVisitResult : int {
    TREL_VISIT_NO_DESCEND = 0, // go on, but not below the item
    TREL_VISIT_CONTINUE = 1,
    TREL_VISIT_FOUND = 3,     // stop: found
    TREL_VISIT_STOPPED = 901, // stop: the user stopped the search or the result limit was reached
};

class trelMemTreeFunctionInterface {
public:
    virtual ~trelMemTreeFunctionInterface() = default;

    // skip: the item is hidden from the user (recorded, never tested).
    // outputPath, when given, receives the item's path.
    virtual int Visit(trelMemTreeItem* item, bool skip, bool allRevisions, bool allowDuplicates,
                      trelString* outputPath) = 0;
    virtual void EnterLevel(int) {}
    virtual void PushChild(trelMemTreeItem*) {}

protected:
    trelMemTreeFunctionInterface() = default;
};

#pragma once
// The query interface of the records that nest inside each other (document,
// check-in, revision, configuration, property, item and history records). A
// record deep in the tree asks for a value that only an ancestor knows (the
// document's name, the revision, the project, the enclosing configuration,
// the user); each record answers the keys it knows and passes the others to
// its parent. A parent pointer never owns.
#include "platform/trelString.h"
#include "records/QueryParams.h"

class QueryInfo {
public:
    virtual ~QueryInfo() = default;
    // The value, or the empty string when neither this record nor any
    // ancestor knows it.
    virtual trelString Query(QueryParams params) = 0;
    // Sets the parent and returns the previous one.
    virtual QueryInfo* SetQueryParent(QueryInfo* parent) = 0;
    virtual QueryInfo* GetQueryParent() = 0;
};

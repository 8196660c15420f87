#pragma once
// The rebuild of every project's "treeinfo.trel" from the document folders
// and the documents' own tables, run when the vault is validated at
// start-up, on the start-up thread, before the document pool and the memory
// tree are loaded.
//
// Row (10 cells): 0 document name, 1 "Number", 2 "Description", 3 latest
// revision, 4 owner, 5 "Status", 6 created and 7 modified time of the
// latest revision as the document pool keeps them, 8 standard-library type,
// 9 not-revision-managed marker.
#include "platform/trelString.h"

class trelFileData;
class trelStringSet;

class trelTreeInfo {
public:
    trelTreeInfo() = default;
    virtual ~trelTreeInfo() = default;

    // Rewrites the table of every project (its previous file kept as
    // "treeinfo.old.trel"). A project whose folder cannot be listed, whose
    // table cannot be copied aside or whose new table cannot be written keeps
    // its table; each is logged (ErrorA) and makes the result 0; else 1. A
    // stopping service throws error 18 after the current document.
    [[nodiscard]] int Build();
    // Appends the document's row to the table: 1; 0 (nothing appended) when
    // one of the document's tables exists but cannot be read.
    [[nodiscard]] int ProcessDoc(trelStringView document, trelStringView project, trelFileData& table);

private:
    // One project; false when its table was kept because of a failure.
    [[nodiscard]] bool BuildProject(const trelString& project, trelStringSet& seen);
};

#pragma once
// A project's table of its documents' custom-property values,
// "custom_properties.trel" in the project's table folder, so that a client's
// tree filter on a custom property needs no document's own properties table.
//
// Layout (n custom-property definitions, in their defined order; every row
// has n + 1 cells): row 0 the header (cell 0 empty, cells 1..n the property
// names); then one row per document: cell 0 the document name, cell k the
// document-level value of the property named in header cell k.
//
// The column of a property is its position in the definitions plus one: the
// callers hand in the definitions' name set (name -> position, without
// regard to case).
//
// No lock of its own: each caller changes its copy and writes it under the
// server lock it holds.
#include "foundation/trelFileData.h"
#include "foundation/trelStringSet.h"

class trelPropertyInfo;
class trelTreeInfoData;

class trelTreeCustomPropertyData : public trelFileData {
public:
    trelTreeCustomPropertyData() = default;
    ~trelTreeCustomPropertyData() override;

    // False, writing nothing, when two names are equal without regard to
    // case; otherwise gives an empty table its header row and writes the
    // names into cells 1..n of row 0.
    [[nodiscard]] bool SetHeader(const trelStringArray& names);
    // The names of header cells 1 onward (emptied first); the count, 0 for
    // a table without rows or with fewer than two columns.
    int GetHeader(trelStringArray& names) const;
    // Rebuilds the table when its header differs from the definitions'
    // names (compared without regard to case, position by position). 1.
    int ValidateSelf(trelStringView project, trelTreeInfoData* treeInfo, const trelStringSet* nameSet);
    // Refills the table from the project's treeinfo rows and each document's
    // properties table and writes it: 0 without a treeinfo table or name
    // set; 0 also when the file cannot be written (logged); else 1.
    [[nodiscard]] int Rebuild(trelStringView project, trelTreeInfoData* treeInfo, const trelStringSet* nameSet);
    // Stores the values of the names the set knows in the document's row
    // (made, with the lower-cased name, when missing); the count stored. 0
    // when the lists differ in length or the document name is empty. Does
    // not write the file.
    int SetDocumentValues(trelStringView document, const trelStringArray& names, const trelStringArray& values,
                          const trelStringSet& nameSet);
    // The same from a property list record (label and value of each entry);
    // 0 for a missing list.
    int SetDocumentProperties(trelStringView document, trelPropertyInfo* properties, const trelStringSet& nameSet);
    // Removes the first document row whose name matches without regard to
    // case; false when none does.
    [[nodiscard]] bool RemoveDocument(trelStringView document);
    // Appends a copy of the document's row to the target and removes it
    // here; false when there is no such row.
    [[nodiscard]] bool MoveDocument(trelStringView document, trelTreeCustomPropertyData& target);
    // Sets the name of the document's row; false when there is no such row.
    [[nodiscard]] bool RenameDocument(trelStringView oldName, trelStringView newName);
    // The first document row (after the header) named so, without regard
    // to case; -1 when none.
    int FindDocumentRow(trelStringView document) const;
};

#pragma once
// The item table of one kind of a document revision: the references,
// where-used, external references or external where-used table in the
// revision's folder ("references.trel", "whereused.trel",
// "ext_references.trel", "ext_whereused.trel").
//
// Each row has 8 cells: 0 item name, 1 item revision, 2 item configuration,
// 3 quantity, 4 parent configuration (the configuration of this table's own
// document that holds the link), 5 state, 6 is-library-document value, 7 link
// type (0 an ordinary item, 1 an attachment). The format version is kept in
// the header's index-column value; the current format is 4.
#include "foundation/trelFileData.h"

#include <cstdint>

class trelItemDataEntry;
struct trelResolvedItem;

class trelItemData : public trelFileData {
public:
    static constexpr int kColumns = 8;
    static constexpr int kVersion = 4;

    // An empty table bound to no file.
    trelItemData();
    // An empty table of the current version bound to the file of the kind
    // (1 to 4) in the revision's folder; the file is not read. The path stays
    // empty when it cannot be formed.
    trelItemData(trelStringView document, trelStringView revision, trelStringView project, int32_t kind);
    ~trelItemData() override;

    // The file of a kind in the revision's folder; with swap, kind 1 names
    // the where-used table and kind 2 the references table. Empty for an
    // empty document or revision, an unknown kind, a name that is not safe
    // or no vault root.
    static trelString GetItemDataPath(trelStringView document, trelStringView revision, trelStringView project,
                                      int32_t kind, bool swap = false);

    // Brings the table to version 4. An empty table only takes the mark (in
    // memory); a version-4 table is left alone. Version 1 (5 cells) gains
    // the state (1 when the row names a revision the document pool holds,
    // else 2) and becomes version 2 in memory; version 2 (6 cells) gains the
    // library value 0 and is written as version 3; version 3 gains the given
    // link type and is written as version 4. A table without a version mark
    // in the older layouts of the reference lists (6 cells: name, revision,
    // description, number, project, project description) or of the
    // where-used lists (5 cells: name, revision, number, description,
    // project) becomes one row per old row (name, revision, no
    // configuration, quantity 1, no parent configuration, state 1 when the
    // pool holds that revision, else 3, library value 0, the given link
    // type) and is written. A table in any other layout reads as empty and
    // is not written. An 8-cell table that lost its mark takes it again in
    // memory.
    void Upgrade(int32_t linkType);
    // The two last steps: true when the table is at the target version
    // afterwards (each writes the table when it changed it; a version-3 step
    // whose write fails answers false, so that the file keeps its bytes).
    [[nodiscard]] bool UpgradeToVersion3();
    [[nodiscard]] bool UpgradeToVersion4(int32_t linkType);

    // Appends one row of 8 cells; an empty name appends nothing (false).
    bool AddItem(trelStringView name, trelStringView revision, trelStringView configuration, int32_t quantity,
                 trelStringView parentConfiguration, int32_t state, int32_t libraryDoc, int32_t linkType);

    // The row into the entry; false, the entry untouched, for an invalid row.
    bool GetItem(trelItemDataEntry& entry, int row) const;
    // The row at the cursor, moving the cursor on when advance is set; false
    // at the end.
    bool GetItemAtCursor(trelItemDataEntry& entry, bool advance);
    bool GetNextItem(trelItemDataEntry& entry) { return GetItemAtCursor(entry, true); }
    // The row at the cursor with its item's display values, then the cursor
    // moves on; false at the end. A table that is not in the 8-cell layout
    // moves on without filling the record. A row that names a vault
    // document (state 1) that the pool no longer holds is repaired at once
    // (state 3, no revision) and the table written. The values are filled
    // for a row with a revision in state 1, or in state 2 when its document
    // is now a vault document that is not revision-managed; a configuration
    // without a Description or Number of its own takes the document's.
    bool GetNextResolvedItem(trelResolvedItem& item);

private:
    // Appends column 7 with the link type; the mark becomes 4.
    void AddLinkType(int32_t linkType);
    // A repair or upgrade whose write failed is logged; the rows in memory
    // keep it.
    void LogIfNotWritten(bool written) const;
};

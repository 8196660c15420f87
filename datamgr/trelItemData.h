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

    // Brings an older table to the current 8-column format in memory (the
    // file is not written; the caller's save writes it). Version 3 (7 cells)
    // gains the link type; version 2 (6 cells) the library value and the link
    // type; version 1 (5 cells) the state too (1 when the row names a
    // revision the document pool holds, else 2). A table without a version
    // mark in the older layouts of the reference lists (6 cells: name,
    // revision, description, number, project, project description) or of the
    // where-used lists (5 cells: name, revision, number, description,
    // project) becomes one row per old row: name, revision, no
    // configuration, quantity 1, no parent configuration, state 1 when the
    // pool holds that revision, else 3. Old rows take the given link type. A
    // table in any other layout is emptied (nothing in it can be read).
    void Upgrade(int32_t linkType);

    // Appends one row of 8 cells; an empty name appends nothing (false).
    bool AddItem(trelStringView name, trelStringView revision, trelStringView configuration, int32_t quantity,
                 trelStringView parentConfiguration, int32_t state, int32_t libraryDoc, int32_t linkType);
};

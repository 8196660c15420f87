#pragma once
// The document information that the searches read: a document record that
// loads its revisions, and each revision its properties and configurations,
// from the vault's tables the first time they are looked at (no reference
// lists). False, with the record untouched, when the document is not in the
// document pool.
#include "datamgr/trelSearchDocumentCache.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>

class trelDocumentInfo2;
class trelMemTreeItem;

bool trel_InitSearchDocumentInfo(trelStringView document, trelDocumentInfo2& record);

// What a search report's row shows of the item's document at the item's
// revision: its configuration names (each followed by ';') and its property
// list, read as trel_InitSearchDocumentInfo reads them; a revision the
// document does not have gives neither. Taken from the object manager's
// search document cache while it holds them, and kept there, when the object
// manager's data cache serves the reads (it tells the search cache of every
// change); the item keeps what it was given with the cache's stamp, and
// while that stamp holds takes it again without looking it up. Null for a
// document the document pool does not hold.
std::shared_ptr<const trelSearchDocumentCache::Part> trel_GetSearchRowPart(const trelMemTreeItem& item);

// What an item keeps of its last row part.
struct trelSearchRowMemo {
    std::shared_ptr<const trelSearchDocumentCache::Part> part;
    uint64_t stamp = 0; // the search document cache's, when the part was found or read
};

// The labels of the custom-property definitions whose System field is 0, in
// the definitions' order: the custom columns of the search reports.
trelStringArray trel_NonSystemCustomProperties();

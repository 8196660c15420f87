#pragma once
// What the records ask of the server core: the document type of a file name,
// a document's library-document value in the memory tree, and the basic
// values the document pool keeps for a document. The server core sets these
// when it starts; until then the records get the defaults given below.
#include "platform/trelString.h"

#include <cstdint>

struct trelDocumentBasics {
    trelString description;
    trelString number;
    trelString project;
};

struct trelRecordServices {
    // Document type number of a file name's extension; default 0 (none).
    int32_t (*getDocType)(trelStringView fileName) = nullptr;
    // Library-document value of a document in the memory tree, or the
    // default when the tree has no item of that name; default: the default.
    int32_t (*getLibraryDocFlag)(trelStringView document, int32_t defaultValue) = nullptr;
    // The document pool's description, number and project of a document;
    // false (values empty) when the pool does not hold it; default: false.
    bool (*getDocumentBasics)(trelStringView document, trelDocumentBasics& basics) = nullptr;
};

void trel_SetRecordServices(const trelRecordServices& services);

int32_t trel_RecordDocType(trelStringView fileName);
int32_t trel_RecordLibraryDocFlag(trelStringView document, int32_t defaultValue);
bool trel_RecordDocumentBasics(trelStringView document, trelDocumentBasics& basics);

#pragma once
// The raw-style bodies of the property and revision-bump requests, read as
// the other raw bodies are (trelRequestBodies.h: short or malformed bodies
// throw, nothing is reserved beyond the bytes received).
//
//   25  trelCustomPropertyBody  (text document, text revision, text property)
//   42  trelPropertyValuesBody  (text array documents, text array revisions,
//                                text array property names)
//   55  trelSetPropertiesBody   (text document, text revision, text
//                                configuration, text note, text array names,
//                                text array values)
//   56  trelBumpBody            (text document, text revision, text note)
//   57  trelArrayBumpBody       (text array documents, u32 automatic, u32
//                                update references, u32 not used, text
//                                revision, text note)
// 19, 27 and 35 take trelRevisionBody, 40 trelDocumentListBody and 58
// trelNameListBody.
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"

#include <cstdint>
#include <vector>

struct trelCustomPropertyBody {
    trelString document;
    trelString revision;
    trelString property;
    void Read(trelMfcArchive& ar);
};

struct trelPropertyValuesBody {
    trelStringArray documents;
    trelStringArray revisions;
    trelStringArray names;
    void Read(trelMfcArchive& ar);
};

struct trelSetPropertiesBody {
    trelString document;
    trelString revision;
    trelString configuration;
    trelString note;
    trelStringArray names;
    trelStringArray values;
    void Read(trelMfcArchive& ar);
};

struct trelBumpBody {
    trelString document;
    trelString revision;
    trelString note;
    void Read(trelMfcArchive& ar);
};

struct trelArrayBumpBody {
    trelStringArray documents;
    uint32_t automatic = 0;
    uint32_t updateReferences = 0;
    uint32_t unused = 0;
    trelString revision;
    trelString note;
    void Read(trelMfcArchive& ar);
};

// The codes above, ascending, and their reader (false for another code).
const std::vector<int32_t>& trel_PropertyBodyCodes();
[[nodiscard]] bool trel_ReadPropertyBody(int32_t code, trelMfcArchive& ar);

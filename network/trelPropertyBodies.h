#pragma once
// The raw-style bodies of the property and revision-bump requests, read as
// the other raw bodies are (trelRequestBodies.h: short or malformed bodies
// throw, nothing is reserved beyond the bytes received).
//
// Their codes are the rows of the request port's code table that name
// their readers (trelRequestPortWorker::Codes).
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

// The codes whose rows read one of these bodies, ascending, and their
// reader (false for another code).
const std::vector<int32_t>& trel_PropertyBodyCodes();
[[nodiscard]] bool trel_ReadPropertyBody(int32_t code, trelMfcArchive& ar);

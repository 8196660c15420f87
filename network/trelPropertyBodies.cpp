// The readers of the property and revision-bump request bodies.
#include "network/trelPropertyBodies.h"

void trelCustomPropertyBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    property = ar.ReadString();
}

void trelPropertyValuesBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(documents);
    ar.ReadStringArray(revisions);
    ar.ReadStringArray(names);
}

void trelSetPropertiesBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    configuration = ar.ReadString();
    note = ar.ReadString();
    ar.ReadStringArray(names);
    ar.ReadStringArray(values);
}

void trelBumpBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    note = ar.ReadString();
}

void trelArrayBumpBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(documents);
    automatic = ar.ReadUInt32();
    updateReferences = ar.ReadUInt32();
    unused = ar.ReadUInt32();
    revision = ar.ReadString();
    note = ar.ReadString();
}

const std::vector<int32_t>& trel_PropertyBodyCodes()
{
    static const std::vector<int32_t> codes = {25, 42, 55, 56, 57};
    return codes;
}

bool trel_ReadPropertyBody(int32_t code, trelMfcArchive& ar)
{
    switch (code) {
    case 25:
        trelCustomPropertyBody().Read(ar);
        return true;
    case 42:
        trelPropertyValuesBody().Read(ar);
        return true;
    case 55:
        trelSetPropertiesBody().Read(ar);
        return true;
    case 56:
        trelBumpBody().Read(ar);
        return true;
    case 57:
        trelArrayBumpBody().Read(ar);
        return true;
    default:
        return false;
    }
}

// The readers of the property and revision-bump request bodies.
#include "network/trelPropertyBodies.h"

#include "network/trelRequestBodies.h"
#include "network/trelRequestPortWorker.h"

#include <algorithm>
#include <iterator>

// Each Read takes its fields in declaration order straight off the archive, so the order of the
// fields here is the byte order of the body, with no check between reads.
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
    // The three 32-bit values sit between the document list and the revision. The third is read
    // like the others, because leaving it would shift the two strings after it by four bytes.
    automatic = ar.ReadUInt32();
    updateReferences = ar.ReadUInt32();
    unused = ar.ReadUInt32();
    revision = ar.ReadString();
    note = ar.ReadString();
}

const std::vector<int32_t>& trel_PropertyBodyCodes()
{
    // Built once, on the first call: the request port's table is scanned in its own order, and
    // each code is kept whose row's reader is one of these five instantiations.
    static const std::vector<int32_t> codes = [] {
        const trelBodyReader kPropertyReaders[] = {
            &trel_ReadBody<trelCustomPropertyBody>, &trel_ReadBody<trelPropertyValuesBody>,
            &trel_ReadBody<trelSetPropertiesBody>, &trel_ReadBody<trelBumpBody>, &trel_ReadBody<trelArrayBumpBody>};
        std::vector<int32_t> found;
        for (const trelRequestPortWorker::Code& row : trelRequestPortWorker::Codes())
            if (std::ranges::find(kPropertyReaders, row.read) != std::end(kPropertyReaders))
                found.push_back(row.code);
        return found;
    }();
    return codes;
}

bool trel_ReadPropertyBody(int32_t code, trelMfcArchive& ar)
{
    // The binary search needs the list in ascending order, which holds only as far as the table's
    // rows are in that order. A code not in the list returns false with nothing read; a listed
    // code is read through the shared table dispatch.
    return std::ranges::binary_search(trel_PropertyBodyCodes(), code) && trel_ReadRequestBody(code, ar);
}

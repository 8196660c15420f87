/*
 * Reads the update stamp of a CAD document, either from a project revision or from a plain path.
 * Both calls hand the same read description to the shared ZQ reader functions.
 */
#include "datamgr/trelGetUpdateStamp.h"

#include "datamgr/trelZqDocumentReader.h"

namespace {

// The log prefix, the default 0 given back when nothing can be read, and the lambda that takes the
// stamp from an opened document.
const trelZqDocumentRead kRead{u"trelGetUpdateStamp::GetUpdateStamp() -- ", 0,
                               [](trelZqDocument& doc, int32_t& value) { return doc.ReadUpdateStamp(value); }};

} // namespace

trelError trelGetUpdateStamp::Execute(trelStringView document, trelStringView revision, int32_t& stamp)
{
    return trel_ReadZqRevisionValue(document, revision, stamp, kRead);
}

trelError trelGetUpdateStamp::GetUpdateStamp(trelStringView path, int32_t& stamp)
{
    return trel_ReadZqDocumentValue(path, stamp, kRead);
}

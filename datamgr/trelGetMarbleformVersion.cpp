/*
 * Reads the version number of a CAD document, either from a project revision or from a plain path.
 * Both calls hand the same read description to the shared ZQ reader functions.
 */
#include "datamgr/trelGetMarbleformVersion.h"

#include "datamgr/trelZqDocumentReader.h"

namespace {

// The log prefix, the default -1 given back when nothing can be read, and the lambda that takes
// the version from an opened document.
const trelZqDocumentRead kRead{u"trelGetMarbleformVersion::GetMarbleformVersion() -- ", -1,
                               [](trelZqDocument& doc, int32_t& value) { return doc.ReadVersion(value); }};

} // namespace

trelError trelGetMarbleformVersion::Execute(trelStringView document, trelStringView revision, int32_t& version)
{
    return trel_ReadZqRevisionValue(document, revision, version, kRead);
}

trelError trelGetMarbleformVersion::GetMarbleformVersion(trelStringView path, int32_t& version)
{
    return trel_ReadZqDocumentValue(path, version, kRead);
}

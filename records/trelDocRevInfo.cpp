/*
 * Implements the archive object for one revision's six tables: a factory is registered under the
 * class name, the constructor allocates every table so the getters never return a missing object,
 * and one Serialize body writes or reads the tables in a fixed order.
 */
#include "records/trelDocRevInfo.h"

namespace {
trelMfcObject* CreateDocRevInfo()
{
    return new trelDocRevInfo;
}
} // namespace

// The class name and schema 1 that the archive records for objects of this class.
const trelMfcClass trelDocRevInfo::s_class = {"trelDocRevInfo", 1, &CreateDocRevInfo, nullptr};

namespace {
const trelMfcClassRegistration s_registration(trelDocRevInfo::s_class);
} // namespace

trelDocRevInfo::trelDocRevInfo()
    : m_pPropertyData(std::make_unique<trelPropertyData>()), m_pReferencesData(std::make_unique<trelFileData>()),
      m_pExtReferencesData(std::make_unique<trelFileData>()), m_pWhereUsedData(std::make_unique<trelFileData>()),
      m_pExtWhereUsedData(std::make_unique<trelFileData>()), m_pConfigData(std::make_unique<trelFileData>())
{
}

trelDocRevInfo::~trelDocRevInfo() = default;

void trelDocRevInfo::Serialize(trelMfcArchive& ar)
{
    // Storing and loading share these calls, so their order is the archive layout; reordering them
    // would make existing archives read into the wrong tables.
    m_pPropertyData->Serialize(ar);
    m_pReferencesData->Serialize(ar);
    m_pExtReferencesData->Serialize(ar);
    m_pWhereUsedData->Serialize(ar);
    m_pExtWhereUsedData->Serialize(ar);
    m_pConfigData->Serialize(ar);
}

void trelDocRevInfo::Dump(trelString& out) const
{
    // Only the property, references and where-used tables are dumped; the text ends with a line of
    // 33 dashes.
    out += u"Dump Output for trelDocRevInfo Object.\n";
    out += u"Contents of propertyData: \n";
    m_pPropertyData->DumpContents(out);
    out += u"Contents of referencesData: \n";
    m_pReferencesData->DumpContents(out);
    out += u"Contents of whereUsedData: \n";
    m_pWhereUsedData->DumpContents(out);
    out += u"End Diagnostics of trelDocRevInfo\n";
    out += trelString(33, u'-');
    out += u'\n';
}

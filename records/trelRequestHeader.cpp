/*
 * Defines the header's class record and its registration for archive loading, its constructors,
 * and the two field lists that set the order of its message and archive forms; the two lists match
 * in content and order.
 */
#include "records/trelRequestHeader.h"

#include "foundation/trelVersion.h"
#include "records/trelRecordArchive.h"

const trelMfcClass trelRequestHeader::s_class = {"trelRequestHeader", 1,
                                                 []() -> trelMfcObject* { return new trelRequestHeader(); }, nullptr};

namespace {
// Built during static initialization, so archive loading can make a trelRequestHeader from its
// class name.
const trelMfcClassRegistration g_registration(trelRequestHeader::s_class);
}

// Stamps a new header with this program's build code; the other ints start from their member
// initializers.
trelRequestHeader::trelRequestHeader() : m_nClientBuild(static_cast<int32_t>(trelVersion().GetBuildCode())) {}

trelRequestHeader::trelRequestHeader(const trelRequestHeader& other)
    : trelMfcObject(other), trelRecord(other), m_nRequestCode(other.m_nRequestCode), m_strProject(other.m_strProject),
      m_strPassword(other.m_strPassword), m_strUser(other.m_strUser), m_nClientBuild(other.m_nClientBuild),
      m_nClientType(other.m_nClientType)
{
}

trelRequestHeader::~trelRequestHeader() = default;

void trelRequestHeader::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"User", m_strUser);
    // kFieldSecret keeps the password's text out of field dumps, which show a placeholder instead.
    v.String(u"Password", m_strPassword, kFieldSecret);
    v.String(u"Project", m_strProject);
    v.Int(u"Request", m_nRequestCode);
    v.Int(u"Build", m_nClientBuild);
    v.Int(u"BodyLength", m_nBodyLength);
    v.Int(u"ClientType", m_nClientType);
}

void trelRequestHeader::DescribeArchiveFields(trelFieldVisitor& v)
{
    v.String(u"User", m_strUser);
    v.String(u"Password", m_strPassword, kFieldSecret);
    v.String(u"Project", m_strProject);
    v.Int(u"Request", m_nRequestCode);
    v.Int(u"Build", m_nClientBuild);
    v.Int(u"BodyLength", m_nBodyLength);
    v.Int(u"ClientType", m_nClientType);
}

// The same call writes or reads, depending on the archive it is given.
void trelRequestHeader::Serialize(trelMfcArchive& ar)
{
    trel_SerializeFields(ar, *this);
}

/*
 * Lists the find fields in message order and wraps the base Write and Read, catching only
 * XMLStoreException. It also maps a restriction keyword to its code.
 */
#include "records/trelRequestFind.h"

#include "foundation/XMLStoreException.h"
#include "platform/trelCaseFold.h"

#include <iterator>

void trelRequestFind::DescribeFields(trelFieldVisitor& v)
{
    DescribeRequestCode(v);
    v.String(u"search", m_strSearch);
    v.String(u"start", m_strStart);
    v.Int(u"restriction", m_nRestriction);
    v.String(u"custom_property", m_strCustomProperty);
    v.Bool(u"ignore_case", m_bIgnoreCase);
    v.Bool(u"exact_match", m_bExactMatch);
    v.Bool(u"direction", m_bDirection);
    v.Int(u"offset", m_nOffset);
    v.Int(u"display_info", m_nDisplayInfo);
    v.String(u"username", m_strUserName);
}

bool trelRequestFind::Write(XMLStore& store)
{
    try {
        return trelRequestInfo::Write(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}

bool trelRequestFind::Read(XMLStore& store)
{
    try {
        return trelRequestInfo::Read(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}

void trelRequestFind::SetRestrictionKeyword(trelStringView keyword)
{
    // The array position is the code. Index 0 is "any" and index 8 is "configuration", the same
    // order as trelFindRestriction.
    static const char16_t* const kKeywords[] = {u"any",   u"name",     u"number", u"description",  u"revision",
                                                u"owner", u"dispinfo", u"status", u"configuration"};
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(kKeywords)); ++code) {
        // Example: "Owner" matches index 5 and sets restriction 5. The custom property keeps its
        // earlier value.
        if (trel_EqualsNoCase(keyword, kKeywords[code])) {
            m_nRestriction = code;
            return;
        }
    }
    // Example: "Weight" matches no keyword, so the restriction becomes 9 and the custom property
    // holds "Weight" with its case kept.
    m_nRestriction = TREL_FIND_CUSTOM_PROPERTY;
    m_strCustomProperty.clear();
    m_strCustomProperty.assign(keyword);
}

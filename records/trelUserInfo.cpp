/*
 * Lists a user's fields for a trelFieldVisitor in message order, resets a user, and copies only
 * the texts from one user to another.
 */
#include "records/trelUserInfo.h"

void trelUserInfo::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"UserName", m_strUserName);
    v.String(u"DisplayName", m_strDisplayName);
    v.String(u"Email", m_strEmail);
    v.String(u"Comment", m_strComment);
    // Marked secret so that dumps leave the password out.
    v.String(u"Password", m_strPassword, kFieldSecret);
    v.String(u"CustomPropertyString", m_strCustomPropertyString);
    v.String(u"CustomPropertyFilter", m_strCustomPropertyFilter);
    v.Bool(u"IsAdmin", m_bIsAdmin);
}

// Assigns a default-constructed record, so every field goes back to its initial value.
void trelUserInfo::Clear()
{
    *this = trelUserInfo();
}

void trelUserInfo::CopyTextFields(const trelUserInfo& other)
{
    m_strUserName = other.m_strUserName;
    m_strDisplayName = other.m_strDisplayName;
    m_strEmail = other.m_strEmail;
    m_strComment = other.m_strComment;
    m_strPassword = other.m_strPassword;
    m_strCustomPropertyString = other.m_strCustomPropertyString;
    m_strCustomPropertyFilter = other.m_strCustomPropertyFilter;
}

#pragma once
// The record of one user account, as the user manager keeps it and as the
// user-information requests and the admin user services exchange it.
//
// Message (in this order): "UserName", "DisplayName", "Email", "Comment",
// "Password", "CustomPropertyString", "CustomPropertyFilter" (strings), then
// "IsAdmin" as a 32-bit integer (1 or 0 written; any value but 0 reads as
// true). The password is a secret: dumps never show it.
//
// Thread-safety: one thread at a time.
#include "platform/trelString.h"
#include "records/trelRecord.h"

class trelUserInfo : public trelRecord {
public:
    // Seven empty texts, IsAdmin false.
    trelUserInfo() = default;
    trelUserInfo(const trelUserInfo&) = default;
    trelUserInfo& operator=(const trelUserInfo&) = default;
    ~trelUserInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override;

    // Every text empty, IsAdmin false.
    void Clear();
    // Copies the seven texts of another record (IsAdmin stays).
    void CopyTextFields(const trelUserInfo& other);

    trelString GetUserName() const { return m_strUserName; }
    trelString GetDisplayName() const { return m_strDisplayName; }
    trelString GetEmail() const { return m_strEmail; }
    trelString GetComment() const { return m_strComment; }
    trelString GetPassword() const { return m_strPassword; }
    trelString GetCustomPropertyString() const { return m_strCustomPropertyString; }
    trelString GetCustomPropertyFilter() const { return m_strCustomPropertyFilter; }
    bool GetIsAdmin() const { return m_bIsAdmin; }

    void SetUserName(trelStringView value) { m_strUserName = trelString(value); }
    void SetDisplayName(trelStringView value) { m_strDisplayName = trelString(value); }
    void SetEmail(trelStringView value) { m_strEmail = trelString(value); }
    void SetComment(trelStringView value) { m_strComment = trelString(value); }
    void SetPassword(trelStringView value) { m_strPassword = trelString(value); }
    void SetCustomPropertyString(trelStringView value) { m_strCustomPropertyString = trelString(value); }
    void SetCustomPropertyFilter(trelStringView value) { m_strCustomPropertyFilter = trelString(value); }
    void SetIsAdmin(bool value) { m_bIsAdmin = value; }

private:
    trelString m_strUserName;
    trelString m_strDisplayName;
    trelString m_strEmail;
    trelString m_strComment;
    trelString m_strPassword;
    trelString m_strCustomPropertyString;
    trelString m_strCustomPropertyFilter;
    bool m_bIsAdmin = false;
};

#pragma once
// The record of one user (request 47; the admin port builds it with 1053).
// Message: "User" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetUserInfo : public trelRequestInfo {
public:
    explicit trelRequestGetUserInfo(int32_t requestCode = 47) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

    void DescribeFields(trelFieldVisitor& v) override { v.String(u"User", m_strUser); }

    const trelString& GetUser() const { return m_strUser; }
    void SetUser(trelStringView value) { m_strUser = trelString(value); }

private:
    int32_t m_nRequestCode;
    trelString m_strUser;
};

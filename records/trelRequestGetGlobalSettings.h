#pragma once
// The vault-wide settings (request 29; the admin port builds it with 1035).
// Valid only with one of those two codes.
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetGlobalSettings : public trelRequestInfo {
public:
    explicit trelRequestGetGlobalSettings(int32_t requestCode = 29) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return m_nRequestCode == 29 || m_nRequestCode == 1035; }

private:
    int32_t m_nRequestCode;
};

#pragma once
// The property-name mapping of the other documents (request 78; the admin
// port builds it with 1059).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetOleMappingInfo : public trelRequestInfo {
public:
    explicit trelRequestGetOleMappingInfo(int32_t requestCode = 78) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

private:
    int32_t m_nRequestCode;
};

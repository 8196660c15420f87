#pragma once
// The property-name mapping of the CAD files (request 77; the admin port
// builds it with 1061).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetZqMappingInfo : public trelRequestInfo {
public:
    explicit trelRequestGetZqMappingInfo(int32_t requestCode = 77) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

private:
    int32_t m_nRequestCode;
};

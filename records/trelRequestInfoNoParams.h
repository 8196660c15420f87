#pragma once
// A request that carries nothing but its code, given at construction (for
// example 74, the groups, and 106, the revision-scheme positions).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestInfoNoParams : public trelRequestInfo {
public:
    explicit trelRequestInfoNoParams(int32_t requestCode) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

private:
    int32_t m_nRequestCode;
};

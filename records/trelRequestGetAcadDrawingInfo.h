#pragma once
// The drawing title-block settings (request 71; the admin port builds it with
// 1051).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetAcadDrawingInfo : public trelRequestInfo {
public:
    explicit trelRequestGetAcadDrawingInfo(int32_t requestCode = 71) : m_nRequestCode(requestCode) {}

    int32_t GetRequestType() override { return m_nRequestCode; }
    bool IsValid() override { return true; }

private:
    int32_t m_nRequestCode;
};

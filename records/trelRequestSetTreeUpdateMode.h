#pragma once
// Sets how the client's tree is updated (request 80). Valid with mode 1 or 2.
// Message: "Request", "Mode" int.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestSetTreeUpdateMode : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 80;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return m_nMode == 1 || m_nMode == 2; }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.Int(u"Mode", m_nMode);
    }

    int32_t GetMode() const { return m_nMode; }
    void SetMode(int32_t value) { m_nMode = value; }

private:
    int32_t m_nMode = 0;
};

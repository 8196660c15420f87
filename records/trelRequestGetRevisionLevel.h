#pragma once
// The level of a revision label in the vault's scheme (request 84). Valid
// with a revision.
// Message: "Request", "Rev" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetRevisionLevel : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 84;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strRev.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Rev", m_strRev);
    }

    const trelString& GetRev() const { return m_strRev; }
    void SetRev(trelStringView value) { m_strRev = trelString(value); }

private:
    trelString m_strRev;
};

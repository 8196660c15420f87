#pragma once
// The stamp of a CAD document's file (request 83).
// Message: "Request" (int), "Doc" string, "Rev" string. Valid with both.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetUpdateStamp : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 83;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty() && !m_strRev.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    const trelString& GetRev() const { return m_strRev; }
    void SetRev(trelStringView value) { m_strRev = trelString(value); }

private:
    trelString m_strDoc;
    trelString m_strRev;
};

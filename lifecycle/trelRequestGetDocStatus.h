#pragma once
// The status of a document revision (request 82).
// Message: "Doc", "Rev" (strings; an empty revision means the latest). This
// request's message carries no request code.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetDocStatus : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 82;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    const trelString& GetRev() const { return m_strRev; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    void SetRev(trelStringView value) { m_strRev = trelString(value); }

private:
    trelString m_strDoc;
    trelString m_strRev;
};

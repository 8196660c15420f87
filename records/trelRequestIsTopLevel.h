#pragma once
// Whether a document is used by no other (request 76). Valid with a document.
// Message: "Request", "Doc" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestIsTopLevel : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 76;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Doc", m_strDoc);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }

private:
    trelString m_strDoc;
};

#pragma once
// The user's access to a document (request 113). Valid with a document.
// Message: "Doc" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetDocAccessInfo : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 113;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override { v.String(u"Doc", m_strDoc); }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }

private:
    trelString m_strDoc;
};

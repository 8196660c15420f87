#pragma once
// The preview image of a document revision and configuration (request 13).
// Valid with a document. A store failure makes Write or Read return false.
// Message: "Request", "Doc" string, "Rev" string, "Config" string.
#include "records/trelCatchingRequestInfo.h"

#include <cstdint>

class trelRequestGetPreviewBitmap : public trelCatchingRequestInfo {
public:
    static constexpr int32_t kRequestCode = 13;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
        v.String(u"Config", m_strConfig);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    const trelString& GetRev() const { return m_strRev; }
    void SetRev(trelStringView value) { m_strRev = trelString(value); }
    const trelString& GetConfig() const { return m_strConfig; }
    void SetConfig(trelStringView value) { m_strConfig = trelString(value); }

private:
    trelString m_strDoc;
    trelString m_strRev;
    trelString m_strConfig;
};

/*
 * Carries the document, revision and configuration of a property lookup. Unlike the preview
 * request, whose string fields are the same, it writes no request code.
 */
#pragma once
// The properties of a document revision and configuration (request 79).
// Valid with a document.
// Message: "Doc" string, "Rev" string, "Config" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetPropertyInfo : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 79;

    int32_t GetRequestType() override { return kRequestCode; }
    // Only the document is checked, so an empty revision or configuration still passes.
    bool IsValid() override { return !m_strDoc.empty(); }

    // Fields go Doc, Rev, Config, with no DescribeRequestCode call before them.
    void DescribeFields(trelFieldVisitor& v) override
    {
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

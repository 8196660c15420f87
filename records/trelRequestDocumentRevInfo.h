#pragma once
// One revision of a document with its configurations (request 92). Valid
// with a document. A store failure makes Write or Read return false.
// Message: "Doc" string, "Rev" string.
#include "records/trelCatchingRequestInfo.h"

#include <cstdint>

class trelRequestDocumentRevInfo : public trelCatchingRequestInfo {
public:
    static constexpr int32_t kRequestCode = 92;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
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

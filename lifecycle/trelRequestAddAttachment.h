#pragma once
// Attach a document to other documents (request 109).
// Message: "Request" (109), "DocToAttach" (string), "AttachToDocuments"
// (string array). Valid with a document to attach and at least one target.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestAddAttachment : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 109;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDocToAttach.empty() && !m_arrAttachToDocuments.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"DocToAttach", m_strDocToAttach);
        v.StringArray(u"AttachToDocuments", m_arrAttachToDocuments);
    }

    trelString GetDocToAttach() const { return m_strDocToAttach; }
    const trelStringArray& GetAttachToDocuments() const { return m_arrAttachToDocuments; }
    void SetDocToAttach(trelStringView value) { m_strDocToAttach = trelString(value); }
    void SetAttachToDocuments(trelStringArray value) { m_arrAttachToDocuments = std::move(value); }

private:
    trelString m_strDocToAttach;
    trelStringArray m_arrAttachToDocuments;
};

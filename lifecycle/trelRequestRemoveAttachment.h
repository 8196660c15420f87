#pragma once
// Remove the link between an attached document and one document it is
// attached to (request 110).
// Message: "Request" (110), "DocToRemove", "RemoveFromDocument" (strings).
// Valid when both are given.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestRemoveAttachment : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 110;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDocToRemove.empty() && !m_strRemoveFromDocument.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"DocToRemove", m_strDocToRemove);
        v.String(u"RemoveFromDocument", m_strRemoveFromDocument);
    }

    trelString GetDocToRemove() const { return m_strDocToRemove; }
    trelString GetRemoveFromDocument() const { return m_strRemoveFromDocument; }
    void SetDocToRemove(trelStringView value) { m_strDocToRemove = trelString(value); }
    void SetRemoveFromDocument(trelStringView value) { m_strRemoveFromDocument = trelString(value); }

private:
    trelString m_strDocToRemove;
    trelString m_strRemoveFromDocument;
};

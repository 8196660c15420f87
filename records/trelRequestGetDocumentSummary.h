/*
 * Carries the name of the document whose summary is asked for, written after the request code.
 */
#pragma once
// The summary of one document (request 12).
// Message: "Request", "Name" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetDocumentSummary : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 12;

    int32_t GetRequestType() override { return kRequestCode; }
    // Valid even with an empty name, because no field is checked.
    bool IsValid() override { return true; }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Name", m_strName);
    }

    const trelString& GetName() const { return m_strName; }
    void SetName(trelStringView value) { m_strName = trelString(value); }

private:
    trelString m_strName;
};

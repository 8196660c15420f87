/*
 * Holds the document and owner names of request 100 and lists them for the field visitor.
 */
#pragma once
// Gives a document to an owner (request 100). Valid with both.
// Message: "Doc" string, "Owner" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestSetOwnership : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 100;

    int32_t GetRequestType() override { return kRequestCode; }
    // Both names must be non-empty for the request to be valid.
    bool IsValid() override { return !m_strDoc.empty() && !m_strOwner.empty(); }

    // No request code is listed, unlike requests that call DescribeRequestCode; the message holds
    // just the two strings, Doc first.
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Doc", m_strDoc);
        v.String(u"Owner", m_strOwner);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    const trelString& GetOwner() const { return m_strOwner; }
    void SetOwner(trelStringView value) { m_strOwner = trelString(value); }

private:
    trelString m_strDoc;
    trelString m_strOwner;
};

#pragma once
// Validate one new status for each of several documents (request 104).
// Message: "Docs", "Statuses" (string arrays, one status per document).
// This request's message carries no request code.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestArrayValidateStatusValue : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 104;

    int32_t GetRequestType() override { return kRequestCode; }
    // Both lists of the same, non-zero length.
    bool IsValid() override { return !m_arrDocs.empty() && m_arrDocs.size() == m_arrStatuses.size(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        v.StringArray(u"Docs", m_arrDocs);
        v.StringArray(u"Statuses", m_arrStatuses);
    }

    const trelStringArray& GetDocs() const { return m_arrDocs; }
    const trelStringArray& GetStatuses() const { return m_arrStatuses; }
    void SetDocs(const trelStringArray& values) { m_arrDocs = values; }
    void SetStatuses(const trelStringArray& values) { m_arrStatuses = values; }

private:
    trelStringArray m_arrDocs;
    trelStringArray m_arrStatuses;
};

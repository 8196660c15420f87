#pragma once
// The statuses that each of several documents may take (request 105).
// Message: "Docs" (string array). This request's message carries no request
// code.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestArrayValidStatuses : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 105;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_arrDocs.empty(); }

    void DescribeFields(trelFieldVisitor& v) override { v.StringArray(u"Docs", m_arrDocs); }

    const trelStringArray& GetDocs() const { return m_arrDocs; }
    void SetDocs(const trelStringArray& values) { m_arrDocs = values; }

private:
    trelStringArray m_arrDocs;
};

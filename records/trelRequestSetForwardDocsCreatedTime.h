#pragma once
// Created times of forward documents (request 72): documents, their
// configurations, and one time (32-bit seconds) per document.
//
// Message: "Request", "Docs" and "Configs" (string arrays), then one
// "CTime" int for each document. Valid with documents and a time for each,
// or with neither.
#include "records/trelRequestInfo.h"

#include <cstdint>
#include <vector>

class trelRequestSetForwardDocsCreatedTime : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 72;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override;

    void DescribeFields(trelFieldVisitor& v) override;

    // False (nothing changed) when the documents or the configurations are
    // empty, or fewer times than documents are given; else copies the
    // documents, the configurations and one time per document.
    bool Set(const trelStringArray& documents, const std::vector<int32_t>& times,
             const trelStringArray& configurations);

    const trelStringArray& GetDocs() const { return m_arrDocs; }
    const trelStringArray& GetConfigs() const { return m_arrConfigs; }
    const std::vector<int32_t>& GetTimes() const { return m_times; }

private:
    trelStringArray m_arrDocs;
    trelStringArray m_arrConfigs;
    std::vector<int32_t> m_times;
};

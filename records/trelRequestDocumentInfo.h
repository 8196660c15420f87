#pragma once
// The document-information request (code 60): the document and whether only
// the latest revision is wanted. Message form, with no request code: "Doc"
// (string), "LatestOnly" (int 0 or 1). A store failure while writing or
// reading gives false.
#include "records/trelRequestInfo.h"

class trelRequestDocumentInfo : public trelRequestInfo {
public:
    trelRequestDocumentInfo() = default;
    ~trelRequestDocumentInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override;
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;
    int32_t GetRequestType() override { return 60; }
    bool IsValid() override { return !m_strDoc.empty(); }

    trelString m_strDoc;
    bool m_bLatestOnly = false;
};

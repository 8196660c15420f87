/*
 * Holds the document, revision and project of a where-used query and lists them after the request
 * code to the field visitor, which sets the message order for both writing and reading; only the
 * document is required.
 */
#pragma once
// The documents that use a document revision (request 112). Valid with a
// document.
// Message: "Request", "Doc" string, "Rev" string, "Project" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetWhereUsed : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 112;

    int32_t GetRequestType() override { return kRequestCode; }
    // Only the document decides validity, so an empty revision or project still passes.
    bool IsValid() override { return !m_strDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        // The records test expects Doc, Rev, Project after code 112, and a cut string makes Read
        // throw here rather than return false.
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
        v.String(u"Project", m_strProject);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    const trelString& GetRev() const { return m_strRev; }
    void SetRev(trelStringView value) { m_strRev = trelString(value); }
    const trelString& GetProject() const { return m_strProject; }
    void SetProject(trelStringView value) { m_strProject = trelString(value); }

private:
    trelString m_strDoc;
    trelString m_strRev;
    trelString m_strProject;
};

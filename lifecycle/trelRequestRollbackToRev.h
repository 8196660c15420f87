#pragma once
// Roll a document back to one of its revisions (request 102).
// Message: "Request" (102), "Project", "Doc", "Rev" (strings). The project
// is carried but not used: the document's project comes from the document
// pool.
//
// Thread-safety: a plain value; one thread at a time.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestRollbackToRev : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 102;

    trelRequestRollbackToRev() = default;
    trelRequestRollbackToRev(trelStringView project, trelStringView document, trelStringView revision)
        : m_strProject(project), m_strDoc(document), m_strRev(revision)
    {
    }

    int32_t GetRequestType() override { return kRequestCode; }
    // Something to name: any of the three fields given.
    bool IsValid() override { return !m_strDoc.empty() || !m_strProject.empty() || !m_strRev.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Project", m_strProject);
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
    }

    const trelString& GetProject() const { return m_strProject; }
    const trelString& GetDoc() const { return m_strDoc; }
    const trelString& GetRev() const { return m_strRev; }

private:
    trelString m_strProject;
    trelString m_strDoc;
    trelString m_strRev;
};

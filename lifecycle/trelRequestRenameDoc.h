#pragma once
// Rename a document within its project (request 70).
// Message: "Request" (70), "Project", "Doc", "NewDoc" (strings). Project is
// carried but not used: the document's project is the pool's. Valid when
// Doc and NewDoc are both given.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestRenameDoc : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 70;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty() && !m_strNewDoc.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Project", m_strProject);
        v.String(u"Doc", m_strDoc);
        v.String(u"NewDoc", m_strNewDoc);
    }

    trelString GetProject() const { return m_strProject; }
    trelString GetDoc() const { return m_strDoc; }
    trelString GetNewDoc() const { return m_strNewDoc; }
    void SetProject(trelStringView value) { m_strProject = trelString(value); }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    void SetNewDoc(trelStringView value) { m_strNewDoc = trelString(value); }

private:
    trelString m_strProject;
    trelString m_strDoc;
    trelString m_strNewDoc;
};

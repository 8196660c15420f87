#pragma once
// Archive revisions (request 64, admin 64).
// Message: "Request" (64), "Project", "Doc" (strings), "Revs" and
// "ArchiveData" (string arrays). With Doc given, Revs names the document's
// revisions to archive; with Doc empty, ArchiveData lists the project's
// documents in groups (trelRevisionGroups.h).
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestDeleteRev : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 64;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty() || !m_strProject.empty() || !m_arrArchiveData.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Project", m_strProject);
        v.String(u"Doc", m_strDoc);
        v.StringArray(u"Revs", m_arrRevs);
        v.StringArray(u"ArchiveData", m_arrArchiveData);
    }

    trelString GetDoc() const { return m_strDoc; }
    trelString GetProject() const { return m_strProject; }
    const trelStringArray& GetRevs() const { return m_arrRevs; }
    const trelStringArray& GetArchiveData() const { return m_arrArchiveData; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    void SetProject(trelStringView value) { m_strProject = trelString(value); }
    void SetRevs(trelStringArray value) { m_arrRevs = std::move(value); }
    void SetArchiveData(trelStringArray value) { m_arrArchiveData = std::move(value); }

private:
    trelString m_strProject;
    trelString m_strDoc;
    trelStringArray m_arrRevs;
    trelStringArray m_arrArchiveData;
};

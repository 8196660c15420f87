#pragma once
// Archive and restore data (admin 1062).
// Message: "Request" (1062), "Project", "Doc" (strings), "ArchiveData" and
// "RestoreData" (string arrays, carried but not used by the server). Doc
// names one document to list; with Doc empty, Project names the project
// whose documents are listed. Every request is valid: one naming neither
// is answered with an empty listing.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestRevData : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 1062;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return true; }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Project", m_strProject);
        v.String(u"Doc", m_strDoc);
        v.StringArray(u"ArchiveData", m_arrArchiveData);
        v.StringArray(u"RestoreData", m_arrRestoreData);
    }

    trelString GetDoc() const { return m_strDoc; }
    trelString GetProject() const { return m_strProject; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    void SetProject(trelStringView value) { m_strProject = trelString(value); }

private:
    trelString m_strProject;
    trelString m_strDoc;
    trelStringArray m_arrArchiveData;
    trelStringArray m_arrRestoreData;
};

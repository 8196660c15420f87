#pragma once
// Restore revisions (request 73, admin 73).
// Message: "Request" (73), "Project", "Doc" (strings), "Revs",
// "RestoreData" and "MissingDirs" (string arrays). With Doc given, Revs
// names the document's archived revisions; with Doc empty, RestoreData
// lists the project's documents in groups (trelRevisionGroups.h).
// MissingDirs travels with the request but the server does not use it.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestRestoreRev : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 73;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDoc.empty() || !m_strProject.empty() || !m_arrRestoreData.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Project", m_strProject);
        v.String(u"Doc", m_strDoc);
        v.StringArray(u"Revs", m_arrRevs);
        v.StringArray(u"RestoreData", m_arrRestoreData);
        v.StringArray(u"MissingDirs", m_arrMissingDirs);
    }

    trelString GetDoc() const { return m_strDoc; }
    trelString GetProject() const { return m_strProject; }
    const trelStringArray& GetRevs() const { return m_arrRevs; }
    const trelStringArray& GetRestoreData() const { return m_arrRestoreData; }
    const trelStringArray& GetMissingDirs() const { return m_arrMissingDirs; }
    void SetDoc(trelStringView value) { m_strDoc = trelString(value); }
    void SetProject(trelStringView value) { m_strProject = trelString(value); }
    void SetRevs(trelStringArray value) { m_arrRevs = std::move(value); }
    void SetRestoreData(trelStringArray value) { m_arrRestoreData = std::move(value); }
    void SetMissingDirs(trelStringArray value) { m_arrMissingDirs = std::move(value); }

private:
    trelString m_strProject;
    trelString m_strDoc;
    trelStringArray m_arrRevs;
    trelStringArray m_arrRestoreData;
    trelStringArray m_arrMissingDirs;
};

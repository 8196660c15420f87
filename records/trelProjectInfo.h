#pragma once
// A project's attributes as clients see them: description, parent project,
// the user's access (1 read-write, 2 read, 3 none, 4 unrestricted), the
// attribute flag and text of rows 2 and 3 of the project's attribute table,
// a number and two further texts that the handlers set.
//
// Archive order: access, description, parent, the two further texts, the
// flag, the attribute text, the number.
#include "records/trelArchiveRecord.h"

#include <cstdint>

class trelProjectInfo : public trelArchiveRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelProjectInfo() = default;
    trelProjectInfo(const trelProjectInfo&) = default;
    trelProjectInfo& operator=(const trelProjectInfo&) = default;
    ~trelProjectInfo() override = default;

    void DescribeArchiveFields(trelFieldVisitor& v) override;

    const trelString& GetDescription() const { return m_strDescription; }
    void SetDescription(trelStringView text) { m_strDescription = trelString(text); }
    const trelString& GetParentProject() const { return m_strParentProject; }
    void SetParentProject(trelStringView project) { m_strParentProject = trelString(project); }
    int32_t GetAccess() const { return m_nAccess; }
    void SetAccess(int32_t access) { m_nAccess = access; }
    int32_t GetAttributeFlag() const { return m_nAttributeFlag; }
    void SetAttributeFlag(int32_t flag) { m_nAttributeFlag = flag; }
    const trelString& GetAttributeText() const { return m_strAttributeText; }
    void SetAttributeText(trelStringView text) { m_strAttributeText = trelString(text); }
    int32_t GetNumber() const { return m_nNumber; }
    void SetNumber(int32_t number) { m_nNumber = number; }
    const trelString& GetText1() const { return m_strText1; }
    void SetText1(trelStringView text) { m_strText1 = trelString(text); }
    const trelString& GetText2() const { return m_strText2; }
    void SetText2(trelStringView text) { m_strText2 = trelString(text); }

private:
    trelString m_strDescription;
    trelString m_strParentProject;
    int32_t m_nAccess = 0;
    int32_t m_nAttributeFlag = 1;
    trelString m_strAttributeText;
    int32_t m_nNumber = 0;
    trelString m_strText1;
    trelString m_strText2;
};

#pragma once
// Rule 2, move to project: names a project. The server stores, copies and
// sends it; it acts on nothing. Valid only with a project.
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleMoveToProject : public trelStatusRuleOf<trelStatusRuleMoveToProject> {
public:
    int32_t GetType() const override { return kMoveToProject; }
    trelString ToString() const override { return m_strProject; }
    // 13 for an empty text (the project stays as it was).
    trelError FromString(trelStringView text) override;
    bool IsValid() const override { return !m_strProject.empty(); }
    void DescribeFields(trelFieldVisitor& v) override { v.String(u"project", m_strProject); }

    const trelString& GetProject() const { return m_strProject; }
    void SetProject(trelStringView project) { m_strProject.assign(project); }

private:
    trelString m_strProject;
};

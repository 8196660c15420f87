#pragma once
// Refuses the projects named in its set (compared without regard to case).
// Name "projectexclusionfilter", type 2. Its fields are the name set as the
// set writes itself: "Count", then each name ("Item"), sorted.
#include "foundation/trelStringSet.h"
#include "tree/trelFilter.h"

class trelProjectExclusionFilter : public trelFilter {
public:
    static constexpr const char16_t* kName = u"projectexclusionfilter";

    trelProjectExclusionFilter() : m_names(false, 257) {}

    trelString GetName() const override { return kName; }
    int32_t GetType() const override { return 2; }
    // False only for a project named in the set.
    bool Accept(trelFilterTargetInterface& target) override;

    void AddProject(trelStringView project) { m_names.Add(project, 1); }
    trelStringSet& GetProjects() { return m_names; }

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;
    // The names, sorted, as one array (for comparing and dumps).
    void DescribeFields(trelFieldVisitor& v) override;

private:
    trelStringSet m_names;
};

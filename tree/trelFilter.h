#pragma once
// Filters of a report: small records that decide which projects a report
// descends into. A filter is offered a target (only projects are targets)
// and accepts or refuses it. Filters travel inside a filter group
// (trelFilterGroup), each as its name and then its own fields.
#include "records/trelRecord.h"

#include <cstdint>

class trelFilterTargetInterface {
public:
    virtual ~trelFilterTargetInterface() = default;
};

class trelFilterTargetProject : public trelFilterTargetInterface {
public:
    explicit trelFilterTargetProject(trelStringView project) : m_strProject(project) {}
    const trelString& GetProject() const { return m_strProject; }

private:
    trelString m_strProject;
};

class trelFilterInterface : public trelRecord {
public:
    ~trelFilterInterface() override = default;
    // The name that stands for the filter's kind in a message.
    virtual trelString GetName() const = 0;
    virtual int32_t GetType() const = 0;
    virtual bool Accept(trelFilterTargetInterface& target) = 0;
};

// A filter with no fields of its own: writing and reading only report
// whether the store goes in the matching direction.
class trelFilter : public trelFilterInterface {
public:
    void DescribeFields(trelFieldVisitor&) override {}
};

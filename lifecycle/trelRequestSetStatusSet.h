#pragma once
// Set the statuses of document revisions (request 67).
// Message: "Request" (67), then "Info": a presence flag and, when 1, a
// trelStatusSet. A set that a read made belongs to the request.
#include "lifecycle/trelStatusSet.h"
#include "records/trelRequestInfo.h"

#include <cstdint>
#include <memory>

class trelRequestSetStatusSet : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 67;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return true; }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.Child(u"Info", m_pSet, [] { return std::make_unique<trelStatusSet>(); });
    }

    // The set carried; null when none.
    trelStatusSet* GetStatusSet() const { return m_pSet.get(); }
    void SetStatusSet(std::unique_ptr<trelStatusSet> set) { m_pSet = std::move(set); }

private:
    std::unique_ptr<trelStatusSet> m_pSet;
};

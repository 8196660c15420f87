#pragma once
// The users and groups of one group (request 75). Valid with a group name.
// Message: "GroupName" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetGroupUsers : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 75;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strGroupName.empty(); }

    void DescribeFields(trelFieldVisitor& v) override { v.String(u"GroupName", m_strGroupName); }

    const trelString& GetGroupName() const { return m_strGroupName; }
    void SetGroupName(trelStringView value) { m_strGroupName = trelString(value); }

private:
    trelString m_strGroupName;
};

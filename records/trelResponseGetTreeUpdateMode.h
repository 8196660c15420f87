#pragma once
// The tree update mode (request 81): the error record, then "Mode" (int).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseGetTreeUpdateMode : public trelResponseInfo {
public:
    int32_t GetMode() const { return m_nMode; }
    void SetMode(int32_t value) { m_nMode = value; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Int(u"Mode", m_nMode); }

private:
    int32_t m_nMode = 0;
};

#pragma once
// Answer to the stamp of a CAD document's file (request 83): the error record, then "Update Stamp" (int).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseGetUpdateStamp : public trelResponseInfo {
public:
    int32_t GetValue() const { return m_nValue; }
    void SetValue(int32_t value) { m_nValue = value; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Int(u"Update Stamp", m_nValue); }

private:
    int32_t m_nValue = 0;
};

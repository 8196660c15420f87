#pragma once
// Answer to the CAD version of a document's file (request 103): the error record, then "Marbleform Version" (int).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseGetMarbleformVersion : public trelResponseInfo {
public:
    int32_t GetValue() const { return m_nValue; }
    void SetValue(int32_t value) { m_nValue = value; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Int(u"Marbleform Version", m_nValue); }

private:
    int32_t m_nValue = 0;
};

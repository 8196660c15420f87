#pragma once
// Whether a document is top level (request 76): the error record, then
// "IsTopLevel" (int).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseIsTopLevel : public trelResponseInfo {
public:
    int32_t GetIsTopLevel() const { return m_nIsTopLevel; }
    void SetIsTopLevel(int32_t value) { m_nIsTopLevel = value; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Int(u"IsTopLevel", m_nIsTopLevel); }

private:
    int32_t m_nIsTopLevel = 0;
};

/*
 * Holds the revision level and working-copy values of the answer to request 84 and lists them
 * after the error record.
 */
#pragma once
// A revision's level (request 84): the error record, then "RevLevel" and
// "WorkingCopy" (ints).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseGetRevisionLevel : public trelResponseInfo {
public:
    int32_t GetRevLevel() const { return m_nRevLevel; }
    void SetRevLevel(int32_t value) { m_nRevLevel = value; }
    int32_t GetWorkingCopy() const { return m_nWorkingCopy; }
    void SetWorkingCopy(int32_t value) { m_nWorkingCopy = value; }

protected:
    // RevLevel comes before WorkingCopy; this order is the message order, so swapping the lines
    // changes what each side reads.
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.Int(u"RevLevel", m_nRevLevel);
        v.Int(u"WorkingCopy", m_nWorkingCopy);
    }

private:
    int32_t m_nRevLevel = 0;
    int32_t m_nWorkingCopy = 0;
};

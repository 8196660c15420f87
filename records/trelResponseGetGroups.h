#pragma once
// A list of names (requests 72 and 74, the groups): the error record, then
// "Array" (string array).
#include "records/trelResponseInfo.h"

class trelResponseGetGroups : public trelResponseInfo {
public:
    // Copies the names into the caller's array; returns the count.
    int GetArray(trelStringArray& values) const
    {
        values = m_arrArray;
        return static_cast<int>(values.size());
    }
    void SetArray(const trelStringArray& values) { m_arrArray = values; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.StringArray(u"Array", m_arrArray); }

private:
    trelStringArray m_arrArray;
};

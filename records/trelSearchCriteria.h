#pragma once
// One criterion of an advanced find: joined to the criteria before it by
// AND (and_or 1) or OR (0), a property name, a condition code and a value.
// Message: "and_or" (int), "property" (string), "condition" (int), "value"
// (string).
//
// Thread-safety: one thread at a time.
#include "records/trelRecord.h"

#include <cstdint>

class trelSearchCriteria : public trelRecord {
public:
    trelSearchCriteria() = default;
    trelSearchCriteria(bool andOr, trelStringView property, int32_t condition, trelStringView value)
        : m_bAndOr(andOr), m_strProperty(property), m_nCondition(condition), m_strValue(value)
    {
    }

    void DescribeFields(trelFieldVisitor& v) override;

    bool m_bAndOr = false;
    trelString m_strProperty;
    int32_t m_nCondition = 0;
    trelString m_strValue;
};

#pragma once
// One criterion of an advanced find: joined to the criteria before it by
// AND (and_or 1) or OR (0), a property name, a condition code
// (trelFindCondition) and a value.
// Message: "and_or" (int), "property" (string), "condition" (int), "value"
// (string).
//
// Thread-safety: one thread at a time.
#include "records/trelRecord.h"

#include <cstdint>

// The condition codes of a criterion, X the item's value and V the
// criterion's: the text conditions come in pairs, each followed by its
// negation; then the comparisons of X and V read as numbers. A criterion
// with any other code never hits. The code travels as a plain int.
enum trelFindCondition : int32_t {
    TREL_FC_EQUALS = 0,           // X equals V
    TREL_FC_DIFFERS = 1,          // X differs from V
    TREL_FC_CONTAINS = 2,         // X contains V
    TREL_FC_NOT_CONTAINS = 3,     // X does not contain V
    TREL_FC_BEGINS_WITH = 4,      // X begins with V
    TREL_FC_NOT_BEGINS_WITH = 5,  // X does not begin with V
    TREL_FC_EMPTY = 6,            // X is empty
    TREL_FC_NOT_EMPTY = 7,        // X is not empty
    TREL_FC_NUMBER_EQUALS = 8,    // X = V
    TREL_FC_NUMBER_DIFFERS = 9,   // X != V
    TREL_FC_NUMBER_GREATER = 10,  // X > V
    TREL_FC_NUMBER_LESS = 11,     // X < V
    TREL_FC_NUMBER_AT_LEAST = 12, // X >= V
    TREL_FC_NUMBER_AT_MOST = 13,  // X <= V
};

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

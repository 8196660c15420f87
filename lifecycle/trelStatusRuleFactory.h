#pragma once
// Makes status rules from their type numbers (1 to 7), and writes and reads
// a rule as it travels inside a status item: "Type" (int), then the rule's
// own fields.
#include "foundation/XMLStore.h"
#include "lifecycle/trelStatusRule.h"

#include <memory>

class trelStatusRuleFactory {
public:
    // A new rule with its defaults; null for a type outside 1 to 7.
    static std::unique_ptr<trelStatusRule> CreateRule(int32_t type);
    // Nothing for a null rule; false when the rule could not write its
    // fields.
    [[nodiscard]] static bool WriteRule(XMLStore& store, trelStatusRule* rule);
    // Null for a type outside 1 to 7 (nothing further is read) and for a rule
    // that could not read its fields.
    static std::unique_ptr<trelStatusRule> ReadRule(XMLStore& store);
};

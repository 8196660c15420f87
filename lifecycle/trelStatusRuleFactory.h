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
    // Nothing for a null rule.
    static void WriteRule(XMLStore& store, trelStatusRule* rule);
    // Null for a type outside 1 to 7 (nothing further is read).
    static std::unique_ptr<trelStatusRule> ReadRule(XMLStore& store);
};

/*
 * Maps rule type numbers to new rule objects, and stores or restores one rule as its type followed
 * by its own fields. ReadRule depends on WriteRule's order: the type is read first to pick the
 * class, and that class then reads the rest.
 */
#include "lifecycle/trelStatusRuleFactory.h"

#include "lifecycle/trelStatusRuleAccessControl.h"
#include "lifecycle/trelStatusRuleChangeFromSubsequentItem.h"
#include "lifecycle/trelStatusRuleChangeOtherRevsStatus.h"
#include "lifecycle/trelStatusRuleChangeOwner.h"
#include "lifecycle/trelStatusRuleCheckInChangeStatus.h"
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"
#include "lifecycle/trelStatusRuleMoveToProject.h"

std::unique_ptr<trelStatusRule> trelStatusRuleFactory::CreateRule(int32_t type)
{
    switch (type) {
    case trelStatusRule::kCheckInRevRestriction:
        return std::make_unique<trelStatusRuleCheckInRevRestriction>();
    case trelStatusRule::kMoveToProject:
        return std::make_unique<trelStatusRuleMoveToProject>();
    case trelStatusRule::kChangeOwner:
        return std::make_unique<trelStatusRuleChangeOwner>();
    case trelStatusRule::kCheckInChangeStatus:
        return std::make_unique<trelStatusRuleCheckInChangeStatus>();
    case trelStatusRule::kAccessControl:
        return std::make_unique<trelStatusRuleAccessControl>();
    case trelStatusRule::kChangeFromSubsequentItem:
        return std::make_unique<trelStatusRuleChangeFromSubsequentItem>();
    case trelStatusRule::kChangeOtherRevsStatus:
        return std::make_unique<trelStatusRuleChangeOtherRevsStatus>();
    default:
        // For an unknown type the caller gets null, and ReadRule reads nothing further.
        return nullptr;
    }
}

bool trelStatusRuleFactory::WriteRule(XMLStore& store, trelStatusRule* rule)
{
    // A null rule writes nothing, not even a type, and counts as success.
    if (!rule)
        return true;
    store.WriteInt(u"Type", rule->GetType());
    return rule->Write(store);
}

std::unique_ptr<trelStatusRule> trelStatusRuleFactory::ReadRule(XMLStore& store)
{
    std::unique_ptr<trelStatusRule> rule = CreateRule(store.ReadInt(u"Type"));
    // A rule that could not read its own fields is no rule.
    if (rule && !rule->Read(store))
        return nullptr;
    return rule;
}

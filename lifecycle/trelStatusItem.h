#pragma once
// One status of the lifecycle definition: its name and its rules, in
// definition order. As a record: "value" (string), "Count" (int), then per
// rule its "Type" (int) and the rule's own fields. A rule type outside 1 to 7
// has fields of unknown length: reading it fails the whole message
// (XMLStoreException).
#include "lifecycle/trelStatusRule.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelStatusItem : public trelRecord {
public:
    trelStatusItem() = default;
    ~trelStatusItem() override;
    trelStatusItem(const trelStatusItem&) = delete;
    trelStatusItem& operator=(const trelStatusItem&) = delete;

    const trelString& GetValue() const { return m_strValue; }
    void SetValue(trelStringView name) { m_strValue.assign(name); }

    // A new rule of the type, appended; null for a type outside 1 to 7.
    trelStatusRule* AddRule(int32_t type);
    trelStatusRule* AppendRule(std::unique_ptr<trelStatusRule> rule);
    // Removes and deletes the rule; false when it is not in the list.
    bool RemoveRule(const trelStatusRule* rule);
    void RemoveAllRules();
    // The first rule of the type, or null.
    trelStatusRule* FindRuleByType(int32_t type) const;
    int GetRuleCount() const { return static_cast<int>(m_rules.size()); }
    const std::vector<std::unique_ptr<trelStatusRule>>& GetRules() const { return m_rules; }
    void StartEnum() { m_nEnumPos = 0; }
    trelStatusRule* GetNextRule();

    // The source's name and a clone of each of its rules, in place of this
    // item's.
    void CopyFrom(const trelStatusItem& source);

    void DescribeFields(trelFieldVisitor& v) override;

private:
    trelString m_strValue;
    size_t m_nEnumPos = 0;
    std::vector<std::unique_ptr<trelStatusRule>> m_rules;
};

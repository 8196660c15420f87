/*
 * Holds one status's name and the rules it owns, in the order they were added. It also keeps a
 * cursor for StartEnum and GetNextRule, and reads and writes itself as a record. DescribeFields
 * writes the name, then hands the rules to a RuleList adapter. That adapter gives out one RuleSlot
 * per rule. When reading, each slot builds the rule from its type before the rule's own fields are
 * visited. RemoveRule and RemoveAllRules move the cursor so that an enumeration already under way
 * goes on correctly.
 */
#include "lifecycle/trelStatusItem.h"

#include "lifecycle/trelStatusRuleFactory.h"
#include "platform/trelFormat.h"

#include <algorithm>

namespace {

// One rule as it travels: its type, then its fields. Reading makes the rule
// from the type (before its fields) and appends it to the item.
class RuleSlot : public trelRecord {
public:
    RuleSlot(trelStatusItem& item, trelStatusRule* rule, bool sample) : m_item(item), m_pRule(rule), m_bSample(sample)
    {
    }

    // One method serves both writing and reading. While writing, the visitor leaves the type as
    // the held rule's, so only the rule's fields are visited. While reading, a type differing from
    // the held rule (or any type, when no rule is held) builds a new rule, and its fields are then
    // read into it.
    void DescribeFields(trelFieldVisitor& v) override
    {
        int32_t type = m_pRule ? m_pRule->GetType() : 0;
        v.Int(u"Type", type);
        if (!m_pRule || m_pRule->GetType() != type) {
            // A fresh slot measured for its fewest bytes: the type alone.
            if (m_bSample)
                return;
            std::unique_ptr<trelStatusRule> rule = trelStatusRuleFactory::CreateRule(type);
            if (!rule)
                throw XMLStoreException(trel_Format(u"ReadObject() : unknown status rule type %d", type));
            // A slot whose rule is replaced by a different type drops the old rule, and the new
            // one goes to the end of the item's list, not into the old place.
            if (m_pRule)
                m_item.RemoveRule(m_pRule);
            m_pRule = m_item.AppendRule(std::move(rule));
        }
        v.Embedded(u"Rule", *m_pRule);
    }

private:
    trelStatusItem& m_item;
    trelStatusRule* m_pRule;
    bool m_bSample;
};

class RuleList : public trelRecordList {
public:
    explicit RuleList(trelStatusItem& item) : m_item(item) {}

    size_t Count() override { return m_item.GetRules().size(); }
    // Each slot is kept in m_slots, so the pointer returned stays valid for as long as this list
    // lives.
    XMLObj* At(size_t i) override
    {
        m_slots.push_back(std::make_unique<RuleSlot>(m_item, m_item.GetRules()[i].get(), false));
        return m_slots.back().get();
    }
    void Clear() override
    {
        // The slots go first because they hold raw pointers into the rules about to be deleted.
        m_slots.clear();
        m_item.RemoveAllRules();
    }
    XMLObj& Append() override
    {
        m_slots.push_back(std::make_unique<RuleSlot>(m_item, nullptr, false));
        return *m_slots.back();
    }
    // A sample slot holds no rule, and its m_bSample flag stops DescribeFields after the type.
    std::unique_ptr<XMLObj> MakeSample() override { return std::make_unique<RuleSlot>(m_item, nullptr, true); }

private:
    trelStatusItem& m_item;
    std::vector<std::unique_ptr<RuleSlot>> m_slots;
};

} // namespace

trelStatusItem::~trelStatusItem() = default;

trelStatusRule* trelStatusItem::AddRule(int32_t type)
{
    return AppendRule(trelStatusRuleFactory::CreateRule(type));
}

trelStatusRule* trelStatusItem::AppendRule(std::unique_ptr<trelStatusRule> rule)
{
    if (!rule)
        return nullptr;
    m_rules.push_back(std::move(rule));
    return m_rules.back().get();
}

// The cursor is moved only for a removal before it. For example, with the cursor at 2, removing
// index 0 moves it to 1, so the same rule still comes next. Removing index 2 leaves it at 2, where
// the following rule now sits.
bool trelStatusItem::RemoveRule(const trelStatusRule* rule)
{
    auto found = std::find_if(m_rules.begin(), m_rules.end(), [rule](const auto& held) { return held.get() == rule; });
    if (!rule || found == m_rules.end())
        return false;
    const size_t index = static_cast<size_t>(found - m_rules.begin());
    m_rules.erase(found);
    if (m_nEnumPos > index)
        --m_nEnumPos;
    return true;
}

void trelStatusItem::RemoveAllRules()
{
    m_rules.clear();
    m_nEnumPos = 0;
}

trelStatusRule* trelStatusItem::FindRuleByType(int32_t type) const
{
    for (const auto& rule : m_rules)
        if (rule->GetType() == type)
            return rule.get();
    return nullptr;
}

trelStatusRule* trelStatusItem::GetNextRule()
{
    // The cursor moves past each rule it returns. Once the end is reached it keeps returning null
    // until StartEnum resets it.
    return m_nEnumPos < m_rules.size() ? m_rules[m_nEnumPos++].get() : nullptr;
}

void trelStatusItem::CopyFrom(const trelStatusItem& source)
{
    // This guard is needed because RemoveAllRules would otherwise empty the source before its
    // rules are cloned.
    if (&source == this)
        return;
    RemoveAllRules();
    m_strValue = source.m_strValue;
    for (const auto& rule : source.m_rules)
        m_rules.push_back(rule->Clone());
}

void trelStatusItem::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"value", m_strValue);
    RuleList rules(*this);
    v.VisitList(u"Count", rules);
}

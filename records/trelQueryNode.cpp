/*
 * Holds each tree record's answering behaviour as a constant trelQueryRule, and answers a query by
 * applying one node's rule. Query first filters by mode. A key of the node's own level is answered
 * through the virtual AnswerQuery. Any other key goes to the stored parent, which repeats the same
 * steps with its own rule, so one key can climb several records. The rule's parent policy decides
 * what the constructor and SetQueryParent store.
 */
#include "records/trelQueryNode.h"

namespace {

// Builds a one-bit mask; Query checks that n is in 0..31 before calling it, so the shift stays
// defined.
constexpr uint32_t Bit(int n)
{
    return 1u << n;
}
constexpr uint32_t kMode1 = Bit(1);
// Bits 1 and 3 give the value 10, so modes 1 and 3 are taken.
constexpr uint32_t kModes1And3 = Bit(1) | Bit(3);

} // namespace

namespace trelQueryRules {
// modes, anyModeButZero, level, fields, levelInMode1Only, passesUp, mode3AsMode1, parent
const trelQueryRule CheckInInfo = {kMode1,
                                   false,
                                   trelQueryRule::kAnyLevel,
                                   Bit(TREL_QUERY_FIELD_NAME) | Bit(TREL_QUERY_FIELD_REVISION) |
                                       Bit(TREL_QUERY_FIELD_PROJECT) | Bit(TREL_QUERY_FIELD_USER),
                                   false,
                                   false,
                                   false,
                                   trelQueryRule::kNoParent};
const trelQueryRule DocumentInfo2 = {
    0,     true,  TREL_QUERY_LEVEL_DOCUMENT,  Bit(TREL_QUERY_FIELD_NAME) | Bit(TREL_QUERY_FIELD_PROJECT), false,
    false, false, trelQueryRule::kStoreParent};
const trelQueryRule DocRevInfo2 = {kMode1, false, TREL_QUERY_LEVEL_REVISION,  Bit(TREL_QUERY_FIELD_REVISION), false,
                                   true,   false, trelQueryRule::kStoreParent};
const trelQueryRule ConfigInfo = {kModes1And3, false, trelQueryRule::kNoLevel,    0, false,
                                  true,        false, trelQueryRule::kStoreParent};
const trelQueryRule ConfigEntry = {
    kModes1And3, false, TREL_QUERY_LEVEL_CONFIGURATION,    Bit(TREL_QUERY_FIELD_CONFIGURATION), true,
    true,        true,  trelQueryRule::kStoreParentNotSelf};
const trelQueryRule PropertyInfo = {kMode1, false, trelQueryRule::kNoLevel,    0, false,
                                    true,   false, trelQueryRule::kStoreParent};
const trelQueryRule ItemInfo = {kMode1, false, trelQueryRule::kNoLevel,    0, false,
                                true,   false, trelQueryRule::kStoreParent};
const trelQueryRule ItemEntry = {kMode1,
                                 false,
                                 TREL_QUERY_LEVEL_ITEM,
                                 Bit(TREL_QUERY_FIELD_NAME) | Bit(TREL_QUERY_FIELD_REVISION) |
                                     Bit(TREL_QUERY_FIELD_PROJECT),
                                 false,
                                 true,
                                 false,
                                 trelQueryRule::kStoreParent};
const trelQueryRule HistoryInfo = {kMode1, false, trelQueryRule::kNoLevel,    0, false,
                                   true,   false, trelQueryRule::kStoreParent};
} // namespace trelQueryRules

// A rule with kNoParent never stores the parent it is given, so such a node starts without one and
// keeps none.
trelQueryNode::trelQueryNode(const trelQueryRule& rule, QueryInfo* parent)
    : m_pRule(&rule), m_pQueryParent(rule.parentPolicy == trelQueryRule::kNoParent ? nullptr : parent)
{
}

trelString trelQueryNode::AnswerQuery(const QueryParams&)
{
    return trelString();
}

trelString trelQueryNode::Query(QueryParams params)
{
    const trelQueryRule& rule = *m_pRule;
    const int32_t mode = params.m_nMode;
    // The range check keeps Bit from shifting by 32 or more, so a negative or large mode is simply
    // not taken. With kModes1And3 (10), mode 3 tests bit 8 and is taken; mode 2 tests bit 4 and is
    // not.
    bool taken = rule.anyModeButZero ? mode != 0 : (mode >= 0 && mode < 32 && (rule.modes & Bit(mode)) != 0);
    if (!taken)
        return trelString();

    // kNoLevel never matches, not even a level-0 key, so records with that level only pass keys
    // up.
    bool levelMatches = rule.level == trelQueryRule::kAnyLevel ||
                        (rule.level != trelQueryRule::kNoLevel && params.m_nLevel == rule.level);
    if (levelMatches && (!rule.levelInMode1Only || mode == TREL_QUERY_MODE_VALUE)) {
        const int32_t field = params.m_nField;
        // A key of the record's own level ends here even when its field is not answered: it gives
        // the empty string instead of going to the parent.
        if (field >= 0 && field < 32 && (rule.fields & Bit(field)) != 0)
            return AnswerQuery(params);
        return trelString();
    }

    if (!rule.passesUp || !m_pQueryParent)
        return trelString();
    // params is a by-value copy, so the rewritten mode reaches only the parent's query.
    if (rule.mode3AsMode1 && mode == TREL_QUERY_MODE_ENCLOSING)
        params.m_nMode = TREL_QUERY_MODE_VALUE;
    return m_pQueryParent->Query(params);
}

QueryInfo* trelQueryNode::SetQueryParent(QueryInfo* parent)
{
    // The policy also decides the return value: the previous parent for a stored one, and null
    // when nothing is stored.
    switch (m_pRule->parentPolicy) {
    case trelQueryRule::kNoParent:
        return nullptr;
    case trelQueryRule::kStoreParentNotSelf:
        // Given itself, the record returns null and keeps its old parent, so it never becomes its
        // own parent.
        if (parent == this)
            return nullptr;
        break;
    case trelQueryRule::kStoreParent:
        break;
    }
    QueryInfo* old = m_pQueryParent;
    m_pQueryParent = parent;
    return old;
}

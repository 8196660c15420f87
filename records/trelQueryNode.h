#pragma once
// The one answering algorithm of QueryInfo, with each record's answers as
// data (a trelQueryRule). A record derives from trelQueryNode, gives its
// rule, and answers the fields of its level in AnswerQuery.
//
// Answering (level, field, mode):
// 1. a mode the record does not take gives the empty string;
// 2. a key of the record's level (in a mode it answers) gives the record's
//    own value for the fields it answers, the empty string for the others;
// 3. any other key goes to the parent (a mode-3 key as mode 1 where the rule
//    says so), or gives the empty string without a parent or when the
//    record never passes keys up.
#include "records/QueryInfo.h"

#include <cstdint>

struct trelQueryRule {
    static constexpr int32_t kNoLevel = 0;
    static constexpr int32_t kAnyLevel = -1;
    enum ParentPolicy {
        kStoreParent,        // stores the new parent, returns the old one
        kStoreParentNotSelf, // as kStoreParent, but refuses itself (returns null)
        kNoParent            // stores nothing, returns null
    };

    uint32_t modes;        // bit m: mode m is taken
    bool anyModeButZero;   // every mode but 0 is taken
    int32_t level;         // the level answered (kNoLevel, kAnyLevel or 1..4)
    uint32_t fields;       // bit f: field f is answered at that level
    bool levelInMode1Only; // the level is answered in mode 1 only; other modes pass up
    bool passesUp;
    bool mode3AsMode1; // a mode-3 key is passed on as mode 1
    ParentPolicy parentPolicy;
};

// The rules of the records of the tree.
namespace trelQueryRules {
extern const trelQueryRule CheckInInfo;   // any level: name, revision, project, user
extern const trelQueryRule DocumentInfo2; // level 1: name, project; never passes up
extern const trelQueryRule DocRevInfo2;   // level 2: revision
extern const trelQueryRule ConfigInfo;    // passes every key, modes 1 and 3
extern const trelQueryRule ConfigEntry;   // level 3 (mode 1): configuration name
extern const trelQueryRule PropertyInfo;  // passes every key
extern const trelQueryRule ItemInfo;      // passes every key
extern const trelQueryRule ItemEntry;     // level 4: name, revision, project
extern const trelQueryRule HistoryInfo;   // passes every key
} // namespace trelQueryRules

class trelQueryNode : public QueryInfo {
public:
    trelString Query(QueryParams params) final;
    QueryInfo* SetQueryParent(QueryInfo* parent) override;
    QueryInfo* GetQueryParent() override { return m_pQueryParent; }

protected:
    trelQueryNode(const trelQueryRule& rule, QueryInfo* parent);
    trelQueryNode(const trelQueryNode&) = default;
    trelQueryNode& operator=(const trelQueryNode&) = default;

    // The record's own value of an answered field of its level.
    virtual trelString AnswerQuery(const QueryParams& params);

    // Asks the chain (this record first) for one value.
    trelString Ask(int32_t level, int32_t field, int32_t mode = TREL_QUERY_MODE_VALUE)
    {
        return Query(QueryParams(level, field, mode));
    }

private:
    const trelQueryRule* m_pRule;
    QueryInfo* m_pQueryParent;
};

/*
 * Builds a small record tree: fixed check-in and revision answers on top, with real configuration,
 * item and property records beneath. The tests check which record answers each key, how modes
 * filter keys before any climbing, and how parent links are stored, swapped and refused.
 */
#include "records/trelQueryNode.h"

#include "platform/trelTextConvert.h"
#include "records/trelConfigInfo.h"
#include "records/trelHistoryInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A record of the upper levels (check-in, document, revision) with fixed
// answers, under the rule of the record it stands for.
class StandIn : public trelQueryNode {
public:
    // Answers from a fixed map keyed by field. The rule still decides which levels, fields and
    // modes ever reach AnswerQuery.
    StandIn(const trelQueryRule& rule, QueryInfo* parent, std::map<int32_t, trelString> values)
        : trelQueryNode(rule, parent), m_values(std::move(values))
    {
    }

protected:
    trelString AnswerQuery(const QueryParams& params) override
    {
        auto it = m_values.find(params.m_nField);
        return it == m_values.end() ? trelString() : it->second;
    }

private:
    std::map<int32_t, trelString> m_values;
};

std::string Ask(QueryInfo& node, int32_t level, int32_t field, int32_t mode)
{
    // Converts the answer to UTF-8 so the expectations can be plain string literals.
    return trel_Utf16ToUtf8(node.Query(QueryParams(level, field, mode)));
}

// check-in "doc.asm" rev "B" project "proj" user "ann"
//   revision "B"
//     configuration list
//       entry "Default"
//         Ref: item "bolt.prt" rev "C" project "lib"
//           configuration list
//             entry "M6"
//               properties
//         properties
//     properties
struct Tree {
    // The configuration value is in the map, but CheckInInfo's field mask leaves out the
    // configuration bit. A configuration key that reaches the check-in therefore gives the empty
    // string, never "never".
    StandIn checkIn{trelQueryRules::CheckInInfo,
                    nullptr,
                    {{TREL_QUERY_FIELD_NAME, u"doc.asm"},
                     {TREL_QUERY_FIELD_REVISION, u"B"},
                     {TREL_QUERY_FIELD_PROJECT, u"proj"},
                     {TREL_QUERY_FIELD_USER, u"ann"},
                     {TREL_QUERY_FIELD_CONFIGURATION, u"never"}}};
    StandIn revision{trelQueryRules::DocRevInfo2, &checkIn, {{TREL_QUERY_FIELD_REVISION, u"B"}}};
    trelPropertyInfo revisionProperties{&revision};
    trelConfigInfo configs{&revision};
    trelConfigEntry* config = nullptr;
    trelItemEntry* item = nullptr;
    trelConfigEntry* itemConfig = nullptr;
    trelHistoryInfo history{&checkIn};

    // Builds the entry "Default", an item under its Ref and the item's configuration "M6". The
    // ParentWiring test checks the parent links these calls leave behind.
    Tree()
    {
        config = configs.AddEntry();
        config->SetName(u"Default");
        item = config->GetRef(true)->AddEntry();
        item->SetInfo(u"bolt.prt", u"C", u"", u"", u"lib", u"", 0);
        itemConfig = item->GetConfigInfo()->AddEntry();
        itemConfig->SetName(u"M6");
    }
};

} // namespace

TEST(QueryInfo, AnswersClimbTheTree)
{
    Tree t;
    // The properties of the two configuration entries, asked from below so that the keys must
    // climb.
    trelPropertyInfo* configProps = t.config->GetProperties(true);
    trelPropertyInfo* itemConfigProps = t.itemConfig->GetProperties(true);
    struct Case {
        const char* what;
        QueryInfo* at;
        int32_t level, field, mode;
        const char* expected;
    } cases[] = {
        {"document name from deep down", itemConfigProps, 1, 0, 1, "doc.asm"},
        {"project", itemConfigProps, 1, 2, 1, "proj"},
        {"revision of the revision", itemConfigProps, 2, 1, 1, "B"},
        {"configuration of the item's configuration", itemConfigProps, 3, 3, 1, "M6"},
        {"item name", itemConfigProps, 4, 0, 1, "bolt.prt"},
        {"item revision", itemConfigProps, 4, 1, 1, "C"},
        {"item project", itemConfigProps, 4, 2, 1, "lib"},
        {"unanswered item field", itemConfigProps, 4, 3, 1, ""},
        {"enclosing configuration (mode 3)", t.itemConfig, 3, 3, 3, "Default"},
        {"configuration of a configuration's properties", configProps, 3, 3, 1, "Default"},
        {"document-level properties: no configuration", &t.revisionProperties, 3, 3, 1, ""},
        {"mode 3 at a top-level entry: none encloses it", t.config, 3, 3, 3, ""},
        {"other revision field gives empty", &t.revisionProperties, 2, 0, 1, ""},
        {"user from the check-in", t.config, 1, 4, 1, "ann"},
        {"check-in answers any level", &t.history, 4, 0, 1, "doc.asm"},
        {"item level outside an item reaches the check-in", configProps, 4, 2, 1, "proj"},
    };
    // Traces for the mode-3 cases. itemConfig answers level 3 in mode 1 only, so its key passes up
    // as mode 1 and climbs until the entry "Default" answers. From t.config the same key climbs
    // past the list and the revision to the check-in, whose fields exclude configuration, so it
    // ends empty. "Item level outside an item" climbs in the same way to the check-in, which
    // answers any level.
    for (const auto& c : cases)
        EXPECT_EQ(Ask(*c.at, c.level, c.field, c.mode), c.expected) << c.what;
}

TEST(QueryInfo, ModesThatAreNotValueQueries)
{
    Tree t;
    StandIn document(trelQueryRules::DocumentInfo2, nullptr,
                     {{TREL_QUERY_FIELD_NAME, u"d.prt"}, {TREL_QUERY_FIELD_PROJECT, u"p"}});
    QueryInfo* nodes[] = {&t.checkIn, &t.revision, &t.revisionProperties, &t.configs, t.config, t.config->GetRef(false),
                          t.item,     &t.history};
    // Each node is expected to give the empty string in modes 0 and 2. Under the mode masks shown,
    // the key is refused before any parent is asked.
    for (int32_t mode : {0, 2})
        for (QueryInfo* node : nodes)
            EXPECT_EQ(Ask(*node, 1, 0, mode), "") << mode;
    // The document record answers every mode but 0 alike.
    EXPECT_EQ(Ask(document, 1, 0, 0), "");
    // DocumentInfo2 sets anyModeButZero, so mode 7 is taken like mode 1, and level 1 answers name
    // and project.
    for (int32_t mode : {1, 2, 3, 7})
        EXPECT_EQ(Ask(document, 1, 0, mode), "d.prt") << mode;
    EXPECT_EQ(Ask(document, 1, 2, 2), "p");
    // Field 1 is not in the document's level-1 mask. A level-2 key ends empty too, because
    // DocumentInfo2 never passes keys up.
    EXPECT_EQ(Ask(document, 1, 1, 1), "");
    EXPECT_EQ(Ask(document, 2, 1, 1), "");

    // The expectations show modes 1 and 3 as value queries and mode 2 as not.
    EXPECT_TRUE(QueryParams(1, 0, 1).IsValueQuery());
    EXPECT_TRUE(QueryParams(1, 0, 3).IsValueQuery());
    EXPECT_FALSE(QueryParams(1, 0, 2).IsValueQuery());
}

TEST(QueryInfo, ParentWiring)
{
    Tree t;
    trelConfigEntry lone;
    // A default-built entry has no parent, so its mode-3 key has nowhere to climb.
    EXPECT_EQ(Ask(lone, 3, 3, 3), "");
    // ConfigEntry's policy refuses the record itself: null comes back and no parent is stored.
    EXPECT_EQ(lone.SetQueryParent(&lone), nullptr);
    EXPECT_EQ(lone.GetQueryParent(), nullptr);
    // The refusal keeps the existing parent too, which is still the configuration list.
    EXPECT_EQ(t.config->SetQueryParent(t.config), nullptr);
    EXPECT_EQ(t.config->GetQueryParent(), &t.configs);

    StandIn other(trelQueryRules::DocRevInfo2, nullptr, {});
    // kStoreParent swaps in the new parent and returns the previous one.
    EXPECT_EQ(t.revisionProperties.SetQueryParent(&other), &t.revision);
    EXPECT_EQ(t.revisionProperties.GetQueryParent(), &other);

    // CheckInInfo's kNoParent stores nothing and returns null.
    EXPECT_EQ(t.checkIn.SetQueryParent(&other), nullptr);
    EXPECT_EQ(t.checkIn.GetQueryParent(), nullptr);

    // Who answers to whom.
    EXPECT_EQ(t.config->GetRef(false)->GetQueryParent(), t.config);
    EXPECT_EQ(t.item->GetQueryParent(), t.config->GetRef(false));
    EXPECT_EQ(t.item->GetConfigInfo()->GetQueryParent(), t.item);
    // An item entry built on its own, outside any Ref, is expected to have no parent, and so is
    // its configuration list.
    trelItemEntry loose(u"n", u"r", u"", u"", u"p", u"", 0);
    EXPECT_EQ(loose.GetQueryParent(), nullptr);
    EXPECT_EQ(loose.GetConfigInfo()->GetQueryParent(), nullptr);
}

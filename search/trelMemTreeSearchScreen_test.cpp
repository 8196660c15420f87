// The screened searches (the find report, the advanced-find report and the
// next match walk only towards the items whose fields may meet the
// criteria) answer exactly what the walk of every path answers: the same
// rows in the same order with the same contents, the same next match. And
// the search index follows every change of the items.
#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "search/trelAdvFindMatch.h"
#include "search/trelFindMatch.h"
#include "search/trelMemTreeSearchIndex.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string U8(trelStringView text)
{
    return trel_Utf16ToUtf8(text);
}

// Every field of every row, in order.
std::vector<std::string> Dump(trelFindReportResponse& report)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < report.GetCount(); ++i) {
        trelResponseGenerateFindReportEntry* row = report.GetEntry(i);
        std::string text = U8(row->m_strParentPath + row->m_strName + u"|" + row->m_strNumber + u"|" +
                              row->m_strDescription + u"|" + row->m_strRevision + u"|" + row->m_strStatus + u"|" +
                              row->m_strOwner + u"|" + row->m_strProject + u"|" + row->m_strConfigs);
        text += "|" + std::to_string(row->m_nFileType) + "|" + std::to_string(row->m_nIsLibraryDoc);
        trelPropertyInfo& properties = row->GetProperties();
        properties.ResetCursor();
        while (trelPropertyEntry* entry = properties.GetNext())
            text += "|" + U8(entry->GetLabel()) + "=" + U8(entry->GetValue());
        rows.push_back(std::move(text));
    }
    return rows;
}

// A generated vault with shared parts, sub-projects and five custom
// properties; some owners and statuses set on the items, and one project
// whose documents all live below a sub-project of another.
class SearchScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        trelTestVaultShape shape;
        shape.documents = 400;
        shape.topProjects = 3;
        shape.subProjects = 2;
        shape.subProjectDepth = 2;
        shape.revisionFiles = false;
        m_model = trel_MakeTestVaultModel(shape);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
        ASSERT_TRUE(m_om.Init(false));
        for (size_t i = 0; i < m_model.documents.size(); i += 7) {
            trelMemTreeItem* item = m_tree.FindItem(m_model.documents[i].name);
            ASSERT_NE(item, nullptr);
            item->SetOwner(i % 2 ? u"Bob" : u"ALICE");
            item->SetStatus(i % 3 ? u"Released" : u"In Work");
        }
        // Every path, for the next-match starts.
        trelRequestGenerateFindReport all;
        all.m_nRestriction = TREL_FIND_NAME;
        auto report = m_tree.GenerateFindReport(all);
        for (size_t i = 0; i < report->GetCount(); ++i)
            m_paths.push_back(report->GetEntry(i)->m_strParentPath + report->GetEntry(i)->m_strName);
        ASSERT_GT(m_paths.size(), m_model.documents.size());
    }
    void TearDown() override
    {
        trelMemTreeManager::SetSearchScreening(true);
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }
    // The answer with screening off, then on.
    template <typename Answer>
    std::pair<Answer, Answer> Both(const std::function<Answer()>& ask)
    {
        trelMemTreeManager::SetSearchScreening(false);
        Answer whole = ask();
        trelMemTreeManager::SetSearchScreening(true);
        Answer screened = ask();
        return {whole, screened};
    }
    const trelString& Number(size_t document) const { return m_model.documents[document].number; }

    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
    std::vector<trelString> m_paths;
};

} // namespace

TEST_F(SearchScreen, FindReportRowsAreTheWholeWalks)
{
    const trelString prefix = Number(40).substr(0, Number(40).size() - 1); // ten documents or so
    const trelString name = m_model.documents[77].name;
    struct Case {
        int32_t restriction;
        trelString search;
        bool exact;
        bool ignoreCase;
        int32_t displayInfo;
    } cases[] = {
        {TREL_FIND_NUMBER, prefix, false, true, 0},
        {TREL_FIND_NUMBER, prefix, false, false, 0},
        {TREL_FIND_NUMBER, Number(40), true, true, 0},
        {TREL_FIND_NAME, trel_FoldCase(name), true, false, 0}, // case kept: no hit unless folded already
        {TREL_FIND_NAME, name, true, false, 0},
        {TREL_FIND_NAME, u"P0000", false, true, 0},
        {TREL_FIND_NAME, u"", false, true, 0}, // every item
        {TREL_FIND_DESCRIPTION, m_model.documents[12].description, true, true, 0},
        {TREL_FIND_REVISION, u"b", true, true, 0},
        {TREL_FIND_OWNER, u"bob", false, true, 0},
        {TREL_FIND_OWNER, u"bob", false, false, 0},
        {TREL_FIND_STATUS, u"in work", true, true, 0},
        {TREL_FIND_DISPINFO, u"alice", false, true, TREL_FIND_DI_OWNER | TREL_FIND_DI_NUMBER},
        {TREL_FIND_DISPINFO, prefix, false, true, TREL_FIND_DI_NAME},
        {TREL_FIND_DISPINFO, prefix, false, true, TREL_FIND_DI_CUSTOM_PROPERTY},
        {TREL_FIND_ANY, prefix, false, true, 0},
        {TREL_FIND_CONFIGURATION, u"Default", false, true, 0},
        {TREL_FIND_CUSTOM_PROPERTY, m_model.documents[3].customValues[2], true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restriction);
        SCOPED_TRACE(U8(c.search));
        auto [whole, screened] = Both<std::vector<std::string>>([&] {
            trelRequestGenerateFindReport request;
            request.m_nRestriction = c.restriction;
            request.m_strSearch = c.search;
            request.m_bExactMatch = c.exact;
            request.m_bIgnoreCase = c.ignoreCase;
            request.m_nDisplayInfo = c.displayInfo;
            request.m_strCustomProperty = u"Vendor";
            return Dump(*m_tree.GenerateFindReport(request));
        });
        EXPECT_EQ(screened, whole);
    }
    // The cases find something, mostly.
    trelRequestGenerateFindReport some;
    some.m_nRestriction = TREL_FIND_NUMBER;
    some.m_strSearch = prefix;
    EXPECT_GT(m_tree.GenerateFindReport(some)->GetCount(), 1u);
}

TEST_F(SearchScreen, AdvancedFindRowsAndNextMatchesAreTheWholeWalks)
{
    const trelString prefix = Number(40).substr(0, Number(40).size() - 1);
    const trelString vendor = m_model.documents[3].customValues[2];
    struct Criterion {
        bool andOr;
        const char16_t* property;
        int condition;
        trelString value;
    };
    struct Case {
        std::vector<Criterion> criteria;
        bool ignoreCase = true;
        bool ignoreLinks = false;
        bool duplicates = false;
        bool configProps = false;
        int maxResults = 0;
        int32_t displayFlags = 0;
        trelString childrenOf = {};
        std::vector<trelString> hidden = {};
    };
    std::vector<Case> cases = {
        {{{false, u"Number", 2, prefix}}},
        {{{false, u"Number", 4, prefix}}, false},
        {{{false, u"Number", 5, prefix}}}, // begins-not: most items
        {{{false, u"Number", 3, u"0"}}},   // contains-not
        {{{false, u"Document", 0, m_model.documents[77].name}}, false},
        {{{false, u"Document", 1, m_model.documents[77].name}}},
        {{{false, u"Number", 2, prefix}, {false, u"Owner", 0, u"bob"}, {true, u"Status", 0, u"released"}}},
        {{{false, u"Owner", 0, u"bob"}, {true, u"Number", 2, prefix}}},
        {{{false, u"Status", 6, u""}, {true, u"Owner", 7, u""}}},
        {{{false, u"Revision", 0, u"B"}}},
        {{{false, u"Description", 2, m_model.documents[12].description}}},
        {{{false, u"Description", 2, m_model.documents[12].description}}, true, false, false, true},
        {{{false, u"Number", 2, prefix}}, true, false, false, true}, // configurations' numbers
        {{{false, u"Number", 12, u"0"}}},                            // numbers: none reads as one
        {{{false, u"Display Info", 2, prefix}}, true, false, false, false, 0, 0x02 | 0x20},
        {{{false, u"Display Info", 0, u"b"}}, true, false, false, false, 0, 0x08},
        {{{false, u"Display Info", 0, vendor}}, true, false, false, false, 0, 0x2000},
        {{{false, u"All Properties", 2, prefix}}},
        {{{false, u"Vendor", 0, vendor}, {true, u"Number", 2, prefix}}},
        {{{false, u"Vendor", 0, vendor}, {false, u"Number", 2, prefix}}},
        {{{false, u"Configuration", 0, u"config2"}, {true, u"Owner", 0, u"alice"}}},
        {{{false, u"Number", 2, prefix}}, true, true}, // ignoring links
        {{{false, u"Document", 2, u".mbfprt"}, {true, u"Owner", 0, u"bob"}}, true, true},
        {{{false, u"Number", 2, prefix}}, true, false, true},            // duplicates
        {{{false, u"Number", 2, prefix}}, true, false, false, false, 3}, // max_results
        {{{false, u"Number", 2, prefix}}, true, false, true, false, 2},
        {{{false, u"Number", 2, prefix}}, true, false, false, false, 0, 0, m_model.projects[1].name},
        {{{false, u"Number", 2, prefix}}, true, false, false, false, 0, 0, {}, {m_model.projects[0].name}},
        {{}},
    };
    // A selective criterion is screened: the report visits far fewer items.
    int visits = 0;
    trelAdvFindMatch::SetVisitObserverForTest([&](int n) { visits = n + 1; });
    auto [wholeVisits, screenedVisits] = Both<int>([&] {
        trelRequestGenerateAdvFindReport request;
        request.AddCriterion(false, u"Number", 2, prefix);
        (void)m_tree.GenerateAdvFindReport(request);
        return visits;
    });
    trelAdvFindMatch::SetVisitObserverForTest(nullptr);
    EXPECT_GE(wholeVisits, static_cast<int>(m_model.documents.size()));
    EXPECT_LT(screenedVisits * 5, wholeVisits);

    int c = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(c++);
        auto fill = [&](trelRequestAdvFind& request) {
            for (const Criterion& criterion : k.criteria)
                request.AddCriterion(criterion.andOr, criterion.property, criterion.condition, criterion.value);
            request.m_bIgnoreCase = k.ignoreCase;
            request.m_bIgnoreLinks = k.ignoreLinks;
            request.m_bIncludeDuplicates = k.duplicates;
            request.m_bConfigProps = k.configProps;
            request.m_nMaxResults = k.maxResults;
            request.m_nDisplayFlags = k.displayFlags;
            request.m_strDisplayProp = u"Vendor";
            request.m_strChildrenOf = k.childrenOf;
            request.m_arrHiddenProjects = k.hidden;
            request.m_strUserName = u"u";
        };
        auto [whole, screened] = Both<std::vector<std::string>>([&] {
            trelRequestGenerateAdvFindReport request;
            fill(request);
            return Dump(*m_tree.GenerateAdvFindReport(request));
        });
        EXPECT_EQ(screened, whole);
        // The next match from a spread of starts (and from no start, and
        // from a path that is not there), both ways.
        std::vector<trelString> starts{u"", u"nowhere/" + m_model.documents[5].name};
        for (size_t i = 0; i < m_paths.size(); i += m_paths.size() / 9)
            starts.push_back(m_paths[i]);
        for (const trelString& start : starts)
            for (bool forward : {true, false}) {
                auto [wholeNext, screenedNext] = Both<std::string>([&] {
                    trelRequestAdvFindNext request;
                    fill(request);
                    request.m_strChildrenOf.clear();
                    request.m_strStartPath = start;
                    request.m_bDirection = forward;
                    return U8(m_tree.AdvFindNext(request)->GetResult());
                });
                EXPECT_EQ(screenedNext, wholeNext) << U8(start) << " forward " << forward;
            }
    }
}

TEST_F(SearchScreen, TheIndexFollowsEveryChangeOfTheItems)
{
    auto numbers = [&](trelStringView search) {
        trelRequestGenerateFindReport request;
        request.m_nRestriction = TREL_FIND_NUMBER;
        request.m_strSearch = search;
        auto report = m_tree.GenerateFindReport(request);
        std::vector<std::string> names;
        for (size_t i = 0; i < report->GetCount(); ++i)
            names.push_back(U8(report->GetEntry(i)->m_strName));
        return names;
    };
    const trelString& a = m_model.documents[20].name;
    const trelString& b = m_model.documents[21].name;
    EXPECT_TRUE(numbers(u"zq-new").empty());
    const auto before = m_tree.GetSearchIndex();
    EXPECT_EQ(m_tree.GetSearchIndex(), before) << "made once while nothing changes";

    // A field set through the manager, and on the item itself.
    ASSERT_EQ(m_tree.SetNumber(a, u"ZQ-NEW-1"), 1);
    m_tree.FindItem(b)->SetNumber(u"zq-new-2");
    std::vector<std::string> both = numbers(u"zq-new");
    std::vector<std::string> expected{U8(a), U8(b)};
    std::sort(both.begin(), both.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected);
    EXPECT_NE(m_tree.GetSearchIndex(), before);

    // The same item changed twice, then many items at once (the index is
    // then made anew rather than brought up to date item by item).
    m_tree.FindItem(b)->SetNumber(u"zq-new-2b");
    m_tree.FindItem(b)->SetNumber(u"zq-new-2");
    EXPECT_FALSE(numbers(u"zq-new-2").empty());
    EXPECT_EQ(numbers(u"zq-new-2b").size(), 0u);
    for (size_t i = 100; i < m_model.documents.size(); ++i)
        m_tree.FindItem(m_model.documents[i].name)->SetDescription(u"zq-many");
    trelRequestGenerateFindReport many;
    many.m_nRestriction = TREL_FIND_DESCRIPTION;
    many.m_strSearch = u"zq-many";
    auto [wholeMany, screenedMany] =
        Both<std::vector<std::string>>([&] { return Dump(*m_tree.GenerateFindReport(many)); });
    EXPECT_EQ(screenedMany, wholeMany);
    EXPECT_GE(wholeMany.size(), m_model.documents.size() - 100);

    // A renamed item is found under its new name, a new one at all, a
    // removed one no longer (its index entry would point at nothing).
    ASSERT_EQ(m_tree.RenameItem(a, u"renamed.mbfprt"), 1);
    trelRequestGenerateFindReport byName;
    byName.m_nRestriction = TREL_FIND_NAME;
    byName.m_strSearch = u"renamed";
    EXPECT_EQ(m_tree.GenerateFindReport(byName)->GetCount(), 1u);
    trelMemTreeItem* added = m_tree.AddItem(u"added.mbfprt", TREL_ITEM_FROM_NAME, m_model.projects[0].name);
    ASSERT_NE(added, nullptr);
    added->SetNumber(u"zq-new-3");
    EXPECT_EQ(numbers(u"zq-new").size(), 3u);
    m_tree.Unlink(m_tree.FindItem(m_model.projects[0].name), added);
    ASSERT_EQ(m_tree.DeleteItem(u"added.mbfprt"), 1);
    EXPECT_EQ(numbers(u"zq-new").size(), 2u);
    // A link made after the index: the walk follows the tree as it stands.
    trelMemTreeItem* bItem = m_tree.FindItem(b);
    trelMemTreeItem* project = m_tree.FindItem(m_model.projects[2].name);
    if (!bItem->HasParent(project->GetName()) && trelMemTreeManager::Link(project, bItem) == 1) {
        const size_t paths = numbers(u"zq-new-2").size();
        trelMemTreeManager::SetSearchScreening(false);
        EXPECT_EQ(numbers(u"zq-new-2").size(), paths);
    }

    // A free-standing item (the all-revisions search makes such) changes
    // nothing of the tree's index.
    const auto current = m_tree.GetSearchIndex();
    trelMemTreeItem scratch(u"scratch.mbfprt", TREL_ITEM_PART);
    scratch.SetNumber(u"x");
    EXPECT_EQ(m_tree.GetSearchIndex(), current);
}

TEST_F(SearchScreen, ReportsSideBySideWithChangesKeepTheirRows)
{
    // Three threads report on numbers that never change while a fourth sets
    // other items' numbers and adds and removes an item, each under the
    // tree's write lock: every report has the same rows, whatever copy of
    // the index it got.
    const trelString prefix = Number(40).substr(0, Number(40).size() - 1);
    auto findRows = [&] {
        trelRequestGenerateFindReport request;
        request.m_nRestriction = TREL_FIND_NUMBER;
        request.m_strSearch = prefix;
        return Dump(*m_tree.GenerateFindReport(request));
    };
    auto advancedRows = [&](trelStringView user) {
        trelRequestGenerateAdvFindReport request;
        request.AddCriterion(false, u"Number", 2, prefix);
        request.m_strUserName = user;
        return Dump(*m_tree.GenerateAdvFindReport(request));
    };
    const std::vector<std::string> expectedFind = findRows();
    const std::vector<std::string> expectedAdvanced = advancedRows(u"r");
    ASSERT_FALSE(expectedFind.empty());
    std::vector<trelString> others;
    for (const trelGenDocument& doc : m_model.documents)
        if (trel_FoldCase(doc.number).find(trel_FoldCase(prefix)) == trelString::npos)
            others.push_back(doc.name);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            trelMemTreeManager::SetInstance(&m_tree);
            const trelString user = u"r" + trelString(1, static_cast<char16_t>(u'0' + r));
            for (int i = 0; i < 15; ++i) {
                if (findRows() != expectedFind)
                    ++mismatches;
                if (advancedRows(user) != expectedAdvanced)
                    ++mismatches;
            }
            trelMemTreeManager::SetInstance(nullptr);
        });
    std::thread writer([&] {
        trelMemTreeManager::SetInstance(&m_tree);
        for (int i = 0; i < 60; ++i) {
            (void)m_tree.SetNumber(others[static_cast<size_t>(i) % others.size()], i % 2 ? u"zq-a" : u"zq-b");
            if (i % 10 == 0) {
                ReadWriteLockInstance lock(m_tree.GetLock());
                ASSERT_TRUE(lock.AcquireWrite());
                trelMemTreeItem* added =
                    m_tree.AddItem(u"zq-temp.mbfprt", TREL_ITEM_FROM_NAME, m_model.projects[0].name);
                if (added) {
                    added->SetNumber(u"zq-temp");
                    trelMemTreeManager::Unlink(m_tree.FindItem(m_model.projects[0].name), added);
                    (void)m_tree.DeleteItem(u"zq-temp.mbfprt");
                }
            }
        }
        trelMemTreeManager::SetInstance(nullptr);
    });
    for (std::thread& reader : readers)
        reader.join();
    writer.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(findRows(), expectedFind);
}

namespace {

// Free-standing items whose numbers lie end to end in the index's buffer,
// and a copy of the index in which one item's number was changed (its old
// text stays in the buffer, the new one is appended after the rest).
class SearchIndexText : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::pair<int, trelString>> items = {
            {TREL_ITEM_PART, u"AB"},
            {TREL_ITEM_PART, u"CD"}, // "BC" runs from the one before into this one
            {TREL_ITEM_PART, u""},
            {TREL_ITEM_PART, u"xABCx"},
            {TREL_ITEM_PART, u"\u00C4-\u00FC"}, // "Ä-ü"
            {TREL_ITEM_PART, u"\U00010400"},    // a capital outside the BMP (a surrogate pair)
            {TREL_ITEM_PART, u"ab"},
            {TREL_ITEM_PART, u"OLDTEXT"}, // changed to "new" below
            {TREL_ITEM_PROJECT, u"AB"},
            {TREL_ITEM_PART, u"\u4100\u0042"}, // bytes 00 41 42 00: U+4241 at an odd byte offset
            {TREL_ITEM_PART, u"0123456789abcdef0123456789ABCDEF-tail"},
            {TREL_ITEM_ASSEMBLY, u"12.5"},
            {TREL_ITEM_PART, u"END"},
            {TREL_ITEM_PART, u"GONE"}, // emptied below
        };
        for (const auto& [type, number] : items) {
            m_items.push_back(std::make_unique<trelMemTreeItem>(Name(m_items.size()), type));
            m_items.back()->SetNumber(number);
            m_list.push_back(m_items.back().get());
        }
        m_before = std::make_shared<const trelMemTreeSearchIndex>(m_list);
        m_items[kChanged]->SetNumber(u"new");
        m_items[kEmptied]->SetNumber(u"");
        m_index = m_before->WithChanged({m_items[kChanged].get(), m_items[kEmptied].get()});
        ASSERT_NE(m_index, nullptr);
    }
    static trelString Name(size_t i) { return u"d" + trelString(1, static_cast<char16_t>(u'a' + i)) + u".mbfprt"; }
    // The names of the items at those slots.
    std::vector<std::string> Names(const std::vector<size_t>& slots) const
    {
        std::vector<std::string> names;
        for (size_t i : slots)
            names.push_back(U8(m_items[i]->GetName()));
        return names;
    }
    std::vector<std::string> Names(std::initializer_list<size_t> slots) const
    {
        return Names(std::vector<size_t>(slots));
    }

    static constexpr size_t kChanged = 7;
    static constexpr size_t kEmptied = 13;
    std::vector<std::unique_ptr<trelMemTreeItem>> m_items;
    trelMemTreeItemList m_list;
    std::shared_ptr<const trelMemTreeSearchIndex> m_before;
    std::shared_ptr<const trelMemTreeSearchIndex> m_index;
};

} // namespace

TEST_F(SearchIndexText, FindScreensEachItemsOwnTextOnly)
{
    struct Case {
        trelString search;
        bool exact;
        bool ignoreCase;
        std::vector<size_t> expected;
    } cases[] = {
        {u"BC", false, false, {3, 10}}, // not across "AB" "CD"
        {u"bc", false, true, {3, 10}},
        {u"AB", true, false, {0, 8}}, // the project too
        {u"ab", true, true, {0, 6, 8}},
        {u"ab", false, false, {6, 10}},
        {u"", false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {u"", true, false, {2, 13}},
        {u"GONE", false, false, {}},
        {u"xABCxx", false, false, {}},                                // longer than the text that begins it
        {u"0123456789abcdef0123456789ABCDEF-tail!", false, true, {}}, // longer than any text
        {u"OLD", false, true, {}},                                    // the changed item's earlier text
        {u"TEXT", false, false, {}},
        {u"new", false, true, {7}},
        {u"new", true, false, {7}},
        {u"ENDnew", false, true, {}},         // the last first-made text runs into the new one
        {u"\u00E4-\u00DC", false, true, {4}}, // "ä-Ü"
        {u"\u00C4-\u00FC", true, false, {4}},
        {u"\u00E4", false, false, {}},
        {u"\U00010428", false, true, {5}}, // the pair's small letter
        {u"\U00010428", false, false, {}},
        {u"\U00010400", true, true, {5}}, // a pair: compared item by item
        {u"\u4241", false, false, {}},    // only at an odd byte offset
        {u"\u4100B", true, false, {9}},
        {u"fedcba", false, true, {}},
        {u"f0", false, true, {10}},     // across an eight-unit boundary
        {u"-tail", false, false, {10}}, // in the last units of a text
        {u"d", false, true, {1, 10, 12}},
        {u"5", false, false, {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.search) + (c.exact ? " exact" : "") + (c.ignoreCase ? " ignoring case" : ""));
        trelRequestGenerateFindReport request;
        request.m_nRestriction = TREL_FIND_NUMBER;
        request.m_strSearch = c.search;
        request.m_bExactMatch = c.exact;
        request.m_bIgnoreCase = c.ignoreCase;
        trelFindMatch match(request);
        std::vector<size_t> hits;
        ASSERT_TRUE(match.Screen(*m_index, hits));
        EXPECT_EQ(Names(hits), Names(c.expected));
        // What the walk would find, item by item.
        std::vector<size_t> walked;
        for (size_t i = 0; i < m_list.size(); ++i)
            if (match.Matches(m_list[i]))
                walked.push_back(i);
        EXPECT_EQ(hits, walked);
    }
}

TEST_F(SearchIndexText, AdvancedConditionsOnNumbersScreenEachItemsOwnText)
{
    const std::vector<size_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    auto allBut = [&](std::vector<size_t> not_) {
        std::vector<size_t> rest;
        for (size_t i : all)
            if (std::find(not_.begin(), not_.end(), i) == not_.end())
                rest.push_back(i);
        return rest;
    };
    struct Case {
        int condition;
        trelString value;
        bool ignoreCase;
        std::vector<size_t> expected;
    } cases[] = {
        {0, u"ab", true, {0, 6, 8}},
        {0, u"ab", false, {6}},
        {1, u"ab", true, allBut({0, 6, 8})},
        {2, u"BC", false, {3, 10}},
        {3, u"bc", true, allBut({3, 10})},
        {3, u"OLD", true, all}, // not in any item's own text
        {4, u"x", true, {3}},
        {4, u"AB", false, {0, 8}},
        {4, u"B", false, {}}, // "B" begins nothing, though it follows "A"
        {4, u"CD", false, {1}},
        {4, u"", true, all},
        {5, u"a", true, allBut({0, 6, 8})},
        {6, u"", true, {2, 13}},
        {7, u"", true, allBut({2, 13})},
        {2, u"", true, all},
        {0, u"", true, {2, 13}},
        {2, u"one", true, {}}, // the emptied item's earlier text
        {2, u"ENDn", true, {}},
        {0, u"new", false, {7}},
        {2, u"\u00E4-\u00FC", true, {4}},
        {0, u"\U00010400", true, {5}}, // folded on both sides
        {2, u"\u4241", false, {}},
        {8, u"12.5", true, {11}},   // numbers: equal
        {11, u"12", true, {}},      // less than
        {10, u"12", true, {11}},    // greater than
        {13, u"12.5", false, {11}}, // at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.condition) + " " + U8(c.value) + (c.ignoreCase ? " ignoring case" : ""));
        trelRequestGenerateAdvFindReport request;
        request.AddCriterion(false, u"Number", c.condition, c.value);
        request.m_bIgnoreCase = c.ignoreCase;
        trelAdvFindMatch match(request);
        std::vector<size_t> through;
        match.Screen(*m_index, through);
        EXPECT_EQ(Names(through), Names(c.expected));
        // Numbers decide alone (no configurations' numbers asked for).
        std::vector<size_t> tested;
        for (size_t i = 0; i < m_list.size(); ++i)
            if (trelAdvFindMatch::TestCondition(c.condition, m_list[i]->GetNumber(), c.value, c.ignoreCase))
                tested.push_back(i);
        EXPECT_EQ(through, tested);
    }
}

// Every text of up to five units that occurs anywhere in the buffers
// (also across two items' texts, and in the changed item's earlier text)
// is screened exactly as each item's own text decides.
TEST_F(SearchIndexText, EveryPieceOfTheBuffersIsScreenedAsEachItemDecides)
{
    trelString buffer;
    for (const trelMemTreeItem* item : m_list)
        buffer += item == m_list[kChanged]   ? trelString(u"OLDTEXT")
                  : item == m_list[kEmptied] ? trelString(u"GONE")
                                             : item->GetNumber();
    buffer += u"new";
    using Index = trelMemTreeSearchIndex;
    for (bool folded : {false, true}) {
        const trelString text = folded ? trel_FoldCase(buffer) : buffer;
        for (size_t n = 1; n <= 5; ++n)
            for (size_t at = 0; at + n <= text.size(); ++at) {
                const trelStringView piece = trelStringView(text).substr(at, n);
                for (Index::TextMatch match :
                     {Index::TextMatch::kContains, Index::TextMatch::kBeginsWith, Index::TextMatch::kEquals}) {
                    trelMemTreeSlotBits slots(m_list.size());
                    m_index->MarkMatching(Index::kNumber, folded, piece, match, slots);
                    for (size_t i = 0; i < m_list.size(); ++i) {
                        const trelString own = folded ? trel_FoldCase(m_list[i]->GetNumber()) : m_list[i]->GetNumber();
                        const bool expected = match == Index::TextMatch::kContains ? own.find(piece) != trelString::npos
                                              : match == Index::TextMatch::kEquals ? own == piece
                                                                                   : own.substr(0, n) == piece;
                        ASSERT_EQ(slots.Test(i), expected)
                            << U8(piece) << " at " << at << " kind " << static_cast<int>(match) << " item " << i;
                    }
                }
            }
    }
    // The index before the change still finds the earlier text.
    trelMemTreeSlotBits old(m_list.size());
    m_before->MarkMatching(Index::kNumber, false, u"OLDTEXT", Index::TextMatch::kEquals, old);
    EXPECT_TRUE(old.Test(kChanged));
}

// The screen of the index's text searches exists in two forms (every x86-64
// processor; processors with AVX2): both mark the same items, and those are
// the items whose own text holds the text searched, over a buffer of many
// short texts of a few letters (so that many places pass the screen, in
// every position of its blocks, up to the buffer's last units) and for
// pieces of it, pieces running from one text into the next, and texts of
// letters found nowhere.
TEST(SearchIndexForms, BothFormsOfTheScreenMarkTheSameItems)
{
    using Index = trelMemTreeSearchIndex;
    uint32_t seed = 2463534242u;
    const auto next = [&seed](uint32_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % n;
    };
    const char16_t letters[] = {u'a', u'b', u'A', u'B', u'.', u'1', u'\u00C4', u'\u00E4'};
    std::vector<std::unique_ptr<trelMemTreeItem>> owned;
    trelMemTreeItemList list;
    trelString buffer; // the texts end to end, as the index lays them out
    for (size_t i = 0; i < 400; ++i) {
        trelString number;
        for (uint32_t k = next(24); k > 0; --k)
            number += letters[next(8)];
        owned.push_back(
            std::make_unique<trelMemTreeItem>(u"d" + trel_Utf8ToUtf16(std::to_string(i)) + u".mbfprt", TREL_ITEM_PART));
        owned.back()->SetNumber(number);
        list.push_back(owned.back().get());
        buffer += number;
    }
    Index index(list);
    const bool wide = Index::WideScreenAvailable();
    EXPECT_EQ(index.UsesWideScreen(), wide);
    size_t marked = 0;
    for (int round = 0; round < 300; ++round) {
        const bool folded = round % 2 == 1;
        const size_t n = 1 + next(6);
        trelString text;
        if (round % 5 == 4) {
            for (size_t k = 0; k < n; ++k)
                text += letters[next(8)];
        } else {
            text =
                buffer.substr(round % 25 == 0 ? buffer.size() - n : next(static_cast<uint32_t>(buffer.size() - n)), n);
        }
        if (folded)
            text = trel_FoldCase(text);
        for (Index::TextMatch match :
             {Index::TextMatch::kContains, Index::TextMatch::kBeginsWith, Index::TextMatch::kEquals}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " kind " << static_cast<int>(match));
            std::vector<size_t> slots[2];
            for (int form = 0; form < (wide ? 2 : 1); ++form) {
                ASSERT_TRUE(index.UseWideScreen(form == 1));
                trelMemTreeSlotBits marks(list.size());
                index.MarkMatching(Index::kNumber, folded, text, match, marks);
                marks.AppendTo(slots[form]);
            }
            std::vector<size_t> expected;
            for (size_t i = 0; i < list.size(); ++i) {
                const trelString own = folded ? trel_FoldCase(list[i]->GetNumber()) : list[i]->GetNumber();
                if (match == Index::TextMatch::kContains ? own.find(text) != trelString::npos
                    : match == Index::TextMatch::kEquals ? own == text
                                                         : own.substr(0, text.size()) == text)
                    expected.push_back(i);
            }
            ASSERT_EQ(slots[0], expected);
            if (wide) {
                ASSERT_EQ(slots[1], expected);
            }
            marked += expected.size();
        }
    }
    // Many places passed the screen, not only a few.
    EXPECT_GT(marked, 10000u);
    if (!wide)
        GTEST_SKIP() << "no AVX2 here: the plain form alone was checked";
}

// Advanced find over the memory tree: conditions, the left-to-right rule,
// the report, the test of one item, the next match, and a stop from another
// thread.
#include "datamgr/trelDataManager.h"
#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "search/trelAdvFindMatch.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Converts UTF-16 text to UTF-8 so that gtest messages and the std::string row vectors below print
// readably when a comparison fails.
std::string U8(trelStringView text)
{
    return trel_Utf16ToUtf8(text);
}

// Table-driven check of TestCondition: each row gives a condition code, the field value, the
// criterion, whether case is folded and the expected hit. Codes 14 and -1 never hit. For numbers,
// "  42" equals "42.0" because leading white space is allowed, while "42 " fails because a
// trailing blank is left over.
TEST(trelAdvFindMatch, Conditions)
{
    // One row: condition code, field value, criterion value, fold flag, expected result.
    struct Case {
        int condition;
        const char16_t* value;
        const char16_t* criterion;
        bool ignoreCase;
        bool hit;
    } cases[] = {
        {0, u"Steel", u"STEEL", true, true},
        {0, u"Steel", u"STEEL", false, false},
        {0, u"a-b", u"ab", true, false}, // equality is of folded text, not of collation
        {1, u"Steel", u"steel", true, false},
        {1, u"Steel", u"Brass", true, true},
        {2, u"Blake & Sons", u"& s", true, true},
        {2, u"Blake", u"LAK", false, false},
        {3, u"Blake", u"x", true, true},
        {3, u"Blake", u"", true, false},
        {4, u"Anodised", u"ANO", true, true},
        {4, u"An", u"Ano", true, false},
        {5, u"An", u"Ano", true, true},
        {5, u"Anodised", u"ano", true, false},
        {6, u"", u"x", true, true},
        {6, u" ", u"", true, false},
        {7, u"x", u"", true, true},
        {7, u"", u"", true, false},
        // Numbers: decimal with '.', leading blanks, nothing left over.
        {12, u"10", u"9.5", true, true},
        {12, u"10 mm", u"9.5", true, false},
        {8, u"0", u"", true, true},
        {8, u"", u"", true, false},
        {8, u"  42", u"42.0", true, true},
        {8, u"42 ", u"42", true, false},
        {8, u"0x10", u"16", true, false},
        {8, u"inf", u"inf", true, false},
        {8, u"nan", u"nan", true, false},
        {8, u"1,5", u"1", true, false},
        {8, u".5", u"0.5", true, true},
        {8, u"5.", u"5", true, true},
        {8, u".", u"0", true, false},
        {8, u"1e3", u"1000", true, true},
        {8, u"1e", u"1", true, false},
        {8, u"+1", u"1", true, true},
        {9, u"1", u"2", true, true},
        {9, u"x", u"2", true, false},
        {10, u"3", u"2", true, true},
        {10, u"2", u"2", true, false},
        {11, u"-2", u"+1", true, true},
        {13, u"2", u"2", true, true},
        {13, u"3", u"abc", true, false},
        {14, u"x", u"x", true, false},
        {-1, u"x", u"x", true, false},
    };
    // The streamed code and both texts identify the failing row, since EXPECT_EQ alone would show
    // only true or false.
    for (const Case& c : cases)
        EXPECT_EQ(trelAdvFindMatch::TestCondition(c.condition, c.value, c.criterion, c.ignoreCase), c.hit)
            << c.condition << " '" << U8(c.value) << "' '" << U8(c.criterion) << "'";
}

// Property names are matched without regard to case, as "DOCUMENT" shows. A name outside the known
// set, such as "Vendor", falls to the custom code.
TEST(trelAdvFindMatch, PropertyNames)
{
    EXPECT_EQ(trel_GetFindPropertyCode(u"all properties"), TREL_FP_ALL);
    EXPECT_EQ(trel_GetFindPropertyCode(u"DOCUMENT"), TREL_FP_DOCUMENT);
    EXPECT_EQ(trel_GetFindPropertyCode(u"Display Info"), TREL_FP_DISPLAY_INFO);
    EXPECT_EQ(trel_GetFindPropertyCode(u"Configuration"), TREL_FP_CONFIGURATION);
    EXPECT_EQ(trel_GetFindPropertyCode(u"Vendor"), TREL_FP_CUSTOM);
}

// The fixture tree (sorted children, pre-order as listed):
//   P1                     project
//     asm1.mbfasm          number 1200, owner bob, library 2
//       part1.mbfprt       (shared: also directly under P1)
//       ext.mbfprt         of project P2, reached through asm1
//     other.pdf            not revision managed
//     part1.mbfprt         number N-12, status Released
//     part2.mbfprt         number 10, status Released
//   P2                     project
//     ext.mbfprt
//     draw.mbfdrw
class AdvFindTest : public trelMemTreeTestVault {
protected:
    // Global settings and document types are set up before any document is added. Linking asm1 to
    // part1 makes part1 reachable along two paths, and linking it to ext brings a P2 document
    // under a P1 assembly. Each Link is asserted to return 1.
    void SetUp() override
    {
        trelMemTreeTestVault::SetUp();
        ASSERT_TRUE(m_om.InitGlobalSettings());
        m_om.InitDocTypes();
        Project(u"P1");
        Project(u"P2");
        trelMemTreeItem* asm1 = PoolDoc(u"asm1.mbfasm", u"P1", u"1200", u"", u"bob");
        trelMemTreeItem* part1 = PoolDoc(u"part1.mbfprt", u"P1", u"N-12", u"Released", u"");
        PoolDoc(u"part2.mbfprt", u"P1", u"10", u"Released", u"");
        PoolDoc(u"other.pdf", u"P1", u"", u"", u"");
        trelMemTreeItem* ext = PoolDoc(u"ext.mbfprt", u"P2", u"", u"", u"");
        PoolDoc(u"draw.mbfdrw", u"P2", u"", u"", u"");
        ASSERT_EQ(trelMemTreeManager::Link(asm1, part1), 1);
        ASSERT_EQ(trelMemTreeManager::Link(asm1, ext), 1);
        // Read back in TestOfOneItem as the row's m_nIsLibraryDoc of 2.
        asm1->SetLibraryValue(2);
    }
    // Registers the document with the object manager through dpAdd and sets the same fields on its
    // tree item. Criteria that read the item and those that read the document's data therefore see
    // equal values.
    trelMemTreeItem* PoolDoc(trelStringView name, trelStringView project, trelStringView number, trelStringView status,
                             trelStringView owner)
    {
        // other.pdf alone gets this revision text. The Revision cases below show that such a
        // document has no revision hit.
        const trelString revision = trel_EqualsNoCase(name, u"other.pdf") ? u"Not Revision Managed" : u"A";
        m_om.dpAdd(name, project, revision, status, number, u"", owner, 0, 0);
        trelMemTreeItem* item = Doc(name, project);
        EXPECT_NE(item, nullptr);
        item->SetProject(project);
        item->SetRevision(revision);
        item->SetNumber(number);
        item->SetStatus(status);
        item->SetOwner(owner);
        // Its revisions table: rows of documents with a revision entry are
        // the ones that count against max_results and are not repeated.
        trelString folder(name);
        // Replaces the last '.' with '_' to form the document's folder, e.g. "part1.mbfprt"
        // becomes "part1_mbfprt" under projects\P1\.
        folder[folder.rfind(u'.')] = u'_';
        // Writes a one-row revisions table holding the document's revision, which makes its rows
        // count against max_results and keeps them from being repeated.
        EXPECT_TRUE(
            trel_WriteTestFile(m_vault.Sub(u"projects\\") + trelString(project) + u"\\" + folder + u"\\revisions.trel",
                               trel_TestTableBytes({{revision}}, 1)));
        return item;
    }
    // Each row is the parent path followed by the name, e.g. "P1/asm1.mbfasm/" + "part1.mbfprt".
    static std::vector<std::string> Rows(trelResponseGenerateAdvFindReport& report)
    {
        std::vector<std::string> rows;
        for (size_t i = 0; i < report.GetCount(); ++i)
            rows.push_back(U8(report.GetEntry(i)->m_strParentPath + report.GetEntry(i)->m_strName));
        return rows;
    }
    // A user name is set so that the report registers in the running-search table. The check
    // afterwards confirms that the entry is removed once the report returns.
    std::vector<std::string> Report(trelRequestGenerateAdvFindReport& request)
    {
        request.m_strUserName = u"u";
        auto report = m_tree.GenerateAdvFindReport(request);
        EXPECT_FALSE(m_om.IsSearchRunning(u"u")) << "the entry goes with the search";
        return Rows(*report);
    }
    // Returns the path AdvFindNext produced, or an empty string when there is no hit.
    std::string Next(trelRequestAdvFindNext& request)
    {
        request.m_strUserName = u"u";
        return U8(m_tree.AdvFindNext(request)->GetResult());
    }
};

} // namespace

TEST_F(AdvFindTest, CriteriaCombineLeftToRight)
{
    // Each criterion hits part2 ("Document" equals its name) or misses.
    for (int bits = 0; bits < 8; ++bits) {
        // bits selects each criterion's outcome. For bits 1, (x OR y) AND z gives 0 while x OR (y
        // AND z) would give 1. For bits 5, x hits, y misses and z hits, giving 1.
        const bool x = bits & 1, y = bits & 2, z = bits & 4;
        trelRequestAdvFind request;
        request.m_strChildrenOf = u"part2.mbfprt";
        // The mixed-case "PART2.mbfprt" must hit when bits is 5 for the count to be 1, so equality
        // here ignores case by default.
        request.AddCriterion(true, u"Document", 0, x ? u"PART2.mbfprt" : u"zzz");  // its and_or is ignored
        request.AddCriterion(false, u"Document", 0, y ? u"part2.mbfprt" : u"zzz"); // OR
        request.AddCriterion(true, u"Document", 0, z ? u"part2.mbfprt" : u"zzz");  // AND
        auto response = m_tree.AdvFind(request);
        EXPECT_EQ(response->GetCount(), (x || y) && z ? 1u : 0u) << "x " << x << " y " << y << " z " << z;
    }
    // No criteria match nothing.
    trelRequestAdvFind none;
    // A request without criteria reports nothing, even for an item that exists.
    none.m_strChildrenOf = u"part2.mbfprt";
    EXPECT_EQ(m_tree.AdvFind(none)->GetCount(), 0u);
}

// Each case is run as a whole report with one criterion. Because a shared document is reported
// once, part1 appears only at its first path under asm1.
TEST_F(AdvFindTest, PropertiesOfTheItem)
{
    struct Case {
        const char* what;
        const char16_t* property;
        int condition;
        const char16_t* value;
        int32_t displayFlags;
        std::vector<std::string> rows;
    } cases[] = {
        {"number contains 12 and status", u"Number", 2, u"12", 0, {"P1/asm1.mbfasm/part1.mbfprt"}},
        {"number contains 12", u"Number", 2, u"12", 0, {"P1/asm1.mbfasm", "P1/asm1.mbfasm/part1.mbfprt"}},
        {"number as a number", u"Number", 12, u"9.5", 0, {"P1/asm1.mbfasm", "P1/part2.mbfprt"}},
        {"status", u"Status", 0, u"released", 0, {"P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt"}},
        {"owner", u"Owner", 0, u"BOB", 0, {"P1/asm1.mbfasm"}},
        {"revision only of managed documents",
         u"Revision",
         7,
         u"",
         0,
         {"P1/asm1.mbfasm", "P1/asm1.mbfasm/ext.mbfprt", "P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt",
          "P2/draw.mbfdrw"}},
        {"display info revision likewise",
         u"Display Info",
         7,
         u"",
         TREL_AFD_REVISION,
         {"P1/asm1.mbfasm", "P1/asm1.mbfasm/ext.mbfprt", "P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt",
          "P2/draw.mbfdrw"}},
        {"display info 0x10 is the status",
         u"Display Info",
         0,
         u"released",
         TREL_AFD_STATUS,
         {"P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt"}},
        {"display info 0x20 is the owner", u"Display Info", 0, u"bob", TREL_AFD_OWNER, {"P1/asm1.mbfasm"}},
        {"all properties reach the name",
         u"All Properties",
         4,
         u"p",
         0,
         {"P1", "P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt", "P2"}},
        {"a custom property without documents' data", u"Vendor", 7, u"", 0, {}},
        {"an unknown condition", u"Document", 99, u"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelRequestGenerateAdvFindReport request;
        request.m_nDisplayFlags = c.displayFlags;
        request.AddCriterion(false, c.property, c.condition, c.value);
        // Only the first case gets a second criterion, chosen by its description.
        if (std::string(c.what) == "number contains 12 and status")
            request.AddCriterion(true, u"Status", 0, u"Released");
        EXPECT_EQ(Report(request), c.rows);
    }
}

// Scope, duplicates, hidden projects, ignored links and the row limit, all checked through the
// shared part1 and the cross-project ext.
TEST_F(AdvFindTest, ReportScopeDuplicatesHiddenProjectsAndLinks)
{
    auto request = [] {
        auto r = std::make_unique<trelRequestGenerateAdvFindReport>();
        r->AddCriterion(false, u"Document", 2, u"part1");
        return r;
    };
    // The whole tree: a shared document is reported once, at its first path.
    auto all = request();
    EXPECT_EQ(Report(*all), std::vector<std::string>{"P1/asm1.mbfasm/part1.mbfprt"});
    // Every path with duplicates; rows differ only in the parent path.
    auto dups = request();
    dups->m_bIncludeDuplicates = true;
    // With duplicates, part1 appears under asm1 and directly under P1, in walk order.
    EXPECT_EQ(Report(*dups), (std::vector<std::string>{"P1/asm1.mbfasm/part1.mbfprt", "P1/part1.mbfprt"}));

    // A named scope tests the item itself, then its subtree; start_path
    // prefixes every parent path.
    auto scoped = std::make_unique<trelRequestGenerateAdvFindReport>();
    scoped->AddCriterion(false, u"Document", 7, u"");
    scoped->m_strChildrenOf = u"P2";
    scoped->m_strStartPath = u"X/";
    EXPECT_EQ(Report(*scoped), (std::vector<std::string>{"X/P2", "X/P2/draw.mbfdrw", "X/P2/ext.mbfprt"}));

    // Hidden projects are skipped with their subtrees unless asked for.
    auto hidden = std::make_unique<trelRequestGenerateAdvFindReport>();
    hidden->AddCriterion(false, u"Document", 7, u"");
    // The lower-case "p1" still hides P1, so hidden-project names match without regard to case.
    hidden->m_arrHiddenProjects = {u"p1"};
    EXPECT_EQ(Report(*hidden), (std::vector<std::string>{"P2", "P2/draw.mbfdrw", "P2/ext.mbfprt"}));
    hidden->m_bIncludeHidden = true;
    // With hidden projects included there are eight rows: P1, asm1, ext and part1 under asm1,
    // part2, other.pdf, P2 and draw. The second paths of part1 and ext are duplicates.
    EXPECT_EQ(Report(*hidden).size(), 8u);

    // Ignoring links: ext.mbfprt of P2 under asm1 is passed over, not its
    // own project's row.
    auto links = std::make_unique<trelRequestGenerateAdvFindReport>();
    links->AddCriterion(false, u"Document", 2, u"ext");
    // The linked ext under asm1 is skipped, so its only row comes from P2.
    links->m_bIgnoreLinks = true;
    EXPECT_EQ(Report(*links), std::vector<std::string>{"P2/ext.mbfprt"});

    // max_results counts document rows.
    auto limited = std::make_unique<trelRequestGenerateAdvFindReport>();
    limited->AddCriterion(false, u"Document", 2, u".mbf");
    // With a limit of 2, asm1 and ext fill the limit and the walk stops before part1.
    limited->m_nMaxResults = 2;
    EXPECT_EQ(Report(*limited), (std::vector<std::string>{"P1/asm1.mbfasm", "P1/asm1.mbfasm/ext.mbfprt"}));

    // Rows carry the item's fields.
    auto one = request();
    one->m_strUserName = u"u";
    auto report = m_tree.GenerateAdvFindReport(*one);
    ASSERT_EQ(report->GetCount(), 1u);
    trelResponseGenerateFindReportEntry* row = report->GetEntry(0);
    EXPECT_EQ(row->m_strStatus, u"Released");
    EXPECT_EQ(row->m_strNumber, u"N-12");
    EXPECT_EQ(row->m_strRevision, u"A");
    EXPECT_EQ(row->m_strProject, u"P1");
    EXPECT_EQ(row->m_nFileType, 3);
}

// An assembly reached along two paths has its subtree walked once: without
// duplicates every row comes from the first path (as the whole walk gives
// it), with duplicates every path is walked and reported.
TEST_F(AdvFindTest, ASharedSubtreeIsReportedFromItsFirstPath)
{
    trelMemTreeItem* sub = PoolDoc(u"sub.mbfasm", u"P1", u"", u"", u"");
    trelMemTreeItem* leaf = PoolDoc(u"leaf.mbfprt", u"P1", u"", u"", u"");
    ASSERT_EQ(trelMemTreeManager::Link(Item(u"asm1.mbfasm"), sub), 1);
    ASSERT_EQ(trelMemTreeManager::Link(sub, leaf), 1);
    int visits = 0;
    // The observer gets the number of visits so far, so n + 1 is the total once the walk ends. It
    // is static and is cleared at the end so that other tests are not affected.
    trelAdvFindMatch::SetVisitObserverForTest([&](int n) { visits = n + 1; });
    auto request = [](bool duplicates, int maxResults) {
        auto r = std::make_unique<trelRequestGenerateAdvFindReport>();
        r->AddCriterion(false, u"Document", 7, u""); // every item
        r->m_bIncludeDuplicates = duplicates;
        r->m_nMaxResults = maxResults;
        return r;
    };
    // Display order: assemblies, then parts, then other documents.
    const std::vector<std::string> everyPath{"P1",
                                             "P1/asm1.mbfasm",
                                             "P1/asm1.mbfasm/sub.mbfasm",
                                             "P1/asm1.mbfasm/sub.mbfasm/leaf.mbfprt",
                                             "P1/asm1.mbfasm/ext.mbfprt",
                                             "P1/asm1.mbfasm/part1.mbfprt",
                                             "P1/sub.mbfasm",
                                             "P1/sub.mbfasm/leaf.mbfprt",
                                             "P1/leaf.mbfprt",
                                             "P1/part1.mbfprt",
                                             "P1/part2.mbfprt",
                                             "P1/other.pdf",
                                             "P2",
                                             "P2/draw.mbfdrw",
                                             "P2/ext.mbfprt"};
    // With duplicates the whole walk is made and every path is reported. Its visit count is the
    // baseline.
    EXPECT_EQ(Report(*request(true, 0)), everyPath);
    const int whole = visits;
    EXPECT_EQ(Report(*request(false, 0)),
              (std::vector<std::string>{"P1", "P1/asm1.mbfasm", "P1/asm1.mbfasm/sub.mbfasm",
                                        "P1/asm1.mbfasm/sub.mbfasm/leaf.mbfprt", "P1/asm1.mbfasm/ext.mbfprt",
                                        "P1/asm1.mbfasm/part1.mbfprt", "P1/part2.mbfprt", "P1/other.pdf", "P2",
                                        "P2/draw.mbfdrw"}));
    // The second path to sub.mbfasm is visited, not what lies below it.
    EXPECT_EQ(visits, whole - 1);
    // max_results counts the same document rows.
    EXPECT_EQ(Report(*request(false, 5)),
              (std::vector<std::string>{"P1", "P1/asm1.mbfasm", "P1/asm1.mbfasm/sub.mbfasm",
                                        "P1/asm1.mbfasm/sub.mbfasm/leaf.mbfprt", "P1/asm1.mbfasm/ext.mbfprt",
                                        "P1/asm1.mbfasm/part1.mbfprt"}));
    trelAdvFindMatch::SetVisitObserverForTest(nullptr);
}

// AdvFind with children_of tests only the named item. The parent path is then the start path
// alone, "P1/".
TEST_F(AdvFindTest, TestOfOneItem)
{
    trelRequestAdvFind request;
    request.AddCriterion(false, u"Owner", 0, u"bob");
    request.m_strChildrenOf = u"asm1.mbfasm";
    request.m_strStartPath = u"P1/";
    // AdvFind does not look at m_bStop, so the item is still tested and reported.
    request.m_bStop = true; // not looked at
    auto response = m_tree.AdvFind(request);
    ASSERT_EQ(response->GetCount(), 1u);
    EXPECT_EQ(response->GetEntry(0)->m_strParentPath, u"P1/");
    EXPECT_EQ(response->GetEntry(0)->m_nIsLibraryDoc, 2);
    EXPECT_EQ(response->GetEntry(0)->m_nFileType, 2);
    // No running-search entry is left behind under the empty user name.
    EXPECT_FALSE(m_om.IsSearchRunning(u""));

    // An unknown item yields no rows.
    request.m_strChildrenOf = u"nope";
    EXPECT_EQ(m_tree.AdvFind(request)->GetCount(), 0u);
}

// AdvFindNext walks every path, duplicates included, and returns the hit after or before the start
// path, wrapping at either end.
TEST_F(AdvFindTest, NextMatchWrapsAround)
{
    struct Case {
        const char* what;
        const char16_t* search;
        const char16_t* childrenOf;
        const char16_t* start;
        bool forward;
        const char* result;
    } cases[] = {
        {"from the top", u"part", u"", u"", true, "P1/asm1.mbfasm/part1.mbfprt"},
        {"next", u"part", u"", u"P1/asm1.mbfasm/part1.mbfprt", true, "P1/part1.mbfprt"},
        {"wraps", u"part", u"", u"P1/part2.mbfprt", true, "P1/asm1.mbfasm/part1.mbfprt"},
        {"backward", u"part", u"", u"P1/part1.mbfprt", false, "P1/asm1.mbfasm/part1.mbfprt"},
        {"backward wraps", u"part", u"", u"P1/asm1.mbfasm/part1.mbfprt", false, "P1/part2.mbfprt"},
        {"backward from nowhere: the last", u"part", u"", u"nope", false, "P1/part2.mbfprt"},
        {"the start is the only hit", u"draw", u"", u"P2/draw.mbfdrw", true, "P2/draw.mbfdrw"},
        {"no hit", u"zzz", u"", u"nope", true, ""},
        {"a scope path", u"mbf", u"P1/asm1.mbfasm", u"P1/asm1.mbfasm/ext.mbfprt", true, "P1/asm1.mbfasm/part1.mbfprt"},
        {"a scope that is not there", u"mbf", u"P1/nope", u"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelRequestAdvFindNext request;
        request.AddCriterion(false, u"Document", 2, c.search);
        request.m_strChildrenOf = c.childrenOf;
        request.m_strStartPath = c.start;
        request.m_bDirection = c.forward;
        EXPECT_EQ(Next(request), c.result);
        EXPECT_FALSE(m_om.IsSearchRunning(u"u"));
    }
}

// A stop for a user with no running search returns nothing and leaves no entry. The same holds for
// a find-next stop.
TEST_F(AdvFindTest, AStopWithoutASearchChangesNothing)
{
    trelRequestGenerateAdvFindReport stop;
    stop.m_bStop = true;
    stop.AddCriterion(false, u"Document", 7, u"");
    EXPECT_TRUE(Report(stop).empty());
    EXPECT_FALSE(m_om.IsSearchRunning(u"u"));
    trelRequestAdvFindNext next;
    next.m_bStop = true;
    next.AddCriterion(false, u"Document", 7, u"");
    EXPECT_EQ(Next(next), "");
}

TEST_F(AdvFindTest, AStopFromAnotherThreadEndsARunningReportWithItsRowsSoFar)
{
    // The report pauses at its fourth visit until a second thread of the
    // same user has asked it to stop; it then ends at the next visit.
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false, stopped = false;
    // At the fourth visit, the report thread announces that it is paused and blocks until the stop
    // has been answered.
    trelAdvFindMatch::SetVisitObserverForTest([&](int visits) {
        if (visits != 3)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        paused = true;
        changed.notify_all();
        // Waiting on a predicate tolerates spurious wakeups and a notify sent before the wait
        // began.
        changed.wait(lock, [&] { return stopped; });
    });
    std::thread stopper([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return paused; });
        }
        trelRequestGenerateAdvFindReport stop;
        stop.m_bStop = true;
        stop.m_strUserName = u"u";
        // The stop itself makes no rows. It marks the user's running entry so that the paused
        // report ends.
        auto answer = m_tree.GenerateAdvFindReport(stop);
        EXPECT_EQ(answer->GetCount(), 0u);
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    });
    trelRequestGenerateAdvFindReport request;
    request.AddCriterion(false, u"Document", 7, u"");
    request.m_strUserName = u"u";
    auto report = m_tree.GenerateAdvFindReport(request);
    // The stopper is joined before the observer is cleared, so that no visit runs against a
    // cleared observer while the stop is still being handled.
    stopper.join();
    trelAdvFindMatch::SetVisitObserverForTest(nullptr);
    // Visits 0..2 (P1, asm1, ext) made their rows; the fourth, held until
    // the stop had arrived, ended the report.
    EXPECT_EQ(Rows(*report), (std::vector<std::string>{"P1", "P1/asm1.mbfasm", "P1/asm1.mbfasm/ext.mbfprt"}));
    EXPECT_FALSE(m_om.IsSearchRunning(u"u"));
}

namespace {

// Builds a generated vault of 60 documents without revision files, installs the object manager and
// swaps in a fresh tree manager. TearDown restores the previous instance and uninstalls the
// manager.
class GeneratedAdvFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_spec.documents = 60;
        m_spec.revisionFiles = false;
        m_model = trel_MakeTestVaultModel(m_spec);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        // SetInstance returns the instance it replaced, which TearDown puts back.
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
        ASSERT_TRUE(m_om.Init(false));
    }
    void TearDown() override
    {
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }
    std::set<trelString> Names(trelFindReportResponse& report)
    {
        std::set<trelString> names;
        for (size_t i = 0; i < report.GetCount(); ++i)
            names.insert(report.GetEntry(i)->m_strName);
        return names;
    }

    trelTestVaultShape m_spec;
    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
};

} // namespace

// The expected sets are computed from the generated model: expected for Vendor AND Finish, either
// for Vendor OR Finish, both taken from document 5.
TEST_F(GeneratedAdvFind, CustomPropertiesConfigurationsAndRevisions)
{
    const trelString vendor = m_model.documents[5].customValues[2];
    const trelString finish = m_model.documents[5].customValues[1];
    std::set<trelString> expected, either;
    for (const trelGenDocument& doc : m_model.documents) {
        if (doc.customValues[2] == vendor && doc.customValues[1] == finish)
            expected.insert(doc.name);
        if (doc.customValues[2] == vendor || doc.customValues[1] == finish)
            either.insert(doc.name);
    }
    trelRequestGenerateAdvFindReport request;
    // Lower-case "vendor" still names the custom property.
    request.AddCriterion(false, u"vendor", 0, vendor);
    request.AddCriterion(true, u"Finish", 0, finish);
    auto report = m_tree.GenerateAdvFindReport(request);
    EXPECT_EQ(Names(*report), expected);
    ASSERT_GT(report->GetCount(), 0u);
    // SetResponse filled the column list with the non-system custom properties, five here.
    EXPECT_EQ(report->GetColumns()->GetCount(), 5);
    EXPECT_EQ(report->GetEntry(0)->GetProperties().GetValue(u"Vendor"), vendor);

    trelRequestGenerateAdvFindReport orRequest;
    orRequest.AddCriterion(false, u"Vendor", 0, vendor);
    orRequest.AddCriterion(false, u"Finish", 0, finish);
    EXPECT_EQ(Names(*m_tree.GenerateAdvFindReport(orRequest)), either);

    // "12.3 kg" does not read as a number.
    trelRequestGenerateAdvFindReport mass;
    // Mass values carry a unit, so they do not parse as numbers and the numeric condition hits
    // none.
    mass.AddCriterion(false, u"Mass", 12, u"0");
    EXPECT_EQ(m_tree.GenerateAdvFindReport(mass)->GetCount(), 0u);

    // Configurations: by name, and the configurations' own "Number".
    std::set<trelString> withConfig2, numbered;
    for (const trelGenDocument& doc : m_model.documents) {
        if (doc.configurations.size() > 1)
            withConfig2.insert(doc.name);
        for (const trelString& c : doc.configurations)
            if (trelTestVaultModel::ConfigurationNumber(doc, c) == m_model.documents[0].number + u"-Default")
                numbered.insert(doc.name);
    }
    trelRequestGenerateAdvFindReport configuration;
    configuration.AddCriterion(false, u"Configuration", 0, u"config2");
    EXPECT_EQ(Names(*m_tree.GenerateAdvFindReport(configuration)), withConfig2);
    trelRequestGenerateAdvFindReport configNumber;
    configNumber.AddCriterion(false, u"Number", 0, m_model.documents[0].number + u"-Default");
    // With configuration properties on, the Number criterion is tested against the configurations'
    // own values.
    configNumber.m_bConfigProps = true;
    EXPECT_EQ(Names(*m_tree.GenerateAdvFindReport(configNumber)), numbered);

    // All revisions: a row per matching revision, keyed by revision.
    size_t revisions = 0;
    for (const trelGenDocument& doc : m_model.documents)
        if (doc.kind == trelGenKind::Drawing)
            revisions += doc.revisions.size();
    trelRequestGenerateAdvFindReport all;
    all.AddCriterion(false, u"Document", 2, u".mbfdrw");
    all.m_bIncludeAllRevisions = true;
    auto rows = m_tree.GenerateAdvFindReport(all);
    std::set<std::pair<trelString, trelString>> keys;
    for (size_t i = 0; i < rows->GetCount(); ++i)
        keys.emplace(rows->GetEntry(i)->m_strName, rows->GetEntry(i)->m_strRevision);
    EXPECT_EQ(keys.size(), revisions);
    // A limit of 1 leaves a single row even across revisions.
    all.m_nMaxResults = 1;
    EXPECT_EQ(m_tree.GenerateAdvFindReport(all)->GetCount(), 1u);
}
